/*
 * Limits, hashes, stores and evaluates one mask layer of a recipe. Coverages of the base shape and
 * its components are combined in order, then inverted and multiplied by the range weight, except
 * in range layers with components, where the range weight takes the place of the base shape.
 * `clamped` is the step that brings values into range; reading from JSON leaves them as found. The
 * thirteen settings are handled by position through one shared field table, which clamping,
 * hashing, writing and reading all loop over.
 */
#include "recipe/local_adjustment.h"

#include <algorithm>
#include <cmath>

namespace zelto {

using namespace recipe_json;

namespace {


// Gives access to a setting by position, so loops need not name each field. `i` must be below 13
// and is not checked; the pointer is valid as long as `s` is. Exposure has to stay first, since
// `clamped` gives position 0 its own bound.
float* settingsFields(LocalSettings& s, std::size_t i) {
  float* fields[] = {&s.exposure, &s.contrast,   &s.highlights,  &s.shadows, &s.whites,
                     &s.blacks,   &s.saturation, &s.vibrance,    &s.temperature, &s.tint,
                     &s.clarity,  &s.texture,    &s.dehaze};
  return fields[i];
}

// Same order as the pointers in `settingsFields`; a new setting needs an entry in both, in the
// sorted positions below and in the loop bounds of 13. The sorted list starts 5, 10, 1 because
// blacks, clarity and contrast come first by name.
constexpr std::string_view kSettingNames[] = {"exposure", "contrast",   "highlights",  "shadows", "whites",
                                         "blacks",   "saturation", "vibrance",    "temperature", "tint",
                                         "clarity",  "texture",    "dehaze"};
// Field positions in ascending order of their key.
constexpr std::size_t kSettingsByName[] = {5, 10, 1, 12, 0, 2, 6, 3, 8, 11, 9, 7, 4};

}  // namespace

// Exposure 7 becomes 5 and contrast -130 becomes -100, but an infinite value becomes 0 and not the
// nearest bound.
LocalSettings LocalSettings::clamped() const {
  LocalSettings out = *this;
  for (std::size_t i = 0; i < 13; ++i) {
    float bound = i == 0 ? 5.0f : 100.0f;
    float* f = settingsFields(out, i);
    *f = limit(*f, -bound, bound, 0);
  }
  return out;
}

void LocalSettings::hashInto(Hasher& h) const {
  // The copy is needed only because `settingsFields` takes a mutable reference.
  LocalSettings copy = *this;
  for (std::size_t i = 0; i < 13; ++i) h.add(*settingsFields(copy, i));
}

void LocalSettings::writeJSON(JsonWriter& w) const {
  LocalSettings copy = *this;
  w.beginObject();
  for (std::size_t i : kSettingsByName) {
    float v = *settingsFields(copy, i);
    // Zeros are left out and read back as 0. NaN is not equal to 0, so it gets as far as `number`,
    // which throws.
    if (v != 0) { w.key(kSettingNames[i]); w.number(v); }
  }
  w.endObject();
}

LocalSettings LocalSettings::fromJSON(const JsonValue& j) {
  requireObject(j, "settings");
  LocalSettings s;
  for (std::size_t i = 0; i < 13; ++i) *settingsFields(s, i) = readFloat(j, kSettingNames[i], 0);
  return s;
}

std::optional<float> RangeMask::pickHue(float r, float g, float b) {
  r = std::max(r, 0.0f); g = std::max(g, 0.0f); b = std::max(b, 0.0f);
  // Each row of weights sums to 1, and so a grey gives three equal roots. The two rows after them
  // sum to 0, which puts greys at A = B = 0, where no hue exists.
  float l = std::cbrt(0.41222146f * r + 0.53633255f * g + 0.051445995f * b);
  float m = std::cbrt(0.2119035f * r + 0.6806995f * g + 0.10739696f * b);
  float s = std::cbrt(0.08830246f * r + 0.28171884f * g + 0.6299787f * b);
  float A = 1.9779985f * l - 2.4285922f * m + 0.4505937f * s;
  float B = 0.025904037f * l + 0.78277177f * m - 0.80867577f * s;
  // The negated test also turns away NaN, which would pass a plain "less than" check.
  if (!(std::sqrt(A * A + B * B) >= 0.02f)) return std::nullopt;
  float h = std::atan2(B, A) * 180.0f / 3.1415925f;
  // `atan2` covers -180 to 180 degrees, so -90 becomes 270.
  return h < 0 ? h + 360 : h;
}

float RangeMask::pickLuma(float r, float g, float b) {
  // Limiting first keeps the power function away from negative input, and a non-finite sum counts
  // as black.
  float y = limit(0.2126f * r + 0.7152f * g + 0.0722f * b, 0, 1, 0);
  return y <= 0.0031308f ? 12.92f * y : 1.055f * std::pow(y, 1 / 2.4f) - 0.055f;
}

void RangeMask::hashInto(Hasher& h) const {
  h.add(luminance.has_value());
  if (luminance) { h.add(luminance->min); h.add(luminance->max); h.add(luminance->smoothness); }
  h.add(color.has_value());
  if (color) { h.add(color->hue); h.add(color->tolerance); h.add(color->smoothness); }
  h.add(invert);
}

void RangeMask::writeJSON(JsonWriter& w) const {
  w.beginObject();
  if (color) {
    w.key("color");
    w.beginObject();
    w.key("hue"); w.number(color->hue);
    w.key("smoothness"); w.number(color->smoothness);
    w.key("tolerance"); w.number(color->tolerance);
    w.endObject();
  }
  if (invert) { w.key("invert"); w.boolean(true); }
  if (luminance) {
    w.key("luminance");
    w.beginObject();
    w.key("max"); w.number(luminance->max);
    w.key("min"); w.number(luminance->min);
    w.key("smoothness"); w.number(luminance->smoothness);
    w.endObject();
  }
  w.endObject();
}

RangeMask RangeMask::fromJSON(const JsonValue& j) {
  requireObject(j, "range");
  RangeMask r;
  try {
    if (const JsonValue* l = optionalObject(j, "luminance")) {
      // A default-built range supplies the fallbacks, so a missing "max" takes the struct's own
      // default. Each range has its own try block so that the error path names the right one.
      LuminanceRange d;
      r.luminance = LuminanceRange{readFloat(*l, "min", d.min), readFloat(*l, "max", d.max),
                                   readFloat(*l, "smoothness", d.smoothness)};
    }
  } catch (const JsonError& e) {
    rethrowWithPrefix(e, "luminance");
  }
  try {
    if (const JsonValue* c = optionalObject(j, "color")) {
      ColorRange d;
      r.color = ColorRange{readFloat(*c, "hue", d.hue), readFloat(*c, "tolerance", d.tolerance),
                           readFloat(*c, "smoothness", d.smoothness)};
    }
  } catch (const JsonError& e) {
    rethrowWithPrefix(e, "color");
  }
  r.invert = readBool(j, "invert", false);
  return r;
}

LocalAdjustment LocalAdjustment::clamped() const {
  LocalAdjustment out = *this;
  out.opacity = limit(opacity, 0, 100, 100);
  out.settings = settings.clamped();
  out.shape = shape.clamped();
  out.components.clear();
  // Components past the maximum are dropped from the end, so the earlier ones keep their order and
  // meaning.
  std::size_t n = std::min(components.size(), MaskComponent::maxPerMask);
  for (std::size_t i = 0; i < n; ++i) out.components.push_back(components[i].clamped());
  if (out.range) {
    if (auto& l = out.range->luminance) {
      // `min` is limited first because `max` is then raised to it: min 0.7 with max 0.2 ends as
      // 0.7 for both, never as a reversed range.
      l->min = limit(l->min, 0, 1, 0);
      l->max = std::max(limit(l->max, 0, 1, 0), l->min);
      l->smoothness = limit(l->smoothness, 0, 1, 0);
    }
    if (auto& c = out.range->color) {
      // The inner `fmod` keeps the sign of its input, hence the added turn and the second `fmod`:
      // -30 becomes 330 and 725 becomes 5. Infinity is caught beforehand, as `fmod` would make NaN
      // of it.
      c->hue = std::isfinite(c->hue) ? std::fmod(std::fmod(c->hue, 360.0f) + 360.0f, 360.0f) : 0.0f;
      c->tolerance = limit(c->tolerance, 0, 180, 0);
      c->smoothness = limit(c->smoothness, 0, 1, 0);
    }
  }
  return out;
}

// Follows emptiness through the components without computing coverage. Adding stays empty only if
// both sides are, intersecting is empty if either is, and another operation leaves the state
// alone, since removing from a mask cannot fill it. An inverted component never counts as empty.
// The layer's own `invert` and range are not considered here.
bool LocalAdjustment::maskIsEmpty() const {
  bool e = shape.isEmpty();
  for (const MaskComponent& c : components) {
    bool h = !c.invert && c.shape.isEmpty();
    if (c.op == MaskOp::add) e = e && h;
    else if (c.op == MaskOp::intersect) e = e || h;
  }
  return e;
}

bool LocalAdjustment::isInert() const {
  if (!enabled || !(opacity > 0) || settings.isNeutral()) return true;
  // An inverted empty mask selects the whole photo, so emptiness matters only without `invert`.
  // This is also what keeps range-only layers from counting as inert.
  if (invert) return false;
  return maskIsEmpty();
}

float LocalAdjustment::combineCoverage(const std::vector<float>& coverages) const {
  if (coverages.empty()) return 0;
  float result = coverages[0];
  // Stops at the shorter of the two lists. A component's own invert applies before combining, so a
  // coverage of 0.25 enters as 0.75.
  for (std::size_t i = 0; i < components.size() && i + 1 < coverages.size(); ++i) {
    float c = coverages[i + 1];
    if (components[i].invert) c = 1 - c;
    result = combine(components[i].op, result, c);
  }
  return result;
}

bool LocalAdjustment::isRangeOnly() const {
  const auto* brush = shape.as<BrushShape>();
  return brush && brush->strokes.empty() && invert;
}

// Takes `coverages` by value because slot 0 may be overwritten. Example without components: base
// 0.2, inverted, range weight 0.5 gives (1 - 0.2) * 0.5 = 0.4.
float LocalAdjustment::selection(std::vector<float> coverages, float rangeWeight) const {
  const float r = range && range->invert ? 1 - rangeWeight : rangeWeight;
  if (coverages.empty()) coverages.push_back(0);
  if (combinesOverRange()) {
    // The range weight replaces the base coverage, and `invert` is not applied afterwards, since
    // in this kind of layer it only marks the layer as range-only.
    coverages[0] = r;
    return combineCoverage(coverages);
  }
  const float m = combineCoverage(coverages);
  return (invert ? 1 - m : m) * r;
}

std::uint64_t LocalAdjustment::maskFingerprint() const {
  JsonWriter w;
  try {
    shape.writeJSON(w);
  } catch (const JsonError&) {
    w.truncate(0);  // a non-finite value: the shape adds no bytes
  }
  std::uint64_t h = fnv1a64(w.text());
  // The byte 0xFF does not occur in UTF-8 text, so it separates the shape's JSON from what
  // follows.
  h = fnv1a64("\xff", h);
  if (!components.empty()) {
    // A writer of its own, so that a failed component discards the whole component list but leaves
    // the shape's bytes in the hash.
    JsonWriter c;
    try {
      c.beginArray();
      for (const MaskComponent& m : components) m.writeJSON(c);
      c.endArray();
    } catch (const JsonError&) {
      c.truncate(0);
    }
    h = fnv1a64(c.text(), h);
    h = fnv1a64("\xff", h);
  }
  if (combinesOverRange()) h = fnv1a64("\xfe", h);
  return h;
}

// Covers the id, name, opacity and settings too, so renaming a layer changes this hash but not
// `maskFingerprint`.
void LocalAdjustment::hashInto(Hasher& h) const {
  h.add(id); h.add(name); h.add(enabled);
  shape.hashInto(h);
  h.add(static_cast<std::uint64_t>(components.size()));
  for (const MaskComponent& c : components) c.hashInto(h);
  h.add(range.has_value());
  if (range) range->hashInto(h);
  h.add(invert); h.add(opacity);
  settings.hashInto(h);
}

void LocalAdjustment::writeJSON(JsonWriter& w) const {
  w.beginObject();
  if (!components.empty()) {
    w.key("components");
    w.beginArray();
    for (const MaskComponent& c : components) c.writeJSON(w);
    w.endArray();
  }
  if (!enabled) { w.key("enabled"); w.boolean(false); }
  w.key("id"); w.string(id);
  if (invert) { w.key("invert"); w.boolean(true); }
  if (!name.empty()) { w.key("name"); w.string(name); }
  if (opacity != 100) { w.key("opacity"); w.number(opacity); }
  if (range) { w.key("range"); range->writeJSON(w); }
  if (!settings.isNeutral()) { w.key("settings"); settings.writeJSON(w); }
  // An empty shape is left out, and `fromJSON` then keeps the default-built one; the two must stay
  // equal for a layer to survive a round trip.
  if (!(shape == LocalShape::empty())) { w.key("shape"); shape.writeJSON(w); }
  w.endObject();
}

LocalAdjustment LocalAdjustment::fromJSON(const JsonValue& j) {
  requireObject(j, "mask");
  LocalAdjustment a;
  a.id = identifier(j, "id");
  a.name = readString(j, "name", "");
  a.enabled = readBool(j, "enabled", true);
  try {
    if (const JsonValue* s = optionalObject(j, "shape")) a.shape = LocalShape::fromJSON(*s);
  } catch (const JsonError& e) {
    rethrowWithPrefix(e, "shape");
  }
  if (const JsonValue* list = optionalArray(j, "components")) {
    a.components.reserve(list->size());
    // Counts along for the error path only: a fault in the third entry is reported under
    // components[2].
    std::size_t i = 0;
    for (const JsonValue& element : *list) {
      try {
        a.components.push_back(MaskComponent::fromJSON(element));
      } catch (const JsonError& e) {
        rethrowWithPrefix(e, "components[" + std::to_string(i) + "]");
      }
      ++i;
    }
  }
  try {
    if (const JsonValue* r = optionalObject(j, "range")) a.range = RangeMask::fromJSON(*r);
  } catch (const JsonError& e) {
    rethrowWithPrefix(e, "range");
  }
  a.invert = readBool(j, "invert", false);
  a.opacity = readFloat(j, "opacity", 100);
  try {
    if (const JsonValue* s = optionalObject(j, "settings")) a.settings = LocalSettings::fromJSON(*s);
  } catch (const JsonError& e) {
    rethrowWithPrefix(e, "settings");
  }
  return a;
}

}  // namespace zelto
