// app/develop/panels/recipe_field.h: the recipe's numeric settings by name.
//
// Each slider of the adjustment panel is bound to one Float of the recipe,
// named by a dotted key: "exposure", "tone.contrast", "wb.temperature",
// "hsl.blue.saturation", "grading.midtones.hue", "bw.red", "skin.range",
// "detail.sharpenRadius", "vignette.amount", "grain.size" and so on.
//
// Example:
//   EditRecipe r;
//   *recipeField(r, "tone.contrast") = 40;
//   readRecipeField(r, "exposure")        // 0
//   recipeField(r, "nonsense")            // nullptr
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "recipe/edit_recipe.h"

namespace zelto {

/// The Float named `key` inside `recipe`, or nullptr for no such key.
float* recipeField(EditRecipe& recipe, std::string_view key);
std::optional<float> readRecipeField(const EditRecipe& recipe, std::string_view key);
/// Every key, in table order.
std::vector<std::string_view> recipeFieldKeys();

}  // namespace zelto
