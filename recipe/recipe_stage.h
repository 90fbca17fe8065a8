// recipe/recipe_stage.h: the ten stages in which a recipe is rendered.
//
// Each stage reads a fixed set of recipe fields; its cache key (the
// `EditRecipe::fingerprint` through it) is 64-bit FNV-1a over the input
// bytes of it and every earlier active stage, each followed by 0xFF, so a
// change invalidates the stage that reads the field and every later one,
// and no earlier one. Inputs are the recipe writer's JSON of the fields,
// with tag words before the optional parts:
//
//   whiteBalance  wb, exposure, ["denoise" detail.denoise], ["highlights" highlightRecovery]
//   lens          lens
//   detail        Detail with only the two noise reductions (radius 1)
//   spots         "spots" spots                      inactive without spots
//   profile       profile
//   toneColor     tone, curve, color
//   clarity       "clarity" Detail with clarity, texture, dehaze (radius 1)
//                                                    inactive when all three are 0
//   local         masks
//   geometry      geometry
//   output        "output" Detail with the three sharpening fields, vignette, grain
//                                                    inactive at their defaults
//
// The keys are stored (catalog, preview caches): any change to the writer's
// bytes changes every stored hash once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace zelto {

enum class RecipeStage : std::int64_t {
  whiteBalance = 0,
  lens,
  detail,
  spots,
  profile,
  toneColor,
  clarity,
  local,
  geometry,
  output,
};

inline constexpr std::array<RecipeStage, 10> allRecipeStages = {
    RecipeStage::whiteBalance, RecipeStage::lens,      RecipeStage::detail,  RecipeStage::spots,
    RecipeStage::profile,      RecipeStage::toneColor, RecipeStage::clarity, RecipeStage::local,
    RecipeStage::geometry,     RecipeStage::output};

/// 0...9; none otherwise.
inline std::optional<RecipeStage> recipeStageFromRaw(std::int64_t raw) {
  if (raw < 0 || raw > 9) return std::nullopt;
  return static_cast<RecipeStage>(raw);
}

}  // namespace zelto
