// profiles/profile_look.cpp: illuminant temperatures, the blend between a
// profile's two calibrations, the neutral's temperature and the tone-curve
// table.
#include "profiles/profile_look.h"

#include <algorithm>
#include <cmath>

#include "profiles/dcp_profile.h"

namespace zelto {

float srgbDecode(float v) {
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

// A code outside the table, such as 0 or 255, has no temperature; interpolationWeight then stays
// with the first calibration.
std::optional<float> DCPIlluminant::temperature(std::int64_t code) {
  switch (code) {
    case 1: case 4: case 9: case 16: return 5500;
    case 2: case 14: return 4200;
    case 3: return 2850;
    case 10: case 12: return 6500;
    case 11: return 7500;
    case 13: return 5000;
    case 15: return 3500;
    case 17: return 2856;
    case 18: return 4874;
    case 19: return 6774;
    case 20: return 5503;
    case 21: return 6504;
    case 22: return 7504;
    case 23: return 5003;
    case 24: return 3200;
    default: return std::nullopt;
  }
}

namespace {

// w is the share of b. When only one side is present it is returned whole, whatever the weight.
// Elements past the shorter list keep the values of a.
template <class List>
std::optional<List> blend(const std::optional<List>& a, const std::optional<List>& b, float w) {
  if (a && b) {
    List out = *a;
    const std::size_t n = std::min(a->size(), b->size());
    for (std::size_t i = 0; i < n; ++i) out[i] = (1 - w) * (*a)[i] + w * (*b)[i];
    return out;
  }
  return a ? a : b;
}

}  // namespace

// The weight is linear in 1/kelvin, not in kelvin. Between 2856 K and 6504 K, 4000 K gives
// (0.000250 - 0.000350) / (0.000154 - 0.000350), about 0.51, where a weight linear in kelvin would
// give 0.31.
float DCPProfile::interpolationWeight(float kelvin) const {
  const std::optional<float> t1 = DCPIlluminant::temperature(calibrationIlluminant1);
  const std::optional<float> t2 = DCPIlluminant::temperature(calibrationIlluminant2);
  // Equal temperatures would divide by zero below. Weight 0 selects the first calibration.
  if (!t1 || !t2 || *t1 == *t2) return 0;
  const float w = (1 / std::max(kelvin, 1.0f) - 1 / *t1) / (1 / *t2 - 1 / *t1);
  // A NaN temperature gives weight 0 rather than a NaN blend.
  return std::isnan(w) ? 0 : std::clamp(w, 0.0f, 1.0f);
}

std::optional<Matrix3> DCPProfile::colorMatrix(float kelvin) const {
  return blend(colorMatrix1, colorMatrix2, interpolationWeight(kelvin));
}

// The matrix depends on the temperature and the temperature on the matrix, so this iterates from
// 5000 K until two estimates differ by less than 1 K. After 20 rounds the last estimate is
// returned as it is.
std::optional<float> DCPProfile::temperature(std::span<const float> neutral) const {
  // At least one colour matrix must exist, because the loop dereferences colorMatrix(t) without a
  // check.
  if (neutral.size() != 3 || (!colorMatrix1 && !colorMatrix2)) return std::nullopt;
  for (float v : neutral) {
    // Written as !(v > 0) so that NaN is rejected too.
    if (!(v > 0) || !std::isfinite(v)) return std::nullopt;
  }
  const std::array<float, 3> n{neutral[0], neutral[1], neutral[2]};
  float t = 5000;
  float next = t;
  for (int round = 0; round < 20; ++round) {
    const std::optional<Matrix3> inverse = ColorMath::invert3x3(*colorMatrix(t));
    if (!inverse) return std::nullopt;
    const std::array<float, 3> xyz = ColorMath::apply3x3(*inverse, n);
    const float sum = xyz[0] + xyz[1] + xyz[2];
    if (!(sum > 0)) return std::nullopt;
    const float x = xyz[0] / sum, y = xyz[1] / sum;
    // An overflowing XYZ gives NaN here, which std::clamp would pass on.
    if (!std::isfinite(x) || !std::isfinite(y) || 0.1858f - y == 0) return std::nullopt;
    // McCamy's approximation: a cubic in the slope of the line from a fixed point to the
    // chromaticity (x, y).
    const double k = (x - 0.332) / (0.1858f - y);
    const double cct = ((449 * k + 3525) * k + 6823.3) * k + 5520.33;
    next = static_cast<float>(std::clamp(cct, 1800.0, 20000.0));
    if (std::fabs(next - t) < 1) return next;
    t = next;
  }
  return next;
}

ProfileLook DCPProfile::look(float kelvin) const {
  const float w = interpolationWeight(kelvin);
  ProfileLook out;
  out.forwardMatrix = blend(forwardMatrix1, forwardMatrix2, w);
  if (hueSatMap1 && hueSatMap2) {
    const HueSatMap& a = *hueSatMap1;
    const HueSatMap& b = *hueSatMap2;
    // Only with equal divisions does index i mean the same cell in both maps. Otherwise averaging
    // would mix unrelated hues, so one map is taken whole; at exactly 0.5 that is the second.
    if (a.hueDivs == b.hueDivs && a.satDivs == b.satDivs && a.valDivs == b.valDivs) {
      HueSatMap mixed = a;
      const std::size_t n = std::min(a.data.size(), b.data.size());
      for (std::size_t i = 0; i < n; ++i) mixed.data[i] = (1 - w) * a.data[i] + w * b.data[i];
      out.hueSatMap = std::move(mixed);
    } else {
      out.hueSatMap = w < 0.5f ? a : b;
    }
  } else {
    out.hueSatMap = hueSatMap1 ? hueSatMap1 : hueSatMap2;
  }
  // The look table and the tone curve exist once per profile and do not vary with temperature.
  out.lookTable = lookTable;
  out.toneCurve = toneCurve;
  return out;
}

std::optional<std::vector<float>> ProfileLook::toneCurveTable(int count) const {
  // Two points are the least that give one segment, which d[0] and d[n - 2] below rely on.
  if (!toneCurve || toneCurve->size() < 2) return std::nullopt;
  if (count <= 0) return std::vector<float>{};
  const std::vector<CurvePoint>& pts = *toneCurve;
  const std::size_t n = pts.size();

  // Monotone cubic tangents (Fritsch–Carlson), so the table never overshoots
  // between points and stays flat where the curve is flat.
  // In double: a slope of a few float steps over 1 overflows a float's
  // square, which would turn the tangents into NaN.
  std::vector<double> d(n - 1), m(n);
  for (std::size_t k = 0; k + 1 < n; ++k) {
    // Slope of each segment. The floor on the width avoids a division by zero if two x values
    // coincide.
    d[k] = (static_cast<double>(pts[k + 1].y) - pts[k].y) / std::max(pts[k + 1].x - pts[k].x, 1e-9f);
  }
  m[0] = d[0];
  m[n - 1] = d[n - 2];
  for (std::size_t k = 1; k + 1 < n; ++k) {
    // Where the slope changes sign or is zero, the point is a local extremum or the edge of a flat
    // run, and a zero tangent keeps the curve from passing it.
    m[k] = d[k - 1] * d[k] <= 0 ? 0 : (d[k - 1] + d[k]) / 2;
  }
  for (std::size_t k = 0; k + 1 < n; ++k) {
    if (d[k] == 0) {
      m[k] = m[k + 1] = 0;
      continue;
    }
    const double a = m[k] / d[k], b = m[k + 1] / d[k];
    // Tangents are limited, relative to the segment's slope, to a circle of radius 3. With segment
    // slopes 1 and 9 the tangents start as 1 and 5; in the first segment 1 + 25 > 9, so both
    // shrink by 3 / 5.1 to about 0.59 and 2.94. The lowered m[k + 1] carries into the next
    // segment.
    if (a * a + b * b > 9) {
      const double t = 3 / std::sqrt(a * a + b * b);
      m[k] = t * a * d[k];
      m[k + 1] = t * b * d[k];
    }
  }

  std::vector<float> table(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) {
    // A single sample sits at input 0, since count - 1 would be a zero divisor.
    const float e = count == 1 ? 0.0f : static_cast<float>(k) / static_cast<float>(count - 1);
    const float u = srgbDecode(e);
    float y;
    if (u <= pts[0].x) {
      y = pts[0].y;
    } else if (u >= pts[n - 1].x) {
      y = pts[n - 1].y;
    } else {
      std::size_t lo = 0, hi = n - 1;
      // Keeps pts[lo].x <= u < pts[hi].x, which the two branches above establish. The search ends
      // on neighbouring points, and h is positive.
      while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        if (u >= pts[mid].x) {
          lo = mid;
        } else {
          hi = mid;
        }
      }
      const float h = pts[hi].x - pts[lo].x;
      const float t = (u - pts[lo].x) / h;
      const float t2 = t * t, t3 = t2 * t;
      // Cubic Hermite form. The tangents are slopes per unit of x, so they are scaled by h. At t =
      // 0.5 the weights are 1/2 for each y, h/8 for m[lo] and -h/8 for m[hi].
      y = static_cast<float>((2 * t3 - 3 * t2 + 1) * pts[lo].y + h * (t3 - 2 * t2 + t) * m[lo] +
                             (3 * t2 - 2 * t3) * pts[hi].y + h * (t3 - t2) * m[hi]);
    }
    table[static_cast<std::size_t>(k)] = y;
  }
  return table;
}

}  // namespace zelto
