/*
 * Writes a heal or clone spot as JSON, reads it back, hashes it and limits its values. `writeJSON`
 * leaves out some members that hold their default and `fromJSON` fills them in from a default
 * `HealSpot`, so both must agree on those defaults. Hashing and writing take the stored values as
 * they are; limiting happens in `clamped()`, which works on a copy.
 */
#include "recipe/heal_spot.h"

#include <algorithm>
#include <cmath>

#include "platform/core/uuid.h"

namespace zelto {

using namespace recipe_json;

namespace {
// Spot values fall back to the low end of their range when damaged.
float limitOrLow(float v, float lo, float hi) { return recipe_json::limit(v, lo, hi, lo); }
}  // namespace

const char* toString(SpotMode mode) { return mode == SpotMode::clone ? "clone" : "heal"; }

std::optional<SpotMode> spotModeFromString(std::string_view text) {
  if (text == "heal") return SpotMode::heal;
  if (text == "clone") return SpotMode::clone;
  return std::nullopt;
}

HealSpot HealSpot::clamped() const {
  HealSpot s = *this;
  s.center = {limitOrLow(center.x, 0, 1), limitOrLow(center.y, 0, 1)};
  s.source = {limitOrLow(source.x, 0, 1), limitOrLow(source.y, 0, 1)};
  s.radius = limitOrLow(radius, 0.001f, 0.25f);
  s.feather = limitOrLow(feather, 0, 1);
  // A damaged opacity becomes 0, so `isInactive()` is then true for the copy.
  s.opacity = limitOrLow(opacity, 0, 100);
  return s;
}

void HealSpot::hashInto(Hasher& h) const {
  h.add(id); h.add(toString(mode));
  center.hashInto(h); source.hashInto(h);
  h.add(radius); h.add(feather); h.add(opacity); h.add(enabled);
}

void HealSpot::writeJSON(JsonWriter& w) const {
  w.beginObject();
  w.key("center"); center.writeJSON(w);
  if (!enabled) { w.key("enabled"); w.boolean(false); }
  // Changing the default in `HealSpot` would change the meaning of stored spots that lack this
  // key.
  if (feather != 0.4f) { w.key("feather"); w.number(feather); }
  w.key("id"); w.string(id);
  if (mode == SpotMode::clone) { w.key("mode"); w.string("clone"); }
  if (opacity != 100) { w.key("opacity"); w.number(opacity); }
  w.key("radius"); w.number(radius);
  w.key("source"); source.writeJSON(w);
  w.endObject();
}

HealSpot HealSpot::fromJSON(const JsonValue& j) {
  requireObject(j, "spot");
  HealSpot s;
  auto it = j.find("id");
  // Two reads of one text without an id give spots that compare unequal.
  s.id = it && !it->isNull() ? identifier(j, "id") : newUUIDString();
  // An unknown word such as "blur" reads as heal, where `spotModeFromString` gives none.
  s.mode = readString(j, "mode", "heal") == "clone" ? SpotMode::clone : SpotMode::heal;
  s.center = MaskPoint::fromMember(j, "center", s.center);
  s.source = MaskPoint::fromMember(j, "source", s.source);
  s.radius = readFloat(j, "radius", s.radius);
  s.feather = readFloat(j, "feather", s.feather);
  s.opacity = readFloat(j, "opacity", s.opacity);
  s.enabled = readBool(j, "enabled", true);
  return s;
}

}  // namespace zelto
