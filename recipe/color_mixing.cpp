/*
 * Converts the colour settings to and from JSON and feeds them to a hasher. Band values are stored
 * in enum order but written in ascending order of their key text, so two tables link the orders.
 * The mixers leave neutral bands out when writing, and reading starts from a default object, which
 * restores them. Read errors inside a nested object are rethrown with the enclosing key as prefix.
 */
#include "recipe/color_mixing.h"

#include <algorithm>

namespace zelto {

using namespace recipe_json;

namespace {

// Entry i is the text of the band with enum value i. A change in the enum's order has to be made
// here too, or bands would be saved and loaded under the wrong names.
constexpr std::array<const char*, 8> kBandNames = {"red",  "orange", "yellow", "green",
                                                   "aqua", "blue",   "purple", "magenta"};

// The bands in ascending order of their text, the order keys are written in.
constexpr std::array<ColorBand, 8> kBandsByName = {
    ColorBand::aqua,   ColorBand::blue,   ColorBand::green, ColorBand::magenta,
    ColorBand::orange, ColorBand::purple, ColorBand::red,   ColorBand::yellow};

// Parameters come in field order, but luminance is written before saturation to keep the keys
// sorted.
void writeWheel(JsonWriter& w, float hue, float saturation, float luminance) {
  w.beginObject();
  w.key("hue"); w.number(hue);
  w.key("luminance"); w.number(luminance);
  w.key("saturation"); w.number(saturation);
  w.endObject();
}

}  // namespace

const char* toString(ColorBand band) { return kBandNames[position(band)]; }

std::optional<ColorBand> colorBandFromString(std::string_view text) {
  for (ColorBand b : allColorBands) {
    if (text == kBandNames[position(b)]) return b;
  }
  return std::nullopt;
}

void HSLBand::hashInto(Hasher& h) const { h.add(hue); h.add(saturation); h.add(luminance); }
void HSLBand::writeJSON(JsonWriter& w) const { writeWheel(w, hue, saturation, luminance); }
HSLBand HSLBand::fromJSON(const JsonValue& j) {
  requireObject(j, "band");
  return {readFloat(j, "hue", 0), readFloat(j, "saturation", 0), readFloat(j, "luminance", 0)};
}

bool HSLMixer::isNeutral() const {
  return std::all_of(bands.begin(), bands.end(), [](const HSLBand& b) { return b.isNeutral(); });
}

// Bands go in without their names, so neutral ones are included: the place in the sequence is what
// tells which band a value belongs to.
void HSLMixer::hashInto(Hasher& h) const {
  for (const HSLBand& b : bands) b.hashInto(h);
}

void HSLMixer::writeJSON(JsonWriter& w) const {
  w.beginObject();
  // With only green changed, the object holds the single key "green"; with no band changed it is
  // empty.
  for (ColorBand b : kBandsByName) {
    if (band(b).isNeutral()) continue;
    w.key(toString(b));
    band(b).writeJSON(w);
  }
  w.endObject();
}

HSLMixer HSLMixer::fromJSON(const JsonValue& j) {
  requireObject(j, "hsl");
  HSLMixer m;
  for (const JsonValue& member : j) {
    HSLBand value;
    try {
      // The value is parsed before its key is looked up, so a malformed band is reported even
      // under an unknown key.
      value = HSLBand::fromJSON(member);
    } catch (const JsonError& e) {
      rethrowWithPrefix(e, member.key());
    }
    if (auto b = colorBandFromString(member.key())) m.bands[position(*b)] = value;
  }
  return m;
}

void GradingWheel::hashInto(Hasher& h) const { h.add(hue); h.add(saturation); h.add(luminance); }
void GradingWheel::writeJSON(JsonWriter& w) const { writeWheel(w, hue, saturation, luminance); }
GradingWheel GradingWheel::fromJSON(const JsonValue& j) {
  requireObject(j, "wheel");
  return {readFloat(j, "hue", 0), readFloat(j, "saturation", 0), readFloat(j, "luminance", 0)};
}

void ColorGrading::hashInto(Hasher& h) const {
  shadows.hashInto(h); midtones.hashInto(h); highlights.hashInto(h);
  h.add(blend); h.add(balance);
}

// Unlike the mixer, this writes all three wheels even when they are zero.
void ColorGrading::writeJSON(JsonWriter& w) const {
  w.beginObject();
  w.key("balance"); w.number(balance);
  w.key("blend"); w.number(blend);
  w.key("highlights"); highlights.writeJSON(w);
  w.key("midtones"); midtones.writeJSON(w);
  w.key("shadows"); shadows.writeJSON(w);
  w.endObject();
}

ColorGrading ColorGrading::fromJSON(const JsonValue& j) {
  requireObject(j, "grading");
  ColorGrading g;
  // `names` and `wheels` are parallel, so entry i of both must mean the same zone. A zone without
  // an object keeps the zeros of a default wheel.
  constexpr std::string_view names[] = {"shadows", "midtones", "highlights"};
  GradingWheel* wheels[] = {&g.shadows, &g.midtones, &g.highlights};
  for (int i = 0; i < 3; ++i) {
    try {
      if (const JsonValue* o = optionalObject(j, names[i])) *wheels[i] = GradingWheel::fromJSON(*o);
    } catch (const JsonError& e) {
      rethrowWithPrefix(e, names[i]);
    }
  }
  // These fallbacks repeat the field defaults in the header; if they differed, an empty object
  // would no longer read as a default ColorGrading.
  g.blend = readFloat(j, "blend", 50);
  g.balance = readFloat(j, "balance", 0);
  return g;
}

// The switch is hashed along with the weights, so turning the mixer off changes the input even
// when the weights stay.
void BWMixer::hashInto(Hasher& h) const {
  h.add(enabled);
  for (float v : weights) h.add(v);
}

void BWMixer::writeJSON(JsonWriter& w) const {
  w.beginObject();
  w.key("enabled"); w.boolean(enabled);
  // The test ignores `enabled`: weights set on a mixer that is switched off are still written and
  // come back when it is read.
  if (std::any_of(weights.begin(), weights.end(), [](float v) { return v != 0; })) {
    w.key("weights");
    w.beginObject();
    for (ColorBand b : kBandsByName) {
      if (weight(b) == 0) continue;
      w.key(toString(b));
      w.number(weight(b));
    }
    w.endObject();
  }
  w.endObject();
}

BWMixer BWMixer::fromJSON(const JsonValue& j) {
  requireObject(j, "bw");
  BWMixer m;
  m.enabled = readBool(j, "enabled", false);
  if (const JsonValue* o = optionalObject(j, "weights")) {
    for (const JsonValue& member : *o) {
      float v = 0;
      try {
        // An error here can carry both levels, the band's key passed to floatValue and the
        // "weights" prefix added by the catch.
        v = floatValue(member, member.key());
      } catch (const JsonError& e) {
        rethrowWithPrefix(e, "weights");
      }
      // Text that names no band is dropped, but only after its value has been read as a number.
      if (auto b = colorBandFromString(member.key())) m.weights[position(*b)] = v;
    }
  }
  return m;
}

}  // namespace zelto
