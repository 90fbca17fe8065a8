/*
 * Edits, evaluates and stores the control points of four channels. Members that take a channel
 * reach its list through points(), and the static interpolate works on whatever list it is given,
 * recomputing the tangents on every call. Editing depends on the order by x, which addPoint and
 * movePoint keep by placing or limiting each point between its neighbours.
 */
#include "recipe/tone_curve.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace zelto {

using namespace recipe_json;

namespace {
float clamp01(float v) { return v <= 0 ? 0.0f : (v > 1 ? 1.0f : v); }
// Indexed by the enum value in toString, so the order must match CurveChannel.
constexpr const char* kChannelNames[] = {"rgb", "red", "green", "blue"};
}  // namespace

const char* toString(CurveChannel channel) { return kChannelNames[static_cast<int>(channel)]; }

std::optional<CurveChannel> curveChannelFromString(std::string_view text) {
  for (CurveChannel c : allCurveChannels) {
    if (text == toString(c)) return c;
  }
  return std::nullopt;
}

const std::vector<CurvePoint>& ToneCurve::identityPoints() {
  static const std::vector<CurvePoint> points = {{0, 0}, {1, 1}};
  return points;
}

const std::vector<CurvePoint>& ToneCurve::points(CurveChannel c) const {
  switch (c) {
    case CurveChannel::rgb: return rgb;
    case CurveChannel::red: return red;
    case CurveChannel::green: return green;
    case CurveChannel::blue: return blue;
  }
  return rgb;
}

std::vector<CurvePoint>& ToneCurve::points(CurveChannel c) {
  // Casting const away is valid here because this overload runs only on a non-const object; it
  // lets both share one switch.
  return const_cast<std::vector<CurvePoint>&>(static_cast<const ToneCurve&>(*this).points(c));
}

std::int64_t ToneCurve::addPoint(CurveChannel c, float x, float y) {
  auto& p = points(c);
  x = clamp01(x);
  y = clamp01(y);
  if (!p.empty()) {
    std::size_t nearest = 0;
    float best = std::fabs(p[0].x - x);
    for (std::size_t i = 1; i < p.size(); ++i) {
      float d = std::fabs(p[i].x - x);
      if (d < best) { best = d; nearest = i; }
    }
    // The existing point is left as it is, y included: adding at x = 0.51 beside a point at 0.5
    // returns that point's index and ignores the new y.
    if (best < minGap) return static_cast<std::int64_t>(nearest);
  }
  auto at = std::find_if(p.begin(), p.end(), [x](const CurvePoint& q) { return q.x > x; });
  // Taken before the insert, which invalidates the iterator.
  auto index = at - p.begin();
  p.insert(at, {x, y});
  return index;
}

void ToneCurve::movePoint(std::int64_t index, CurveChannel c, float x, float y) {
  auto& p = points(c);
  if (index < 0 || index >= static_cast<std::int64_t>(p.size())) return;
  auto i = static_cast<std::size_t>(index);
  y = clamp01(y);
  if (i == 0 || i + 1 == p.size()) {
    p[i].y = y;
    return;
  }
  float lo = p[i - 1].x + minGap;
  float hi = p[i + 1].x - minGap;
  // With neighbours at 0.2 and 0.6, x = 0.9 becomes 0.58. When they are less than two gaps apart,
  // lo exceeds hi and the inner max makes lo win: 0.50 and 0.53 give 0.52.
  p[i] = {std::min(std::max(x, lo), std::max(lo, hi)), y};
}

bool ToneCurve::removePoint(std::int64_t index, CurveChannel c) {
  auto& p = points(c);
  auto n = static_cast<std::int64_t>(p.size());
  if (n <= 2 || index <= 0 || index >= n - 1) return false;
  p.erase(p.begin() + index);
  return true;
}

std::optional<std::int64_t> ToneCurve::nearestPoint(CurveChannel c, float x, float y,
                                                    float maxDistance) const {
  const auto& p = points(c);
  std::optional<std::int64_t> found;
  float best = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    float d = std::hypot(p[i].x - x, p[i].y - y);
    // best means nothing until found is set, so the first point in reach is accepted without
    // comparing.
    if (d <= maxDistance && (!found || d < best)) {
      found = static_cast<std::int64_t>(i);
      best = d;
    }
  }
  return found;
}

