// recipe/color_mixing.h: hue bands, the HSL mixer, colour grading and the
// black-and-white mixer.
//
// Values are slider units and never clamped here. The per-band arrays are
// fixed at eight entries (std::array), entry i belonging to
// `allColorBands[i]`, so lookups by band cannot go out of range.
//
// Example:
//   HSLMixer m;
//   m.setBand(ColorBand::green, 0, 20, 0);
//   m.band(ColorBand::green).saturation == 20
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "platform/core/json.h"
#include "recipe/json_writer.h"
#include "recipe/value_hash.h"

namespace zelto {

enum class ColorBand { red, orange, yellow, green, aqua, blue, purple, magenta };

/// The eight bands in declaration order: the order of the band arrays and
/// of the render engine's band centres.
inline constexpr std::array<ColorBand, 8> allColorBands = {
    ColorBand::red,  ColorBand::orange, ColorBand::yellow, ColorBand::green,
    ColorBand::aqua, ColorBand::blue,   ColorBand::purple, ColorBand::magenta};

const char* toString(ColorBand band);
/// Exact, case-sensitive match of the band's text; none for anything else.
std::optional<ColorBand> colorBandFromString(std::string_view text);
inline std::size_t position(ColorBand band) { return static_cast<std::size_t>(band); }

/// One band of the mixer; also the form of a grading wheel's JSON.
struct HSLBand {
  float hue = 0;         // -100...100
  float saturation = 0;  // -100...100
  float luminance = 0;   // -100...100

  bool isNeutral() const { return hue == 0 && saturation == 0 && luminance == 0; }
  bool operator==(const HSLBand&) const = default;
  void hashInto(Hasher& h) const;
  void writeJSON(JsonWriter& w) const;
  static HSLBand fromJSON(const JsonValue& j);
};

struct HSLMixer {
  std::array<HSLBand, 8> bands{};

  const HSLBand& band(ColorBand b) const { return bands[position(b)]; }
  HSLBand& operator[](ColorBand b) { return bands[position(b)]; }
  const HSLBand& operator[](ColorBand b) const { return bands[position(b)]; }
  void setBand(ColorBand b, float hue, float saturation, float luminance) {
    bands[position(b)] = {hue, saturation, luminance};
  }
  bool isNeutral() const;

  bool operator==(const HSLMixer&) const = default;
  void hashInto(Hasher& h) const;
  /// An object from band text to band; neutral bands are left out.
  void writeJSON(JsonWriter& w) const;
  /// Keys that name no band are ignored; their values must still be bands.
  static HSLMixer fromJSON(const JsonValue& j);
};

struct GradingWheel {
  float hue = 0;         // degrees, 0...360
  float saturation = 0;  // 0...100
  float luminance = 0;   // -100...100

  bool operator==(const GradingWheel&) const = default;
  void hashInto(Hasher& h) const;
  void writeJSON(JsonWriter& w) const;
  static GradingWheel fromJSON(const JsonValue& j);
};

struct ColorGrading {
  GradingWheel shadows;
  GradingWheel midtones;
  GradingWheel highlights;
  float blend = 50;   // 0...100: softness between the zones
  float balance = 0;  // -100...100: moves the shadow/highlight pivot

  bool operator==(const ColorGrading&) const = default;
  void hashInto(Hasher& h) const;
  void writeJSON(JsonWriter& w) const;
  static ColorGrading fromJSON(const JsonValue& j);
};

struct BWMixer {
  bool enabled = false;
  std::array<float, 8> weights{};  // -100...100 per band, in band order

  float weight(ColorBand b) const { return weights[position(b)]; }
  float& operator[](ColorBand b) { return weights[position(b)]; }
  void setWeight(ColorBand b, float value) { weights[position(b)] = value; }

  bool operator==(const BWMixer&) const = default;
  void hashInto(Hasher& h) const;
  /// "weights" holds only the non-zero bands and is left out when all are 0.
  void writeJSON(JsonWriter& w) const;
  static BWMixer fromJSON(const JsonValue& j);
};

}  // namespace zelto
