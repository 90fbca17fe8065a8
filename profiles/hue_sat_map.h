// profiles/hue_sat_map.h: the three-dimensional hue/saturation/value table
// of camera profiles (their two hue/saturation maps and the look table) and
// of the built-in looks.
//
// Each entry holds three floats: a hue shift in degrees, a saturation scale
// and a value scale. The value division is outermost, then hue, then
// saturation: entry (h, s, v) starts at float 3 × ((v × hueDivs + h) ×
// satDivs + s). `lookup` is the reference the GPU profile stage reproduces:
// trilinear, hue wrapping around the circle, saturation and value clamped.
//
// Example:
//   HueSatMap m{24, 5, 1, data, 0};
//   if (m.isValid()) std::array<float, 3> e = m.lookup(-30, 0.4f, 0.5f);  // same as hue 330
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zelto {

struct HueSatMap {
  /// Largest entry count a valid map may have (12 MiB of floats).
  static constexpr std::int64_t maxEntries = 1'048'576;

  std::int64_t hueDivs = 0;  // ≥ 1 when valid
  std::int64_t satDivs = 0;  // ≥ 2 when valid
  std::int64_t valDivs = 0;  // ≥ 1 when valid
  std::vector<float> data;   // 3 floats per entry, hueDivs × satDivs × valDivs entries
  std::int64_t encoding = 0; // 1: indexed by sRGB-gamma-encoded colour; else linear

  /// Divisions in range, entries at most `maxEntries`, exactly three finite
  /// floats per entry.
  bool isValid() const;

  /// The interpolated (hue shift, saturation scale, value scale) at a hue in
  /// degrees and saturation and value nominally in [0, 1]. The map must be
  /// valid. A NaN input gives an unspecified entry of the table, never a
  /// read outside it.
  std::array<float, 3> lookup(float hue, float saturation, float value) const;

  bool operator==(const HueSatMap&) const = default;
};

}  // namespace zelto
