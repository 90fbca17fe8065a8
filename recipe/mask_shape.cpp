/*
 * Implements the mask shapes: painting brush strokes point by point, limiting values to their
 * ranges, hashing, and JSON in both directions. LocalShape asks its variant which case it holds
 * and handles that case, passing brush work on to BrushStroke and positions to MaskPoint. Reading
 * keeps out-of-range numbers as they are, so a caller that needs the limits calls `clamped()`
 * afterwards. Errors thrown while reading nested values gain the member name on the way out.
 */
#include "recipe/mask_shape.h"

#include <algorithm>
#include <cmath>

namespace zelto {

using namespace recipe_json;

namespace {


MaskPoint limitPoint(MaskPoint p, float lo, float hi, float fallback) {
  return {limit(p.x, lo, hi, fallback), limit(p.y, lo, hi, fallback)};
}

// Indexed by the enum value in `toString`, so the order must match the declaration of AIMaskKind.
// The texts are also stored in JSON and form part of bitmap keys.
constexpr const char* kKindNames[] = {"subject", "background", "people", "sky"};

}  // namespace

void MaskPoint::writeJSON(JsonWriter& w) const {
  w.beginObject();
  w.key("x"); w.number(x);
  w.key("y"); w.number(y);
  w.endObject();
}

MaskPoint MaskPoint::fromJSON(const JsonValue& j) {
  requireObject(j, "point");
  return {readFloat(j, "x", 0), readFloat(j, "y", 0)};
}

MaskPoint MaskPoint::fromMember(const JsonValue& object, std::string_view key, MaskPoint fallback) {
  const JsonValue* o = optionalObject(object, key);
  if (!o) return fallback;
  try {
    return fromJSON(*o);
  } catch (const JsonError& e) {
    rethrowWithPrefix(e, key);
  }
}

BrushStroke BrushStroke::clamped() const {
  BrushStroke s;
  s.radius = limit(radius, 0.0005f, 0.5f, 0.0005f);
  s.feather = limit(feather, 0, 1, 0);
  s.flow = limit(flow, 0, 1, 0);
  s.erase = erase;
  s.points.reserve(points.size());
  for (MaskPoint p : points) s.points.push_back(limitPoint(p, 0, 1, 0));
  // Thinning comes after the points are limited and can leave far fewer than the maximum: 513
  // points become 257.
  if (static_cast<std::int64_t>(s.points.size()) > maxPoints) s.decimate(maxPoints);
  return s;
}

// Halves the stroke in place until it fits, keeping both end points. Six points with limit 4 keep
// positions 0, 2, 4 and 5; five points with limit 2 go to three, then to two.
void BrushStroke::decimate(std::int64_t limit) {
  // Two points are both kept by a pass, so a limit below 2 would never be reached and the loop
  // would not end.
  auto L = static_cast<std::size_t>(std::max<std::int64_t>(limit, 2));
  while (points.size() > L) {
    std::size_t n = points.size();
    std::size_t kept = 0;
    // `kept` never runs ahead of `i`, so no point is overwritten before it is read.
    for (std::size_t i = 0; i < n; i += 2) points[kept++] = points[i];
    if ((n - 1) % 2 == 1) points[kept++] = points[n - 1];
    points.resize(kept);
  }
}

bool BrushStroke::appendPoint(MaskPoint p, std::optional<float> spacing, std::int64_t limit) {
  auto quantise = [](float v) {
    v = std::min(std::max(v, 0.0f), 1.0f);
    // Infinities are already 0 or 1 here; only NaN passes through the min and max, and it becomes
    // 0.
    if (!std::isfinite(v)) v = 0;
    return static_cast<float>(std::round(static_cast<double>(v) * 100000.0) / 100000.0);
  };
  // Rounding comes before the distance test, so spacing is measured between points as they are
  // stored.
  p = {quantise(p.x), quantise(p.y)};
  float s = spacing ? *spacing : std::max(radius * 0.25f, 0.0005f);
  if (!points.empty()) {
    const MaskPoint& last = points.back();
    // A point at exactly the spacing is accepted. With a spacing of 0 even a repeated point is
    // added.
    if (std::hypot(p.x - last.x, p.y - last.y) < s) return false;
  }
  points.push_back(p);
  // Uses the same floor of 2 as `decimate`. Thinning keeps the point just added, so the next
  // spacing test still measures from it.
  if (static_cast<std::int64_t>(points.size()) > std::max<std::int64_t>(limit, 2)) decimate(limit);
  return true;
}

void BrushStroke::hashInto(Hasher& h) const {
  // The count goes in first so that strokes of different lengths stay distinct when hashed one
  // after another.
  h.add(static_cast<std::uint64_t>(points.size()));
  for (const MaskPoint& p : points) p.hashInto(h);
  h.add(radius); h.add(feather); h.add(flow); h.add(erase);
}

void BrushStroke::writeJSON(JsonWriter& w) const {
  w.beginObject();
  if (erase) { w.key("erase"); w.boolean(true); }
  w.key("feather"); w.number(feather);
  w.key("flow"); w.number(flow);
  w.key("points");
  w.beginArray();
  for (const MaskPoint& p : points) { w.number(p.x); w.number(p.y); }
  w.endArray();
  w.key("radius"); w.number(radius);
  w.endObject();
}

BrushStroke BrushStroke::fromJSON(const JsonValue& j) {
  requireObject(j, "stroke");
  BrushStroke s;
  if (const JsonValue* list = optionalArray(j, "points")) {
    s.points.reserve(list->size() / 2);
    // An odd last value is dropped, but must still be a number.
    std::optional<float> x;
    // Pairs up the flat list: `x` holds a value until its y arrives, so 0.1, 0.2, 0.3 gives one
    // point (0.1, 0.2).
    for (const JsonValue& v : *list) {
      float f = floatValue(v, "points");
      if (x) {
        s.points.push_back({*x, f});
        x.reset();
      } else {
        x = f;
      }
    }
  }
  // These fallbacks repeat the member defaults in the header, and the two must change together.
  s.radius = readFloat(j, "radius", 0.05f);
  s.feather = readFloat(j, "feather", 0.5f);
  s.flow = readFloat(j, "flow", 1);
  s.erase = readBool(j, "erase", false);
  return s;
}

const char* toString(AIMaskKind kind) { return kKindNames[static_cast<int>(kind)]; }

std::optional<AIMaskKind> aiMaskKindFromString(std::string_view text) {
  for (AIMaskKind k : allAIMaskKinds) {
    if (text == toString(k)) return k;
  }
  return std::nullopt;
}

const char* title(AIMaskKind kind) {
  switch (kind) {
    case AIMaskKind::subject: return "Subject";
    case AIMaskKind::background: return "Background";
    case AIMaskKind::people: return "People";
    case AIMaskKind::sky: return "Sky (estimated)";
  }
  return "Subject";
}

AIMaskKind sourceKind(AIMaskKind kind) {
  // Only background is redirected, because its selection is derived from the subject bitmap.
  return kind == AIMaskKind::background ? AIMaskKind::subject : kind;
}

// Prefix "img42" with background gives "img42-subject-v1", the same key as for subject.
std::string blobKey(std::string_view prefix, AIMaskKind kind) {
  std::string key(prefix);
  key += '-';
  key += toString(sourceKind(kind));
  key += "-v1";
  return key;
}

bool LocalShape::isEmpty() const {
  if (const auto* ai = as<AIShape>()) return ai->blob.empty();
  if (const auto* brush = as<BrushShape>()) {
    // An empty stroke list satisfies `none_of` and so counts as empty. Stroke order is ignored: a
    // painted stroke counts even if a later one erases it.
    return std::none_of(brush->strokes.begin(), brush->strokes.end(), [](const BrushStroke& s) {
      return !s.points.empty() && !s.erase && s.flow > 0;
    });
  }
  return false;
}

LocalShape LocalShape::clamped() const {
  if (const auto* g = as<LinearGradient>()) {
    return LinearGradient{limitPoint(g->start, -0.5f, 1.5f, -0.5f), limitPoint(g->end, -0.5f, 1.5f, -0.5f),
                          limit(g->feather, 0, 1, 0)};
  }
  if (const auto* g = as<RadialGradient>()) {
    // Centres may lie up to half a frame outside the picture. The angle has no range limit; only a
    // non-finite one is replaced, by 0.
    return RadialGradient{limitPoint(g->center, -0.5f, 1.5f, -0.5f),
                          limit(g->radiusX, 0.0005f, 2, 0.0005f),
                          limit(g->radiusY, 0.0005f, 2, 0.0005f),
                          std::isfinite(g->angle) ? g->angle : 0.0f,
                          limit(g->feather, 0, 1, 0),
                          g->invert};
  }
  if (const auto* b = as<BrushShape>()) {
    BrushShape out;
    out.strokes.reserve(b->strokes.size());
    for (const BrushStroke& s : b->strokes) out.strokes.push_back(s.clamped());
    return out;
  }
  // Relies on AIShape being the one case left. A further variant case needs its own branch above,
  // or this dereferences null.
  const auto& ai = *as<AIShape>();
  // A non-finite `expand` falls back to 0, the middle of its range, not to the lower bound.
  return AIShape{ai.kind, ai.blob, ai.invert, limit(ai.feather, 0, 1, 0), limit(ai.expand, -1, 1, 0)};
}

void LocalShape::hashInto(Hasher& h) const {
  // The case index keeps shapes of different types apart. Reordering the variant changes the
  // hashes.
  h.add(static_cast<std::uint64_t>(value.index()));
  if (const auto* g = as<LinearGradient>()) {
    g->start.hashInto(h); g->end.hashInto(h); h.add(g->feather);
  } else if (const auto* g = as<RadialGradient>()) {
    g->center.hashInto(h);
    h.add(g->radiusX); h.add(g->radiusY); h.add(g->angle); h.add(g->feather); h.add(g->invert);
  } else if (const auto* b = as<BrushShape>()) {
    h.add(static_cast<std::uint64_t>(b->strokes.size()));
    for (const BrushStroke& s : b->strokes) s.hashInto(h);
  } else if (const auto* ai = as<AIShape>()) {
    h.add(toString(ai->kind)); h.add(ai->blob); h.add(ai->invert); h.add(ai->feather); h.add(ai->expand);
  }
}

void LocalShape::writeJSON(JsonWriter& w) const {
  w.beginObject();
  if (const auto* g = as<LinearGradient>()) {
    w.key("end"); g->end.writeJSON(w);
    // Written even at its default, unlike the AI feather below, whose absence reads back as 0.
    w.key("feather"); w.number(g->feather);
    w.key("start"); g->start.writeJSON(w);
    w.key("type"); w.string("linearGradient");
  } else if (const auto* g = as<RadialGradient>()) {
    w.key("angle"); w.number(g->angle);
    w.key("center"); g->center.writeJSON(w);
    w.key("feather"); w.number(g->feather);
    if (g->invert) { w.key("invert"); w.boolean(true); }
    w.key("radiusX"); w.number(g->radiusX);
    w.key("radiusY"); w.number(g->radiusY);
    w.key("type"); w.string("radialGradient");
  } else if (const auto* b = as<BrushShape>()) {
    w.key("strokes");
    w.beginArray();
    for (const BrushStroke& s : b->strokes) s.writeJSON(w);
    w.endArray();
    w.key("type"); w.string("brush");
  } else if (const auto* ai = as<AIShape>()) {
    w.key("blob"); w.string(ai->blob);
    if (ai->expand != 0) { w.key("expand"); w.number(ai->expand); }
    if (ai->feather != 0) { w.key("feather"); w.number(ai->feather); }
    if (ai->invert) { w.key("invert"); w.boolean(true); }
    w.key("kind"); w.string(toString(ai->kind));
    w.key("type"); w.string("ai");
  }
  w.endObject();
}

LocalShape LocalShape::fromJSON(const JsonValue& j) {
  requireObject(j, "shape");
  std::string type = readString(j, "type", "brush");
  if (type == "linearGradient") {
    // A default-constructed gradient supplies the fallback for each absent member, so the defaults
    // live only in the header.
    LinearGradient d;
    return LinearGradient{MaskPoint::fromMember(j, "start", d.start), MaskPoint::fromMember(j, "end", d.end),
                          readFloat(j, "feather", d.feather)};
  }
  if (type == "radialGradient") {
    RadialGradient d;
    return RadialGradient{MaskPoint::fromMember(j, "center", d.center), readFloat(j, "radiusX", d.radiusX),
                          readFloat(j, "radiusY", d.radiusY), readFloat(j, "angle", d.angle),
                          readFloat(j, "feather", d.feather), readBool(j, "invert", false)};
  }
  if (type == "ai") {
    AIShape s;
    // An unknown kind reads as subject instead of failing.
    s.kind = aiMaskKindFromString(readString(j, "kind", "subject")).value_or(AIMaskKind::subject);
    s.blob = readString(j, "blob", "");
    s.invert = readBool(j, "invert", false);
    s.feather = readFloat(j, "feather", 0);
    s.expand = readFloat(j, "expand", 0);
    return s;
  }
  // Reached for "brush" and for any unrecognised type, which therefore gives an empty brush when
  // it has no strokes.
  BrushShape b;
  if (const JsonValue* list = optionalArray(j, "strokes")) {
    b.strokes.reserve(list->size());
    std::size_t i = 0;
    for (const JsonValue& element : *list) {
      try {
        b.strokes.push_back(BrushStroke::fromJSON(element));
      } catch (const JsonError& e) {
        // The index names the damaged stroke: a failure in the third is reported under
        // "strokes[2]".
        rethrowWithPrefix(e, "strokes[" + std::to_string(i) + "]");
      }
      ++i;
    }
  }
  return b;
}

}  // namespace zelto
