// recipe/develop_settings.h: white balance, tone, colour and detail sections.
//
// Plain records of slider values; nothing here clamps (recipe validation
// reports out-of-range values elsewhere). Each JSON reader takes absent or
// null keys as documented per record; a present value of the wrong type
// throws JsonError naming the key.
//
// Example:
//   WhiteBalance{WhiteBalance::Mode::custom, 6500, 10}
//   Detail{}.sharpenRadius == 1
#pragma once

#include <optional>
#include <string_view>

#include "platform/core/json.h"
#include "recipe/color_mixing.h"
#include "recipe/json_writer.h"
#include "recipe/skin_tone.h"
#include "recipe/value_hash.h"

namespace zelto {

struct WhiteBalance {
  enum class Mode { asShot, auto_, custom };
  Mode mode = Mode::asShot;
  float temperature = 5500;  // kelvin, valid 1500...50000
  float tint = 0;            // valid -150...150

  bool operator==(const WhiteBalance&) const = default;
  void hashInto(Hasher& h) const;
  void writeJSON(JsonWriter& w) const;
  /// All three keys required; `mode` must be "asShot", "auto" or "custom" exactly.
  static WhiteBalance fromJSON(const JsonValue& j);
};

/// "asShot", "auto", "custom". (`auto` is a C++ keyword, so that case is spelled `auto_`.)
const char* toString(WhiteBalance::Mode mode);
std::optional<WhiteBalance::Mode> whiteBalanceModeFromString(std::string_view text);

struct ToneAdjustments {
  float contrast = 0;    // each -100...100, 0 changes nothing
  float highlights = 0;
  float shadows = 0;
  float whites = 0;
  float blacks = 0;

  bool operator==(const ToneAdjustments&) const = default;
  void hashInto(Hasher& h) const;
  void writeJSON(JsonWriter& w) const;
  /// All five keys required.
  static ToneAdjustments fromJSON(const JsonValue& j);
};

struct ColorAdjustments {
  float vibrance = 0;    // -100...100
  float saturation = 0;  // -100...100
  HSLMixer hsl;
  ColorGrading grading;
  BWMixer bw;
  SkinTone skinTone;

  bool operator==(const ColorAdjustments&) const = default;
  void hashInto(Hasher& h) const;
  /// `vibrance` and `saturation` always; each nested record only when it
  /// differs from its default.
  void writeJSON(JsonWriter& w) const;
  static ColorAdjustments fromJSON(const JsonValue& j);
};

struct Detail {
  float sharpenAmount = 0;         // 0...150
  float sharpenRadius = 1;         // source pixels, 0.5...3
  float lumaNoiseReduction = 0;    // 0...100
  float chromaNoiseReduction = 0;  // 0...100
  float sharpenMasking = 0;        // 0...100; 0 sharpens everywhere
  float clarity = 0;               // -100...100
  float texture = 0;               // -100...100
  float dehaze = 0;                // -100...100; negative adds haze
  float denoise = 0;               // 0...100: machine-learned denoise, 0 is off

  bool operator==(const Detail&) const = default;
  void hashInto(Hasher& h) const;
  /// The first four always; the other five only when not 0.
  void writeJSON(JsonWriter& w) const;
  static Detail fromJSON(const JsonValue& j);
};

}  // namespace zelto
