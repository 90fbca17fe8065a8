// render/wb_exposure_stage.h: the white-balance-and-exposure and denoise-blend stages.
//
// Kernels `stage_wb_exposure` and `stage_denoise_mix` in
// render/shaders/wb_exposure.glsl; references in
// render/wb_exposure_stage_test.cpp. The first multiplies each pixel by
// the recipe's white-balance multipliers times 2^exposure (each channel at
// most 60000, no lower limit); the second adds amount x (denoised - source)
// to the current image and clamps to [0, 60000].
#pragma once

#include <cstddef>
#include <string>

#include "recipe/edit_recipe.h"

namespace zelto {

// Mirrors `StageAUniforms` in render/shaders/wb_exposure.glsl (std140).
struct StageAUniforms {
  float mul[4] = {1, 1, 1, 1};  // red, green, blue factors; w = 1, not read
};
static_assert(sizeof(StageAUniforms) == 16);

// Mirrors `DenoiseMixUniforms` in render/shaders/wb_exposure.glsl (std140).
struct DenoiseMixUniforms {
  float amount[4] = {};  // x in [0, 1]; the rest not read
};
static_assert(sizeof(DenoiseMixUniforms) == 16);

/// Multipliers of the recipe's white balance times 2^(exposure + the
/// source's `baselineExposure`, a DNG's BaselineExposure); a NaN or
/// infinite exposure counts as 0 EV, and the exponent is kept within +-64 EV.
StageAUniforms stageAUniforms(const EditRecipe& recipe, float baselineExposure = 0);

/// The defines of a kernel that applies `StageAUniforms` to its input itself
/// (`stage_in` in render/shaders/common.glsl), the block at uniform
/// `binding`: the recipe runtime folds white balance and exposure into the
/// stage after them this way when that stage reads one pixel per pixel.
std::string inputScaleDefines(int binding);

/// 0 for a denoise setting at or below 0 (or NaN), else min(x, 100) / 100.
float denoiseAmount(float denoise);

}  // namespace zelto