float ToneCurve::interpolate(const std::vector<CurvePoint>& P, float x) {
  const std::size_t n = P.size();
  if (n < 2) return x;
  // Outside the end points the curve stays flat. Returning here also means the segment search
  // below only sees x strictly between the ends.
  if (x <= P[0].x) return P[0].y;
  if (x >= P[n - 1].x) return P[n - 1].y;
  // Curves hold a handful of points; small fixed buffers avoid allocating
  // in the per-sample path, with a vector for unusually long stored lists.
  float hBuf[32], dBuf[32], mBuf[33];
  std::vector<float> big;
  float *h = hBuf, *d = dBuf, *m = mBuf;
  // The vector is split into three consecutive runs of n floats, for h, d and m.
  if (n > 32) {
    big.resize(3 * n);
    h = big.data(); d = h + n; m = d + n;
  }
  for (std::size_t i = 0; i + 1 < n; ++i) {
    h[i] = P[i + 1].x - P[i].x;
    d[i] = (P[i + 1].y - P[i].y) / h[i];
  }
  m[0] = d[0];
  m[n - 1] = d[n - 2];
  for (std::size_t i = 1; i + 1 < n; ++i) {
    // A peak, a dip or a flat neighbour gets a level tangent, which prevents overshoot and keeps
    // zero slopes out of the divisions below.
    if (d[i - 1] * d[i] <= 0) {
      m[i] = 0;
    } else {
      float a = 2 * h[i - 1] + h[i];
      float b = h[i - 1] + 2 * h[i];
      // Weighted harmonic mean of the two slopes, which leans toward the gentler one. For (0, 0),
      // (0.5, 0.75), (1, 1) the slopes are 1.5 and 0.5, a = b = 1.5, and the tangent is 3 / (1 +
      // 3) = 0.75.
      m[i] = (a + b) / (b / d[i - 1] + a / d[i]);
    }
  }
  std::size_t k = n - 2;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    // An x exactly on a control point takes the segment to its left, where t = 1 yields that
    // point's y.
    if (P[i + 1].x >= x) { k = i; break; }
  }
  float t = (x - P[k].x) / h[k];
  float t2 = t * t, t3 = t2 * t;
  // Cubic Hermite form; tangents are multiplied by h[k] because t runs 0 to 1 over the segment. In
  // the example above, x = 0.25 gives t = 0.5 and y = 0.09375 + 0.375 - 0.046875 = 0.421875.
  float y = (2 * t3 - 3 * t2 + 1) * P[k].y + h[k] * (t3 - 2 * t2 + t) * m[k] +
            (3 * t2 - 2 * t3) * P[k + 1].y + h[k] * (t3 - t2) * m[k + 1];
  return clamp01(y);
}

void ToneCurve::hashInto(Hasher& h) const {
  for (const auto* list : {&rgb, &red, &green, &blue}) {
    // The length goes in first, so moving a point from the end of one list to the start of the
    // next changes the hashed sequence.
    h.add(static_cast<std::uint64_t>(list->size()));
    for (const CurvePoint& p : *list) { h.add(p.x); h.add(p.y); }
  }
}

namespace {
void writePoints(JsonWriter& w, const std::vector<CurvePoint>& points) {
  w.beginArray();
  for (const CurvePoint& p : points) {
    w.beginObject();
    w.key("x"); w.number(p.x);
    w.key("y"); w.number(p.y);
    w.endObject();
  }
  w.endArray();
}

std::vector<CurvePoint> readPoints(const JsonValue& j, const char* key) {
  const JsonValue& list = required(j, key);
  if (!list.isArray()) {
    throw JsonError(JsonError::Case::wrongType, key, std::string("The value of \"") + key + "\" is not a list");
  }
  std::vector<CurvePoint> points;
  points.reserve(list.size());
  std::size_t i = 0;
  for (const JsonValue& point : list) {
    // Caught per point so that the error names the element, for example red[2].
    try {
      requireObject(point, "point");
      points.push_back({requiredFloat(point, "x"), requiredFloat(point, "y")});
    } catch (const JsonError& e) {
      rethrowWithPrefix(e, std::string(key) + "[" + std::to_string(i) + "]");
    }
    ++i;
  }
  return points;
}
}  // namespace

void ToneCurve::writeJSON(JsonWriter& w) const {
  w.beginObject();
  w.key("blue"); writePoints(w, blue);
  w.key("green"); writePoints(w, green);
  w.key("red"); writePoints(w, red);
  w.key("rgb"); writePoints(w, rgb);
  w.endObject();
}

ToneCurve ToneCurve::fromJSON(const JsonValue& j) {
  requireObject(j, "curve");
  ToneCurve c;
  // A failure in any channel throws before c is returned, so callers never receive a half-read
  // curve.
  c.rgb = readPoints(j, "rgb");
  c.red = readPoints(j, "red");
  c.green = readPoints(j, "green");
  c.blue = readPoints(j, "blue");
  return c;
}

}  // namespace zelto
