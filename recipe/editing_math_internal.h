// recipe/editing_math_internal.h: helpers shared by the editing math.
//
// The sRGB transfer curve in 64-bit floats (decode: encoded 0…1 to linear
// light) and the one rounding rule of the editing math: halves away from
// zero, with -0 returned as 0 so that a stored slider never writes "-0".
#pragma once

#include <cmath>

namespace zelto::detail {

inline double srgbDecode(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

inline double srgbEncode(double v) {
  return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

inline double roundAway(double v) { return std::round(v) + 0.0; }

inline float roundAwayF(double v) { return static_cast<float>(std::round(v)) + 0.0f; }

}  // namespace zelto::detail
