#include "app/library/logic/viewer_spring.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zelto {

namespace {

double naturalFrequency(const Spring& s) { return 2 * std::numbers::pi / std::max(s.response, 1e-6); }

}  // namespace

double springValue(const Spring& s, double t) {
  if (t <= 0) return 0;
  const double w = naturalFrequency(s);
  const double z = std::max(s.dampingFraction, 0.0);
  const double decay = std::exp(-z * w * t);
  if (z < 1) {
    const double wd = w * std::sqrt(1 - z * z);
    return 1 - decay * (std::cos(wd * t) + z * w / wd * std::sin(wd * t));
  }
  if (z == 1) return 1 - decay * (1 + w * t);
  // Overdamped: the sum of two decays.
  const double root = w * std::sqrt(z * z - 1);
  const double r1 = -z * w + root, r2 = -z * w - root;
  return 1 - (r2 * std::exp(r1 * t) - r1 * std::exp(r2 * t)) / (r2 - r1);
}

double springSettlingSeconds(const Spring& s) {
  // The last millisecond at which the spring is still more than a
  // thousandth away, within ten responses (a spring at rest long before).
  constexpr double tolerance = 1e-3, step = 0.001;
  double settled = 0;
  for (double t = 0; t < 10 * s.response; t += step) {
    if (std::abs(1 - springValue(s, t)) > tolerance) settled = t + step;
  }
  return settled;
}

}  // namespace zelto
