#include "recipe/upright_estimator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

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

// What a keystone fit reads of one vote: its position along the fit's
// regressor, tan of its tilt and its weight.
struct FitPoint {
  float pos;
  float tan;
  float w;
  int bin;  // the histogram bin; -1 for none
};

struct FitSums {
  double sw = 0, sx = 0, st = 0, sxx = 0, sxt = 0;
  void add(const FitPoint& p) {
    const double x = p.pos;
    const double t = p.tan;
    sw += p.w;
    sx += p.w * x;
    st += p.w * t;
    sxx += p.w * x * x;
    sxt += p.w * x * t;
  }
};

// Weighted least-squares slope of tan(tilt) against position, refitted up to
// three times on the votes within 0.05 of the previous line so that stray
// edges (foliage, text) stop pulling the slope. 0 when the positions do not
// spread (the slope is undetermined). Counting a line's inliers and summing
// them for the next fit share one pass.
double keystoneSlope(std::span<const FitPoint> points) {
  if (points.size() < minimumVotes) return 0;
  FitSums s;
  for (const FitPoint& p : points) s.add(p);
  for (int fit = 0;; ++fit) {
    const double d = s.sxx * s.sw - s.sx * s.sx;
    if (!(d > 1e-9)) return 0;
    const double b = (s.sxt * s.sw - s.st * s.sx) / d;
    const double c = (s.st - s.sx * b) / s.sw;
    if (fit == 2) return b;
    // Outliers are added with weight 0, which leaves every sum exactly as
    // if they were skipped and spares a mispredicted branch per vote.
    FitSums next;
    std::size_t inliers = 0;
    for (const FitPoint& p : points) {
      const bool in = std::abs(static_cast<double>(p.tan) - (c + b * static_cast<double>(p.pos))) < 0.05;
      inliers += in;
      next.add({p.pos, p.tan, p.w * static_cast<float>(in), p.bin});
    }
    if (inliers < minimumVotes) return b;
    s = next;
  }
}

// tan(30.1 degrees): an edge whose smaller gradient component exceeds this
// share of the larger lies clearly between 30 and 60 degrees, far beyond the
// rounding of its measured tilt, and is dropped without taking its angle.
constexpr float clearlyOblique = 0.5797f;

// The histogram position, in bins, of an edge with tan(tilt) = t for |t| up
// to clearlyOblique: 120 + 4 atan(t) in degrees, as a polynomial in t^2
// fitted at Chebyshev nodes, within 2e-7 bin of the exact value. The arc
// tangent is the costliest step per vote; the exact one is kept for the few
// votes whose bin is in doubt.
double binPosition(float t) {
  const double u = static_cast<double>(t) * t;
  double p = 6.993669674994634;
  p = p * u - 16.776684958768872;
  p = p * u + 24.612639874071874;
  p = p * u - 32.64440313932187;
  p = p * u + 45.83134765139439;
  p = p * u - 76.39426590593963;
  p = p * u + 229.1831286856228;
  return 120 + t * p;
}

// A vote whose histogram position lies this close to a bin edge (2e-4
// degree, some ten times the rounding of the measured tilt) takes the exact
// arc tangent, so that every vote lands in the bin, and on the side of the
// level and plumb limits, that its measured tilt gives.
constexpr double binDoubt = 8e-4;

}  // namespace

