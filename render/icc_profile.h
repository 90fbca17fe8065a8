// render/icc_profile.h: the colorants and tone curves of matrix/TRC ICC profiles.
//
// Most displays are described by three XYZ colorants and three tone
// curves; for those the view pass converts with a 3x3 matrix and an inverse
// curve per channel instead of a lookup table. This is a small reader of
// its own: it accepts RGB profiles over an XYZ connection space with
// `rXYZ`/`gXYZ`/`bXYZ` colorants and `rTRC`/`gTRC`/`bTRC` curves that are a
// gamma ("curv" with 0 or 1 entries) or a parametric function ("para" types
// 0 to 4). Everything else (lookup-table profiles, sampled curves, truncated
// or absurd data, a singular matrix) yields no value: parsing never throws.
// A parametric curve must rise over 0..1, since the view pass inverts it: a
// slope of 0 or below, a drop where its two segments meet, or an infinite
// value at 1 yields no value.
//
// Example:
//   if (auto m = ICCMatrixTRC::parse(icc)) use(m->colorants, m->curves[0].g);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace zelto {

/// Y = (a X + b)^g + e for X >= d; Y = c X + f for X < d.
struct ParametricCurve {
  double g = 1, a = 1, b = 0, c = 0, d = 0, e = 0, f = 0;
  bool operator==(const ParametricCurve&) const = default;
};

struct ICCMatrixTRC {
  /// Columns are the red, green and blue colorants: linear device RGB to PCS XYZ.
  std::array<std::array<double, 3>, 3> colorants{};
  std::array<ParametricCurve, 3> curves{};  // red, green, blue

  static std::optional<ICCMatrixTRC> parse(std::span<const std::uint8_t> icc);
};

}  // namespace zelto
