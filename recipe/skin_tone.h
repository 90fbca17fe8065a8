// recipe/skin_tone.h: the skin-tone uniformity setting and its OKLab maths.
//
// A target colour in OKLCh, a hue window around it and three amounts that
// pull pixels inside the window toward the target. The conversions and the
// weight rule here are the ones the render engine mirrors on the GPU; all
// arithmetic is 32-bit, with the published OKLab matrices.
//
// Example:
//   SkinTone s;
//   s.setTarget({0.8f, 0.5f, 0.4f});   // true: chromatic enough
//   s.weight(s.targetHue, 0.1f) == 1
#pragma once

#include "platform/core/json.h"
#include "recipe/json_writer.h"
#include "recipe/value_hash.h"

namespace zelto {

struct LinearRGB {
  float red = 0;
  float green = 0;
  float blue = 0;
  bool operator==(const LinearRGB&) const = default;
};

struct OKLCh {
  float lightness = 0;  // OKLab L, 0...1
  float chroma = 0;
  float hue = 0;  // degrees, 0...360
};

struct SkinTone {
  float hueUniformity = 0;
  float saturationUniformity = 0;
  float lightnessUniformity = 0;
  float targetHue = 55;          // OKLCh hue, degrees
  float targetChroma = 0.07f;    // OKLCh chroma
  float targetLightness = 0.72f; // OKLab lightness
  float range = 30;              // half-width of the hue window, degrees (5...90 where used)
  float smoothness = 50;         // percent of the window over which the effect fades

  bool isDefault() const { return *this == SkinTone{}; }
  /// At least one of the three amounts is not 0.
  bool isActive() const;
  static OKLCh oklchFromLinear(LinearRGB c);
  /// Not clamped: the result may leave 0...1.
  static LinearRGB linearFromOKLCh(OKLCh c);
  /// Takes the sample's hue, chroma (at most 0.4) and lightness (0...1) as the
  /// target; false and no change when its chroma is not above 0.02.
  bool setTarget(LinearRGB sample);
  /// Skin weight 0...1 of a colour with OKLCh hue `hue` and chroma `chroma`.
  float weight(float hue, float chroma) const;

  bool operator==(const SkinTone&) const = default;
  void hashInto(Hasher& h) const;
  /// Only the fields that differ from the default are written.
  void writeJSON(JsonWriter& w) const;
  static SkinTone fromJSON(const JsonValue& j);
};

/// Names the neighbouring code uses for the same conversions.
inline OKLCh oklchFromLinearSRGB(float r, float g, float b) { return SkinTone::oklchFromLinear({r, g, b}); }
inline LinearRGB oklchToLinearSRGB(float lightness, float chroma, float hue) {
  return SkinTone::linearFromOKLCh({lightness, chroma, hue});
}

}  // namespace zelto
