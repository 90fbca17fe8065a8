// recipe/mask_shape.h: mask points, brush strokes and the four mask shapes.
//
// Positions are unit coordinates of the local-adjustment stage's frame (x 0
// left to 1 right, y 0 top to 1 bottom); radii are fractions of the photo's
// longer side. Reading JSON never clamps; `clamped()` gives the stored
// limits the render engine relies on.
//
// Example:
//   BrushStroke s;                     // radius 0.05: spacing 0.0125
//   s.appendPoint({0.1f, 0.1f});       // true, the first point
//   s.appendPoint({0.11f, 0.1f});      // false, closer than the spacing
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/core/json.h"
#include "recipe/json_writer.h"
#include "recipe/value_hash.h"

namespace zelto {

struct MaskPoint {
  float x = 0;
  float y = 0;

  MaskPoint() = default;
  constexpr MaskPoint(float x, float y) : x(x), y(y) {}
  static MaskPoint fromDoubles(std::pair<double, double> p) {
    return {static_cast<float>(p.first), static_cast<float>(p.second)};
  }
  std::pair<double, double> toDoubles() const { return {x, y}; }

  bool operator==(const MaskPoint&) const = default;
  void hashInto(Hasher& h) const { h.add(x); h.add(y); }
  void writeJSON(JsonWriter& w) const;
  /// Each key optional, absent reads as 0.
  static MaskPoint fromJSON(const JsonValue& j);
  /// The point under `key` of `object`, or `fallback` when the key is
  /// absent; a damaged point throws with `key` prefixed to the error.
  static MaskPoint fromMember(const JsonValue& object, std::string_view key, MaskPoint fallback);
};

struct BrushStroke {
  static constexpr std::int64_t maxPoints = 512;

  std::vector<MaskPoint> points;  // painting order
  float radius = 0.05f;           // fraction of the longer side
  float feather = 0.5f;           // 0...1
  float flow = 1;                 // 0...1
  bool erase = false;

  /// Radius 0.0005...0.5, feather and flow 0...1, points 0...1 (non-finite:
  /// the lower bound), thinned to at most 512 points.
  BrushStroke clamped() const;
  /// Adds `p` (clamped to 0...1, rounded to 5 decimals) unless it lies closer
  /// than the spacing (default max(radius / 4, 0.0005)) to the last point;
  /// thins the stroke when it then holds more than `limit` points.
  bool appendPoint(MaskPoint p, std::optional<float> spacing = std::nullopt,
                   std::int64_t limit = maxPoints);
  /// Keeps the even positions (and an odd last one) until at most `limit` remain.
  void decimate(std::int64_t limit);

  bool operator==(const BrushStroke&) const = default;
  void hashInto(Hasher& h) const;
  /// `points` as one flat array x0, y0, x1, y1, ...
  void writeJSON(JsonWriter& w) const;
  /// An odd trailing number in `points` is dropped.
  static BrushStroke fromJSON(const JsonValue& j);
};

enum class AIMaskKind { subject, background, people, sky };
inline constexpr AIMaskKind allAIMaskKinds[] = {AIMaskKind::subject, AIMaskKind::background,
                                               AIMaskKind::people, AIMaskKind::sky};
const char* toString(AIMaskKind kind);
std::optional<AIMaskKind> aiMaskKindFromString(std::string_view text);
/// "Subject", "Background", "People", "Sky (estimated)".
const char* title(AIMaskKind kind);
/// The kind whose bitmap the selection uses: background uses subject's.
AIMaskKind sourceKind(AIMaskKind kind);
/// prefix + "-" + source kind + "-v1": subject and background share a key.
std::string blobKey(std::string_view prefix, AIMaskKind kind);
inline std::string bitmapKey(std::string_view prefix, AIMaskKind kind) { return blobKey(prefix, kind); }

struct LinearGradient {
  MaskPoint start{0.5f, 0.3f};  // full coverage on this side
  MaskPoint end{0.5f, 0.7f};    // none beyond this point
  float feather = 1;
  bool operator==(const LinearGradient&) const = default;
};

struct RadialGradient {
  MaskPoint center{0.5f, 0.5f};
  float radiusX = 0.25f;  // half-axes, fractions of the longer side
  float radiusY = 0.25f;
  float angle = 0;  // degrees
  float feather = 0.5f;
  bool invert = false;
  bool operator==(const RadialGradient&) const = default;
};

struct BrushShape {
  std::vector<BrushStroke> strokes;
  bool operator==(const BrushShape&) const = default;
};

struct AIShape {
  AIMaskKind kind = AIMaskKind::subject;
  std::string blob;  // bitmap key in MaskBitmapRegistry
  bool invert = false;
  float feather = 0;  // 0...1
  float expand = 0;   // -1...1
  bool operator==(const AIShape&) const = default;
};

/// One of the four cases; equal only within the same case.
struct LocalShape {
  std::variant<LinearGradient, RadialGradient, BrushShape, AIShape> value{BrushShape{}};

  LocalShape() = default;
  LocalShape(LinearGradient s) : value(std::move(s)) {}
  LocalShape(RadialGradient s) : value(std::move(s)) {}
  LocalShape(BrushShape s) : value(std::move(s)) {}
  LocalShape(AIShape s) : value(std::move(s)) {}

  /// A brush with no strokes.
  static LocalShape empty() { return {}; }
  template <class T> const T* as() const { return std::get_if<T>(&value); }
  template <class T> T* as() { return std::get_if<T>(&value); }
  /// Gradients never; AI when `blob` is empty; a brush unless one stroke has
  /// points, does not erase and has flow above 0.
  bool isEmpty() const;
  LocalShape clamped() const;

  bool operator==(const LocalShape&) const = default;
  void hashInto(Hasher& h) const;
  void writeJSON(JsonWriter& w) const;
  /// `type` absent or unknown reads as a brush; see the AI `kind` leniency.
  static LocalShape fromJSON(const JsonValue& j);
};

}  // namespace zelto
