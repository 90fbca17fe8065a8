#include "recipe/white_balance_solver.h"

#include <algorithm>
#include <cmath>

namespace zelto::WhiteBalanceSolver {

namespace {
constexpr float referenceMireds = 1000000.0f / 5500.0f;  // 181.81818
}

std::array<float, 3> gains(float temperature, float tint) {
  if (std::isnan(temperature)) temperature = 5500;
  if (!std::isfinite(tint)) tint = 0;
  const float shift = referenceMireds - 1000000.0f / std::max(temperature, 1000.0f);
  return {std::exp2(shift / 600), std::exp2(-tint / 300), std::exp2(-shift / 600)};
}

std::optional<Solution> solve(float red, float green, float blue, float minimum, float maximum) {
  for (float v : {red, green, blue})
    if (!std::isfinite(v) || v <= 0) return std::nullopt;
  if (std::min({red, green, blue}) < minimum) return std::nullopt;
  if (std::max({red, green, blue}) > maximum) return std::nullopt;

  // The gain ratio blue / red that neutralises the sample is red / blue, and
  // the green gain relative to the mean of red and blue is sqrt(r b) / g.
  const float q = referenceMireds - 300 * std::log2(blue / red);
  const float temperature =
      std::clamp(q > 1 ? 1000000.0f / q : temperatureRangeMax, temperatureRangeMin,
                 temperatureRangeMax);
  const float tint =
      std::clamp(300 * std::log2(green / std::sqrt(red * blue)), tintRangeMin, tintRangeMax);
  return Solution{temperature, tint};
}

}  // namespace zelto::WhiteBalanceSolver
