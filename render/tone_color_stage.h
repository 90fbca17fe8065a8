// render/tone_color_stage.h: the tone and colour stage (`toneColor`).
//
// Kernel `stage_tone_color` in render/shaders/tone_color.glsl; its plain
// C++ reference is in render/tone_color_stage_test.cpp. One pass applies
// the global tone controls, saturation and vibrance, the HSL mixer, skin
// tone, black and white, grading and the curves, each only when its flag is
// set. A non-finite recipe value counts as 0 here, so a NaN slider never
// reaches the GPU.
//
// A kernel pays for every step it contains, flag or not, on drivers that
// run both sides of a uniform branch (Mesa's llvmpipe does): compiled with
// `toneColorDefines(u)` it contains only the steps `u` turns on, and an
// all-neutral stage costs what copying the image costs.
//
// Example:
//   auto kernel = library.computePipeline(device, "stage_tone_color",
//                                         toneColorDefines(stageBUniforms(recipe)));
//   auto curveTable = encodeToneColor(*cb, kernel, pool, in, out, recipe);
//   // recycle curveTable to the pool once cb has completed
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <optional>

#include "platform/gpu/command_buffer.h"
#include "recipe/edit_recipe.h"
#include "render/texture_pool.h"
#include "render/wb_exposure_stage.h"

namespace zelto {

// Mirrors `StageBUniforms` in render/shaders/tone_color.glsl (std140).
struct StageBUniforms {
  float blacks = 0, shadows = 0, highlights = 0, whites = 0;  // recipe value / 100
  float contrast = 0, vibrance = 0, saturation = 0;           // recipe value / 100
  std::int32_t toneOn = 0, colorOn = 0, curveOn = 0, hslOn = 0, gradeOn = 0, bwOn = 0, skinOn = 0;  // 0 or 1
  std::int32_t pad1 = 0;
};
static_assert(sizeof(StageBUniforms) == 60);
static_assert(offsetof(StageBUniforms, toneOn) == 28);
static_assert(offsetof(StageBUniforms, skinOn) == 52);

// Mirrors `ToneColorTable` (P) in render/shaders/tone_color.glsl (std140):
// 0-7 HSL bands (hue shift deg, sat factor, light factor, 0); 8-9 B&W weights
// in EV; 10-12 grading wheels (a, b offset, light factor, 0); 13 (pivot,
// softness); 14 skin target (hue, chroma, lightness, range); 15 skin amounts.
struct ToneColorTable {
  float p[16][4] = {};
  bool operator==(const ToneColorTable&) const = default;
};
static_assert(sizeof(ToneColorTable) == 256);

namespace StageMath {
/// The 16 entries of P for `c`; all entries start at 0.
ToneColorTable toneColorTable(const ColorAdjustments& c);
/// True when a wheel has a saturation or luminance other than 0.
bool gradingActive(const ColorGrading& g);
}  // namespace StageMath

/// The stage's values and flags for `recipe`.
StageBUniforms stageBUniforms(const EditRecipe& recipe);

/// "#define TC_STEPS" and a "#define TC_<STEP>" line for each step `u` turns
/// on (TONE, COLOR, HSL, SKIN, BW, GRADE, CURVE): the defines of the kernel
/// variant holding those steps only. Equal flags give equal text.
std::string toneColorDefines(const StageBUniforms& u);
/// True when `u` turns no step on: the stage would only copy its input.
bool toneColorNeutral(const StageBUniforms& u);

/// The uniform binding of the white-balance block of a kernel compiled with
/// inputScaleDefines (render/wb_exposure_stage.h).
inline constexpr int kToneColorInputScaleBinding = 2;

/// Encodes `stage_tone_color` from `in` into `out` and returns the curve
/// table texture (1024 x 1 RGBA32F, 1 x 1 and unwritten while the curves are
/// the identity), which the caller recycles once `cb` has completed;
/// nullptr, with nothing encoded, when no table texture can be had. With
/// `whiteBalance` (for a kernel built with inputScaleDefines) the input is
/// white-balanced and exposed as it is read.
std::shared_ptr<Texture> encodeToneColor(CommandBuffer& cb, const std::shared_ptr<ComputePipeline>& kernel,
                                         TexturePool& pool, const std::shared_ptr<Texture>& in,
                                         const std::shared_ptr<Texture>& out, const EditRecipe& recipe,
                                         const std::optional<StageAUniforms>& whiteBalance = std::nullopt);

}  // namespace zelto
