// profiles/color_math.h: 3 × 3 matrix arithmetic on row-major lists of nine
// floats, as camera profiles store their matrices.
//
// Example:
//   std::optional<Matrix3> inv = ColorMath::invert3x3(m);   // nothing when singular
//   Matrix3 p = ColorMath::multiply3x3(a, b);                // a × b
//   std::array<float, 3> xyz = ColorMath::apply3x3(m, rgb); // m × column vector
#pragma once

#include <array>
#include <optional>
#include <span>

namespace zelto {

using Matrix3 = std::array<float, 9>;  // row-major

namespace ColorMath {

/// The inverse, or nothing when `m` does not hold exactly 9 values, or its
/// determinant is not finite or has magnitude at most 1e-12.
std::optional<Matrix3> invert3x3(std::span<const float> m);
Matrix3 multiply3x3(const Matrix3& left, const Matrix3& right);
std::array<float, 3> apply3x3(const Matrix3& m, const std::array<float, 3>& v);

}  // namespace ColorMath
}  // namespace zelto
