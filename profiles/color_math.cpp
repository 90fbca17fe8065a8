// profiles/color_math.cpp: inverse, product and matrix × vector.
#include "profiles/color_math.h"

#include <cmath>

namespace zelto::ColorMath {

// Divides the transposed cofactors by the determinant. The span may have any length, so the size
// is checked before an element is read.
std::optional<Matrix3> invert3x3(std::span<const float> m) {
  if (m.size() != 9) return std::nullopt;
  const float a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7],
              i = m[8];
  const float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  // The finiteness test is needed because a NaN determinant compares false with the limit and
  // would otherwise slip through.
  if (!std::isfinite(det) || std::fabs(det) <= 1e-12f) return std::nullopt;
  return Matrix3{(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
                 (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
                 (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
}

// The product applied to a column vector acts as `right` first, then `left`. The result is built
// in a separate matrix, so an output assigned over an input is harmless.
Matrix3 multiply3x3(const Matrix3& left, const Matrix3& right) {
  Matrix3 out{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      float sum = 0;
      for (int k = 0; k < 3; ++k) sum += left[r * 3 + k] * right[k * 3 + c];
      out[r * 3 + c] = sum;
    }
  }
  return out;
}

std::array<float, 3> apply3x3(const Matrix3& m, const std::array<float, 3>& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

}  // namespace zelto::ColorMath
