/*
 * Turns recipe settings into the numbers and shader defines that the white-balance, exposure and
 * denoise-blend kernels need.
 */
#include "render/wb_exposure_stage.h"

#include <algorithm>
#include <cmath>

#include "render/stage_math.h"

namespace zelto {

StageAUniforms stageAUniforms(const EditRecipe& recipe, float baselineExposure) {
  auto m = StageMath::whiteBalanceMultipliers(recipe.wb.mode, recipe.wb.temperature, recipe.wb.tint);
  // Each part is checked by itself: a NaN exposure with a baseline of 0.5 still gives 0.5 EV.
  const float given = (std::isfinite(recipe.exposure) ? recipe.exposure : 0.0f) +
                      (std::isfinite(baselineExposure) ? baselineExposure : 0.0f);
  const float ev = std::clamp(given, -64.0f, 64.0f);
  const float e = std::exp2(ev);
  return {{m[0] * e, m[1] * e, m[2] * e, 1}};
}

std::string inputScaleDefines(int binding) {
  return "#define STAGE_INPUT_SCALE " + std::to_string(binding) + "\n";
}

float denoiseAmount(float denoise) {
  // Written as a negation so that NaN returns here too.
  if (!(denoise > 0)) return 0;
  return std::min(denoise, 100.0f) / 100;
}

}  // namespace zelto
