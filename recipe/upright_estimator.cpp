#include "recipe/upright_estimator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace zelto {

std::string_view toString(UprightMode mode) {
  switch (mode) {
    case UprightMode::level: return "level";
    case UprightMode::vertical: return "vertical";
    case UprightMode::full: return "full";
  }
  return "level";
}

std::optional<UprightMode> uprightModeFromString(std::string_view text) {
  for (UprightMode m : {UprightMode::level, UprightMode::vertical, UprightMode::full})
    if (toString(m) == text) return m;
  return std::nullopt;
}

namespace UprightEstimator {

namespace {

constexpr float piF = 3.1415925f;
constexpr std::size_t minimumVotes = 40;
constexpr int bins = 240;  // 0.25 degree over [-30, 30)

double binCentre(int b) { return (b + 0.5) / bins * 60.0 - 30.0; }

// Weighted least-squares slope of tan(tilt) against one position coordinate,
// refitted up to three times on the votes within 0.05 of the previous line so
// that stray edges (foliage, text) stop pulling the slope. 0 when the
// positions do not spread (the slope is undetermined). `tangents` holds
// tan(tilt) of each vote: the tangent is the costliest step, taken once.
double keystoneSlope(const std::vector<Vote>& votes, const std::vector<float>& tangents,
                     bool alongX) {
  if (votes.size() < minimumVotes) return 0;
  auto pos = [alongX](const Vote& v) { return static_cast<double>(alongX ? v.x : v.y); };
  double b = 0;
  double c = 0;
  bool filter = false;
  for (int fit = 0; fit < 3; ++fit) {
    double sw = 0, sx = 0, st = 0, sxx = 0, sxt = 0;
    for (std::size_t k = 0; k < votes.size(); ++k) {
      const Vote& v = votes[k];
      const double x = pos(v);
      const double t = tangents[k];
      if (filter && !(std::abs(t - (c + b * x)) < 0.05)) continue;
      sw += v.w;
      sx += v.w * x;
      st += v.w * t;
      sxx += v.w * x * x;
      sxt += v.w * x * t;
    }
    const double d = sxx * sw - sx * sx;
    if (!(d > 1e-9)) return 0;
    b = (sxt * sw - st * sx) / d;
    c = (st - sx * b) / sw;
    if (fit == 2) break;
    std::size_t inliers = 0;
    for (std::size_t k = 0; k < votes.size(); ++k)
      if (std::abs(tangents[k] - (c + b * pos(votes[k]))) < 0.05) ++inliers;
    if (inliers < minimumVotes) break;
    filter = true;
  }
  return b;
}

double keystoneSlope(const std::vector<Vote>& votes, bool alongX) {
  if (votes.size() < minimumVotes) return 0;
  std::vector<float> tangents(votes.size());
  for (std::size_t k = 0; k < votes.size(); ++k) tangents[k] = std::tan(votes[k].phi * piF / 180);
  return keystoneSlope(votes, tangents, alongX);
}

}  // namespace

std::optional<UprightResult> estimate(std::span<const float> luminance, std::int64_t width,
                                      std::int64_t height, UprightMode mode) {
  if (width < 16 || height < 16) return std::nullopt;
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  // Compared by division so that huge sizes cannot wrap the product.
  if (luminance.size() % w != 0 || luminance.size() / w != h) return std::nullopt;
  std::vector<float> gx(w * h, 0.0f), gy(w * h, 0.0f), mag(w * h, 0.0f);
  float strongest = 0;
  for (std::size_t y = 1; y + 1 < h; ++y) {
    const float* up = &luminance[(y - 1) * w];
    const float* mid = &luminance[y * w];
    const float* down = &luminance[(y + 1) * w];
    for (std::size_t x = 1; x + 1 < w; ++x) {
      const float sx = (up[x + 1] + 2 * mid[x + 1] + down[x + 1]) - (up[x - 1] + 2 * mid[x - 1] + down[x - 1]);
      const float sy = (down[x - 1] + 2 * down[x] + down[x + 1]) - (up[x - 1] + 2 * up[x] + up[x + 1]);
      const float m = std::sqrt(sx * sx + sy * sy);
      const std::size_t k = y * w + x;
      gx[k] = sx;
      gy[k] = sy;
      // A non-finite pixel, or huge values that overflow, leave no usable
      // edge around them.
      mag[k] = std::isfinite(m) ? m : 0.0f;
      strongest = std::max(strongest, mag[k]);
    }
  }
  if (!(strongest > 1e-6f)) return std::nullopt;

  const float threshold = 0.25f * strongest;
  const float half = static_cast<float>(std::max(width, height)) / 2;
  const float cx = static_cast<float>(width) / 2;
  const float cy = static_cast<float>(height) / 2;
  std::vector<Vote> level, plumb;
  for (std::size_t y = 1; y + 1 < h; ++y) {
    for (std::size_t x = 1; x + 1 < w; ++x) {
      const std::size_t k = y * w + x;
      if (!(mag[k] > threshold)) continue;
      const float sx = gx[k], sy = gy[k];
      // The edge runs across the gradient; the sign choice folds its
      // direction into -90 to 90 degrees, 0 level and 90 plumb.
      const float theta = (sy > 0 || (sy == 0 && sx < 0)) ? std::atan2(-sx, sy)
                                                          : std::atan2(sx, -sy);
      const float phi = theta * 180 / piF;
      const float px = (static_cast<float>(x) - cx) / half;
      const float py = (static_cast<float>(y) - cy) / half;
      if (std::abs(phi) < 30) {
        level.push_back({phi, px, py, mag[k]});
      } else if (std::abs(phi) > 60) {
        plumb.push_back({phi > 0 ? phi - 90 : phi + 90, px, py, mag[k]});
      }
    }
  }
  gx = {};
  gy = {};
  mag = {};
  const std::size_t n = level.size() + plumb.size();
  if (n < minimumVotes) return std::nullopt;

  std::array<double, bins> hist{};
  double total = 0;
  for (const auto* list : {&level, &plumb}) {
    for (const Vote& v : *list) {
      total += v.w;
      const double bin = std::floor((static_cast<double>(v.phi) + 30) / 60 * bins);
      if (bin >= 0 && bin < bins) hist[static_cast<std::size_t>(bin)] += v.w;
    }
  }
  int peak = 0;
  double best = -1;
  for (int k = 0; k < bins; ++k) {
    double s = 0;
    for (int j = -4; j <= 4; ++j)
      if (k + j >= 0 && k + j < bins) s += (5 - std::abs(j)) * hist[static_cast<std::size_t>(k + j)];
    if (s > best) {
      best = s;
      peak = k;
    }
  }
  auto sumAround = [&](int radius, bool weighted) {
    double s = 0;
    for (int b = std::max(0, peak - radius); b <= std::min(bins - 1, peak + radius); ++b)
      s += hist[static_cast<std::size_t>(b)] * (weighted ? binCentre(b) : 1.0);
    return s;
  };
  const double s = sumAround(4, false);
  const double mean = s > 0 ? sumAround(4, true) / s : binCentre(peak);
  const double confidence = total > 0 ? std::min(sumAround(8, false) / total, 1.0) : 0.0;

  UprightResult r;
  r.angle = static_cast<float>(std::clamp(-mean, -30.0, 30.0)) + 0.0f;
  if (mode != UprightMode::level)
    r.vertical = static_cast<float>(std::clamp(keystoneSlope(plumb, true) / -0.35 * 100, -100.0, 100.0)) + 0.0f;
  if (mode == UprightMode::full)
    r.horizontal = static_cast<float>(std::clamp(keystoneSlope(level, false) / 0.35 * 100, -100.0, 100.0)) + 0.0f;
  r.confidence = static_cast<float>(confidence);
  r.edgeCount = static_cast<std::int64_t>(n);
  return r;
}

}  // namespace UprightEstimator

}  // namespace zelto
