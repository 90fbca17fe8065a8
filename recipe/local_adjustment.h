// recipe/local_adjustment.h: one mask layer of a recipe and its settings.
//
// A layer applies `settings` where its mask selects (`selection`): the
// base `shape` combined with its `components`, optionally inverted,
// narrowed by `range` and scaled by `opacity`. A range layer is stored as
// an inverted brush without strokes (`isRangeOnly`): its shapes select the
// whole photo, the range alone decides, and its components combine with
// what the range selects. The render engine draws `clamped()` of every
// layer that is not `isInert()`, and keys its coverage textures by
// `maskFingerprint()`, which depends on the mask geometry alone.
//
// Example:
//   LocalAdjustment a;  a.id = newUUIDString();
//   a.isInert() == true          // neutral settings
//   a.settings.exposure = 1; a.invert = true;
//   a.isInert() == false         // inverted empty shape selects everything
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "recipe/mask_component.h"
#include "recipe/mask_shape.h"

namespace zelto {

struct LocalSettings {
  float exposure = 0;  // EV, -5...5 when clamped
  float contrast = 0;  // the rest -100...100 when clamped
  float highlights = 0;
  float shadows = 0;
  float whites = 0;
  float blacks = 0;
  float saturation = 0;
  float vibrance = 0;
  float temperature = 0;
  float tint = 0;
  float clarity = 0;
  float texture = 0;
  float dehaze = 0;

  bool isNeutral() const { return *this == LocalSettings{}; }
  bool isIdentity() const { return isNeutral(); }
  bool hasLocalContrast() const { return clarity != 0 || texture != 0 || dehaze != 0; }
  /// Each value limited; a non-finite value becomes 0.
  LocalSettings clamped() const;

  bool operator==(const LocalSettings&) const = default;
  void hashInto(Hasher& h) const;
  /// Only the non-zero values.
  void writeJSON(JsonWriter& w) const;
  static LocalSettings fromJSON(const JsonValue& j);
};

struct LuminanceRange {
  float min = 0;  // sRGB-encoded luminance, 0...1
  float max = 1;
  float smoothness = 0.1f;  // 0...1
  bool operator==(const LuminanceRange&) const = default;
};

struct ColorRange {
  float hue = 0;         // degrees, 0...360
  float tolerance = 30;  // degrees, 0...180
  float smoothness = 0.5f;
  bool operator==(const ColorRange&) const = default;
};

struct RangeMask {
  std::optional<LuminanceRange> luminance;
  std::optional<ColorRange> color;
  /// Selects what lies outside the limits (1 - the range's weight), so a
  /// colour-range layer can change everything but its colour.
  bool invert = false;

  /// Hue in degrees of a linear RGB colour (negatives taken as 0); none
  /// when its OKLab chroma is below 0.02.
  static std::optional<float> pickHue(float r, float g, float b);
  /// sRGB-encoded Rec. 709 luminance, 0...1.
  static float pickLuma(float r, float g, float b);

  bool operator==(const RangeMask&) const = default;
  void hashInto(Hasher& h) const;
  void writeJSON(JsonWriter& w) const;
  static RangeMask fromJSON(const JsonValue& j);
};

inline std::optional<float> oklabHue(float r, float g, float b) { return RangeMask::pickHue(r, g, b); }
inline float perceptualLuminance(float r, float g, float b) { return RangeMask::pickLuma(r, g, b); }

struct LocalAdjustment {
  std::string id;  // upper-case UUID text; required in JSON
  std::string name;
  bool enabled = true;
  LocalShape shape;
  std::vector<MaskComponent> components;
  std::optional<RangeMask> range;
  bool invert = false;
  float opacity = 100;  // percent
  LocalSettings settings;

  /// The render-safe copy: opacity 0...100 (non-finite: 100), settings,
  /// shape and the first 8 components clamped, ranges limited.
  LocalAdjustment clamped() const;
  bool isInert() const;
  bool maskIsEmpty() const;
  /// Composite coverage at one place: `coverages[0]` is the base shape's,
  /// `coverages[i + 1]` component i's; missing values skip their component.
  float combineCoverage(const std::vector<float>& coverages) const;
  /// A brush without strokes, inverted: the shapes select the whole photo,
  /// so the range alone decides what the layer selects.
  bool isRangeOnly() const;
  /// A range-only layer with components: they combine, in order, with what
  /// its range selects, so Add widens and Subtract and Intersect narrow it.
  bool combinesOverRange() const { return isRangeOnly() && !components.empty(); }
  /// What the layer selects at one place, before opacity: `coverages` as
  /// for `combineCoverage`, `rangeWeight` the weight of the range's limits
  /// there (1 without a range), before the range's own invert. Other
  /// layers combine their components with the base shape, then invert,
  /// then narrow by the range.
  float selection(std::vector<float> coverages, float rangeWeight) const;
  /// FNV-1a over the JSON of `shape`, 0xFF, (when there are components)
  /// the JSON of `components` and 0xFF, and 0xFE when they combine over the
  /// range. Keys an in-memory cache only.
  std::uint64_t maskFingerprint() const;

  bool operator==(const LocalAdjustment&) const = default;
  void hashInto(Hasher& h) const;
  void writeJSON(JsonWriter& w) const;
  /// `id` required; every other key optional, null as absent.
  static LocalAdjustment fromJSON(const JsonValue& j);
};

}  // namespace zelto
