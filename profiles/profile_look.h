// profiles/profile_look.h: what the render engine's profile stage applies
// after white balance, for one camera profile at one colour temperature or
// for one built-in look.
//
// Order of application: forward matrix (white-balanced camera RGB to XYZ
// with a D50 white), then the hue/saturation map, then the look table, then
// the tone curve. Any of them may be absent; a look with none is empty and
// means "no look".
//
// Example:
//   ProfileLook look = profile.look(5000);
//   std::optional<std::vector<float>> lut = look.toneCurveTable(1024);
#pragma once

#include <optional>
#include <vector>

#include "profiles/color_math.h"
#include "profiles/hue_sat_map.h"
#include "recipe/tone_curve.h"

namespace zelto {

struct ProfileLook {
  std::optional<Matrix3> forwardMatrix;             // camera RGB → XYZ (D50)
  std::optional<HueSatMap> hueSatMap;               // applied first
  std::optional<HueSatMap> lookTable;               // applied second
  // The recipe's curve point type; here both coordinates are in linear light.
  std::optional<std::vector<CurvePoint>> toneCurve; // x strictly increasing in [0, 1]

  bool isEmpty() const {
    return !forwardMatrix && !hueSatMap && !lookTable && !toneCurve;
  }

  /// The tone curve as `count` samples of a monotone cubic, indexed by
  /// sRGB-encoded input (entry k at the decoding of k / (count − 1)) and
  /// holding linear output. Nothing without a curve of at least 2 points;
  /// an empty table for count 0.
  std::optional<std::vector<float>> toneCurveTable(int count) const;

  bool operator==(const ProfileLook&) const = default;
};

/// sRGB transfer decoding (encoded level → linear).
float srgbDecode(float v);

}  // namespace zelto