std::optional<UprightResult> estimate(std::span<const float> luminance, std::int64_t width,
                                      std::int64_t height, UprightMode mode) {
  if (width < 16 || height < 16) return std::nullopt;
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  // Compared by division so that huge sizes cannot wrap the product.
  if (luminance.size() % w != 0 || luminance.size() / w != h) return std::nullopt;
  const float* img = luminance.data();
  auto gradient = [img, w](std::size_t x, std::size_t y, float& sx, float& sy) {
    const float* up = img + (y - 1) * w;
    const float* mid = up + w;
    const float* down = mid + w;
    sx = (up[x + 1] + 2 * mid[x + 1] + down[x + 1]) - (up[x - 1] + 2 * mid[x - 1] + down[x - 1]);
    sy = (down[x - 1] + 2 * down[x] + down[x + 1]) - (up[x - 1] + 2 * up[x] + up[x + 1]);
  };

  // Squared magnitudes first: the square root is monotonic, so the strongest
  // edge is the root of the largest square, and the root is taken only for
  // pixels that can pass the threshold. A non-finite pixel, or huge values
  // that overflow, leave no usable edge around them. Only interior pixels
  // are written and read.
  const auto strength = std::make_unique_for_overwrite<float[]>(w * h);
  float strongestSquare = 0;
  for (std::size_t y = 1; y + 1 < h; ++y) {
    float* __restrict row = strength.get() + y * w;
    for (std::size_t x = 1; x + 1 < w; ++x) {
      float sx, sy;
      gradient(x, y, sx, sy);
      const float m2 = sx * sx + sy * sy;
      row[x] = m2 <= std::numeric_limits<float>::max() ? m2 : 0.0f;
    }
    for (std::size_t x = 1; x + 1 < w; ++x) strongestSquare = std::max(strongestSquare, row[x]);
  }
  const float strongest = std::sqrt(strongestSquare);
  if (!(strongest > 1e-6f)) return std::nullopt;

  const float threshold = 0.25f * strongest;
  // Below this square no root can exceed the threshold.
  const float candidateSquare = threshold * threshold * (1 - 1e-5f);
  const float half = static_cast<float>(std::max(width, height)) / 2;
  const float cx = static_cast<float>(width) / 2;
  const float cy = static_cast<float>(height) / 2;
  auto binOf = [](float tilt) {
    const double bin = std::floor((static_cast<double>(tilt) + 30) / 60 * bins);
    return bin >= 0 && bin < bins ? static_cast<int>(bin) : -1;
  };
  // Every vote is a candidate pixel: counting them first sizes both lists
  // once, and a list never holds more votes than the candidates seen so far.
  std::size_t candidates = 0;
  for (std::size_t y = 1; y + 1 < h; ++y) {
    const float* row = strength.get() + y * w;
    for (std::size_t x = 1; x + 1 < w; ++x) candidates += row[x] > candidateSquare;
  }
  const auto level = std::make_unique_for_overwrite<FitPoint[]>(candidates);
  const auto plumb = std::make_unique_for_overwrite<FitPoint[]>(candidates);
  std::size_t levelCount = 0, plumbCount = 0;
  // Which pixels vote, and in which list, is data-dependent and
  // unpredictable (edges are half the pixels of a busy scene), so the loop
  // below gathers the candidates of a row first and files each vote without
  // branching: it writes both lists and advances the one that keeps it.
  const auto columns = std::make_unique_for_overwrite<std::uint32_t[]>(w);
  for (std::size_t y = 1; y + 1 < h; ++y) {
    const float* row = strength.get() + y * w;
    std::size_t found = 0;
    for (std::size_t x = 1; x + 1 < w; ++x) {
      columns[found] = static_cast<std::uint32_t>(x);
      found += row[x] > candidateSquare;
    }
    const float py = (static_cast<float>(y) - cy) / half;
    for (std::size_t i = 0; i < found; ++i) {
      const std::size_t x = columns[i];
      const float m = std::sqrt(row[x]);
      if (!(m > threshold)) continue;
      const float px = (static_cast<float>(x) - cx) / half;
      float sx, sy;
      gradient(x, y, sx, sy);
      // The edge runs across the gradient. tan of its tilt from level is
      // -sx / sy, of its tilt from plumb sy / sx; the smaller of the two in
      // size picks the list.
      // Selected by arithmetic: a branch here mispredicts half the time.
      const bool nearLevel = std::abs(sx) <= std::abs(sy);
      const float f = static_cast<float>(nearLevel);
      const float t = (sy * (1 - f) - sx * f) / (sx * (1 - f) + sy * f);
      const bool oblique = std::abs(t) > clearlyOblique;
      // |t| is at most 1, so the position lies within -61 to 301 and
      // truncation after a shift floors it; a value the shift rounds up to
      // an edge is in doubt and takes the exact path.
      const double position = binPosition(t);
      const int index = static_cast<int>(position + 64) - 64;
      const double offset = position - index;
      // A level or plumb edge (t = 0) sits exactly on the middle bin's lower
      // edge, where its exact tilt falls too: it is never in doubt.
      const double edge = std::min(offset, 1 - offset) + static_cast<double>(t == 0);
      if (edge < binDoubt && !oblique) {
        // The sign choice folds the edge's direction into -90 to 90
        // degrees, 0 level and 90 plumb.
        const float theta = (sy > 0 || (sy == 0 && sx < 0)) ? std::atan2(-sx, sy)
                                                            : std::atan2(sx, -sy);
        const float phi = theta * 180 / piF;
        if (std::abs(phi) < 30)
          level[levelCount++] = {py, t, m, binOf(phi)};
        else if (std::abs(phi) > 60)
          plumb[plumbCount++] = {px, t, m, binOf(phi > 0 ? phi - 90 : phi + 90)};
        continue;
      }
      const bool kept = !oblique & (static_cast<unsigned>(index) < static_cast<unsigned>(bins));
      level[levelCount] = {py, t, m, index};
      plumb[plumbCount] = {px, t, m, index};
      levelCount += kept & nearLevel;
      plumbCount += kept & !nearLevel;
    }
  }
  const std::size_t n = levelCount + plumbCount;
  if (n < minimumVotes) return std::nullopt;

  // Filled after the votes: a bin added to inside the vote loop waits for
  // each vote's whole arc tangent before the next may read it. The sums are
  // of weights above a quarter of the strongest, all multiples of one power
  // of two, in doubles: exact for any image under 2^27 pixels, so splitting
  // them over four histograms to shorten their chains changes nothing.
  std::array<std::array<double, bins>, 4> partial{};
  double total = 0;
  std::size_t k = 0;
  for (const auto* list : {&level, &plumb}) {
    const std::size_t count = list == &level ? levelCount : plumbCount;
    for (std::size_t i = 0; i < count; ++i, ++k) {
      const FitPoint& p = (*list)[i];
      total += p.w;
      if (p.bin >= 0) partial[k % 4][static_cast<std::size_t>(p.bin)] += p.w;
    }
  }
  std::array<double, bins> hist{};
  for (int b = 0; b < bins; ++b)
    for (const auto& part : partial) hist[static_cast<std::size_t>(b)] += part[static_cast<std::size_t>(b)];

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
    r.vertical = static_cast<float>(std::clamp(keystoneSlope({plumb.get(), plumbCount}) / -0.35 * 100, -100.0, 100.0)) + 0.0f;
  if (mode == UprightMode::full)
    r.horizontal = static_cast<float>(std::clamp(keystoneSlope({level.get(), levelCount}) / 0.35 * 100, -100.0, 100.0)) + 0.0f;
  r.confidence = static_cast<float>(confidence);
  r.edgeCount = static_cast<std::int64_t>(n);
  return r;
}

}  // namespace UprightEstimator

}  // namespace zelto
