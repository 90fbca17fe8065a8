/*
 * Turns a luminance histogram into develop amounts, and an ISO speed into noise-reduction amounts.
 * Five percentiles summarise the histogram; the median and the 99th set the exposure. The other
 * four are then moved by that exposure, and the tone amounts are computed from these predicted
 * positions, so the exposure has to be settled first.
 */
#include "recipe/auto_tone.h"

#include <algorithm>
#include <cmath>

#include "recipe/editing_math_internal.h"

namespace zelto {

namespace AutoEdit {

using detail::roundAwayF;
using detail::srgbDecode;
using detail::srgbEncode;

// Counts are summed in double, so bins that together exceed 32 bits do not wrap.
double percentile(std::span<const std::uint32_t> histogram, double q) {
  const std::size_t n = histogram.size();
  double sum = 0;
  for (std::uint32_t c : histogram) sum += c;
  if (n == 0 || sum <= 0) return 0.5;
  const double target = sum * q;
  double running = 0;
  for (std::size_t k = 0; k < n; ++k) {
    running += histogram[k];
    // An empty bin never holds a percentile, also for q = 0.
    if (histogram[k] > 0 && running >= target) return (static_cast<double>(k) + 0.5) / static_cast<double>(n);
  }
  return 1;
}

namespace {

// Clip fractions come from callers' own counting; anything outside 0 to 1
// cannot change the result beyond its limit, and NaN must not reach it.
double unitFraction(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

}  // namespace

Suggestion suggestion(std::span<const std::uint32_t> histogram, double highlightClip,
                      double shadowClip) {
  // Without this exit an all-zero histogram would get 0.5 for each percentile and receive the
  // amounts of a mid-grey photo.
  if (histogram.size() != 256 ||
      std::all_of(histogram.begin(), histogram.end(), [](std::uint32_t c) { return c == 0; }))
    return {};
  const double a = unitFraction(highlightClip);
  const double b = unitFraction(shadowClip);

  const double p01 = percentile(histogram, 0.01);
  const double p10 = percentile(histogram, 0.1);
  const double p50 = percentile(histogram, 0.5);
  const double p90 = percentile(histogram, 0.9);
  const double p99 = percentile(histogram, 0.99);

  // 0.1706… and 0.9331… are the decoded values of 0.45 and 0.97: the median
  // goes to 0.45 unless that would push the 99th percentile far past 0.97.
  const double evMid = std::log2(0.17064493581555268 / std::max(srgbDecode(p50), 0.0001));
  const double evHigh = std::log2(0.9331068418238677 / std::max(srgbDecode(p99), 0.0001));
  // With half the pixels in bin 3 and half in bin 250, evMid is about 7.3 but evHigh about -0.03,
  // so ev is 0.85 * 0.47, or 0.40.
  double ev = 0.85 * std::min(evHigh + 0.5, evMid);
  if (ev <= -2) ev = -2;
  if (ev > 2.5) ev = 2.5;
  const double gain = std::exp2(ev);
  // The gain applies to linear light, hence the decode before it and the encode after it.
  auto exposed = [gain](double p) { return std::min(srgbEncode(gain * srgbDecode(p)), 1.0); };
  const double s01 = exposed(p01);
  const double s10 = exposed(p10);
  const double s90 = exposed(p90);
  const double s99 = exposed(p99);

  double clipping = 0;
  // A clipped share of 5 % already gives the full 1. Once s99 reaches 0.97 the predicted overshoot
  // counts too.
  if (s99 - 0.97 >= 0) {
    clipping = std::min(20 * std::max(a, 4 * (s99 - 0.97)), 1.0);
  } else if (a > 0) {
    clipping = std::min(20 * a, 1.0);
  }

  Suggestion s;
  // Only the stored value is rounded to steps of 0.05; the amounts below follow from the unrounded
  // ev.
  s.exposure = static_cast<float>(detail::roundAway(20 * ev) / 20);

  const double e = s01 - s99 + 0.78;
  s.contrast = e < 0 ? 0.0f : roundAwayF(std::clamp(70 * e, 0.0, 20.0));

  const double bright = 40 * std::max(s90 - 0.8, 0.0) / 0.2 + 40 * clipping;
  s.highlights = bright >= 80 ? -80.0f : roundAwayF(-std::max(bright, 0.0));

  const double fill = 55 * std::max(0.22 - s10, 0.0) / 0.22;
  s.shadows = roundAwayF(std::clamp(fill, 0.0, 55.0));

  if (clipping > 0.05 || 0.93 - s99 < 0) {
    s.whites = 0;
  } else {
    s.whites = roundAwayF(std::clamp(150 * (0.93 - s99), 0.0, 20.0));
  }

  // Clipped shadows raise the blacks: a share of 0.05 gives 10. Otherwise they are lowered: s01 at
  // 0.05 gives -350 * 0.02 = -7.
  if (b > 0.03) {
    s.blacks = roundAwayF(std::clamp(200 * b, 0.0, 15.0));
  } else {
    const double d = s01 - 0.03;
    s.blacks = d < 0 ? 0.0f : roundAwayF(std::max(-350 * d, -25.0));
  }
  s.vibrance = 15;
  return s;
}

}  // namespace AutoEdit

namespace AutoNoiseReduction {

std::pair<float, float> suggestion(std::optional<std::int64_t> iso) {
  // Leaving here also keeps zero and negative speeds away from the logarithm.
  if (!iso || *iso <= 400) return {0.0f, 0.0f};
  const auto s = static_cast<float>(std::log2(static_cast<double>(*iso) / 400.0));
  const float luma = detail::roundAwayF(std::clamp(9 * s, 0.0f, 55.0f));
  const float chroma = detail::roundAwayF(std::clamp(10 * s + 15, 0.0f, 70.0f));
  return {luma, chroma};
}

}  // namespace AutoNoiseReduction

}  // namespace zelto
