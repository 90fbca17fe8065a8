// recipe/white_balance_solver.h: the temperature and tint that make a sampled
// colour neutral grey (the white-balance eyedropper).
//
// White balance is modelled as channel gains: with the mired shift
// 1000000 / 5500 - 1000000 / T, red gain 2^(shift / 600), blue gain
// 2^(-shift / 600) and green gain 2^(-tint / 300). 5500 K and tint 0 leave a
// colour as it is; higher temperatures are warmer, positive tints move toward
// magenta. The render engine applies a custom white balance with the same
// model, and `solve` inverts it.
//
// Example:
//   WhiteBalanceSolver::solve(0.2f, 0.2f, 0.2f, 0.004f, 0.985f)  // {5500, 0}
//   WhiteBalanceSolver::solve(0.2f, 0.003f, 0.2f, 0.004f, 0.985f)  // nullopt
#pragma once

#include <array>
#include <optional>

namespace zelto::WhiteBalanceSolver {

/// Temperatures `solve` returns, kelvin.
inline constexpr float temperatureRangeMin = 2000;
inline constexpr float temperatureRangeMax = 12000;
/// Tints `solve` returns, slider units.
inline constexpr float tintRangeMin = -100;
inline constexpr float tintRangeMax = 100;

struct Solution {
  float temperature = 5500;  // kelvin, within the temperature range
  float tint = 0;            // within the tint range
  bool operator==(const Solution&) const = default;
};

/// (red, green, blue) gains of the model. A temperature below 1000 K counts
/// as 1000; a temperature or tint that is not a number counts as neutral
/// (5500 K, tint 0).
std::array<float, 3> gains(float temperature, float tint);

/// The white balance under which the sample becomes grey, unrounded. Nothing
/// when a channel is infinite or not a number, at or below 0, below `minimum`
/// (too dark to trust) or above `maximum` (clipped); a channel equal to a
/// bound passes. Extreme samples are held to the two ranges.
std::optional<Solution> solve(float red, float green, float blue, float minimum, float maximum);

}  // namespace zelto::WhiteBalanceSolver
