// recipe/tone_curve.h: the four point curves of the tone-curve section.
//
// Each channel is a list of control points in the unit square, joined by a
// monotone piecewise cubic (Fritsch-Carlson tangents with one-sided ends),
// evaluated in 32-bit floats. The editing members keep the points ordered
// by x with the end points fixed; reading JSON keeps whatever was stored.
//
// Example:
//   ToneCurve c;
//   auto i = c.addPoint(CurveChannel::rgb, 0.5f, 0.6f);   // 1
//   c.value(CurveChannel::rgb, 0.5f) == 0.6f
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/json.h"
#include "recipe/json_writer.h"
#include "recipe/value_hash.h"

namespace zelto {

struct CurvePoint {
  float x = 0;  // input tone, 0...1
  float y = 0;  // output tone, 0...1
  bool operator==(const CurvePoint&) const = default;
};

enum class CurveChannel { rgb, red, green, blue };
inline constexpr CurveChannel allCurveChannels[] = {CurveChannel::rgb, CurveChannel::red,
                                                    CurveChannel::green, CurveChannel::blue};
const char* toString(CurveChannel channel);
std::optional<CurveChannel> curveChannelFromString(std::string_view text);

struct ToneCurve {
  /// (0, 0) and (1, 1).
  static const std::vector<CurvePoint>& identityPoints();
  /// The x gap within which addPoint reuses a point and movePoint keeps neighbours apart.
  static constexpr float minGap = 0.02f;

  std::vector<CurvePoint> rgb = identityPoints();
  std::vector<CurvePoint> red = identityPoints();
  std::vector<CurvePoint> green = identityPoints();
  std::vector<CurvePoint> blue = identityPoints();

  const std::vector<CurvePoint>& points(CurveChannel c) const;
  std::vector<CurvePoint>& points(CurveChannel c);
  bool isIdentity(CurveChannel c) const { return points(c) == identityPoints(); }
  /// Clamps x and y to 0...1; returns the index of a point within minGap
  /// in x (nothing added), else inserts after the points with x <= the new x.
  std::int64_t addPoint(CurveChannel c, float x, float y);
  /// End points keep their x; interior points stay minGap from their neighbours.
  void movePoint(std::int64_t index, CurveChannel c, float x, float y);
  /// False (no change) for an end point or a channel of two points or fewer.
  bool removePoint(std::int64_t index, CurveChannel c);
  void resetChannel(CurveChannel c) { points(c) = identityPoints(); }
  /// The nearest point within `maxDistance` (inclusive), the earlier on ties.
  std::optional<std::int64_t> nearestPoint(CurveChannel c, float x, float y, float maxDistance) const;
  float value(CurveChannel c, float x) const { return interpolate(points(c), x); }
  /// The curve through `points` at x, clamped to 0...1; x itself for fewer
  /// than two points. Points are taken as stored, without sorting.
  static float interpolate(const std::vector<CurvePoint>& points, float x);

  bool operator==(const ToneCurve&) const = default;
  void hashInto(Hasher& h) const;
  void writeJSON(JsonWriter& w) const;
  /// All four channels and each point's x and y are required.
  static ToneCurve fromJSON(const JsonValue& j);
};

}  // namespace zelto
