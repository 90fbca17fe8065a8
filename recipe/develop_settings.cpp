/*
 * Turns the slider records into a hash and into JSON, and reads them back. Each writer puts its
 * keys in alphabetical order, and the colour and detail records leave out parts that are at their
 * defaults; their readers fill a missing key with that same default, so what is written and what
 * is assumed must change together. Errors in a nested record are passed on with the outer key
 * added.
 */
#include "recipe/develop_settings.h"

namespace zelto {

using namespace recipe_json;

namespace {

// The catch block has no return of its own, so rethrowWithPrefix must not return. The fallback is
// used when optionalObject yields no object.
template <class T>
T nested(const JsonValue& j, std::string_view key, T fallback) {
  const JsonValue* o = optionalObject(j, key);
  if (!o) return fallback;
  try {
    return T::fromJSON(*o);
  } catch (const JsonError& e) {
    rethrowWithPrefix(e, key);
  }
}

}  // namespace

const char* toString(WhiteBalance::Mode mode) {
  switch (mode) {
    case WhiteBalance::Mode::asShot: return "asShot";
    case WhiteBalance::Mode::auto_: return "auto";
    case WhiteBalance::Mode::custom: return "custom";
  }
  return "asShot";
}

// Must stay the inverse of toString, since text written with one is read with the other; matching
// is exact, so "Auto" gives no mode.
std::optional<WhiteBalance::Mode> whiteBalanceModeFromString(std::string_view text) {
  if (text == "asShot") return WhiteBalance::Mode::asShot;
  if (text == "auto") return WhiteBalance::Mode::auto_;
  if (text == "custom") return WhiteBalance::Mode::custom;
  return std::nullopt;
}

void WhiteBalance::hashInto(Hasher& h) const {
  // The mode is hashed by its text, so reordering the enum leaves hashes alone while renaming a
  // string changes them.
  h.add(toString(mode)); h.add(temperature); h.add(tint);
}

void WhiteBalance::writeJSON(JsonWriter& w) const {
  w.beginObject();
  w.key("mode"); w.string(toString(mode));
  w.key("temperature"); w.number(temperature);
  w.key("tint"); w.number(tint);
  w.endObject();
}

WhiteBalance WhiteBalance::fromJSON(const JsonValue& j) {
  requireObject(j, "wb");
  std::string text = requiredString(j, "mode");
  auto mode = whiteBalanceModeFromString(text);
  if (!mode) {
    throw JsonError(JsonError::Case::wrongType, "mode", "Unknown white balance mode \"" + text + "\"");
  }
  return {*mode, requiredFloat(j, "temperature"), requiredFloat(j, "tint")};
}

void ToneAdjustments::hashInto(Hasher& h) const {
  h.add(contrast); h.add(highlights); h.add(shadows); h.add(whites); h.add(blacks);
}

void ToneAdjustments::writeJSON(JsonWriter& w) const {
  w.beginObject();
  w.key("blacks"); w.number(blacks);
  w.key("contrast"); w.number(contrast);
  w.key("highlights"); w.number(highlights);
  w.key("shadows"); w.number(shadows);
  w.key("whites"); w.number(whites);
  w.endObject();
}

ToneAdjustments ToneAdjustments::fromJSON(const JsonValue& j) {
  requireObject(j, "tone");
  // Values are placed by position in declaration order, not in the order they are written; all are
  // floats, so a swapped pair would compile unnoticed.
  return {requiredFloat(j, "contrast"), requiredFloat(j, "highlights"), requiredFloat(j, "shadows"),
          requiredFloat(j, "whites"), requiredFloat(j, "blacks")};
}

void ColorAdjustments::hashInto(Hasher& h) const {
  h.add(vibrance); h.add(saturation);
  hsl.hashInto(h); grading.hashInto(h); bw.hashInto(h); skinTone.hashInto(h);
}

void ColorAdjustments::writeJSON(JsonWriter& w) const {
  w.beginObject();
  // Weights are kept even while the mixer is off, so switching it on again after a reload finds
  // them.
  if (bw.enabled || bw.weights != BWMixer{}.weights) { w.key("bw"); bw.writeJSON(w); }
  if (!(grading == ColorGrading{})) { w.key("grading"); grading.writeJSON(w); }
  if (!hsl.isNeutral()) { w.key("hsl"); hsl.writeJSON(w); }
  w.key("saturation"); w.number(saturation);
  if (!skinTone.isDefault()) { w.key("skinTone"); skinTone.writeJSON(w); }
  w.key("vibrance"); w.number(vibrance);
  w.endObject();
}

ColorAdjustments ColorAdjustments::fromJSON(const JsonValue& j) {
  requireObject(j, "color");
  ColorAdjustments c;
  c.vibrance = readFloat(j, "vibrance", 0);
  c.saturation = readFloat(j, "saturation", 0);
  c.hsl = nested(j, "hsl", HSLMixer{});
  c.grading = nested(j, "grading", ColorGrading{});
  c.bw = nested(j, "bw", BWMixer{});
  c.skinTone = nested(j, "skinTone", SkinTone{});
  return c;
}

void Detail::hashInto(Hasher& h) const {
  // This list is kept by hand: a field left out would let two records that differ in it hash
  // alike.
  for (float v : {sharpenAmount, sharpenRadius, lumaNoiseReduction, chromaNoiseReduction,
                  sharpenMasking, clarity, texture, dehaze, denoise}) {
    h.add(v);
  }
}

void Detail::writeJSON(JsonWriter& w) const {
  auto sparse = [&w](const char* key, float v) {
    // A skipped 0 reads back as 0 through the fallback in fromJSON.
    if (v != 0) { w.key(key); w.number(v); }
  };
  w.beginObject();
  w.key("chromaNoiseReduction"); w.number(chromaNoiseReduction);
  sparse("clarity", clarity);
  sparse("dehaze", dehaze);
  sparse("denoise", denoise);
  w.key("lumaNoiseReduction"); w.number(lumaNoiseReduction);
  w.key("sharpenAmount"); w.number(sharpenAmount);
  sparse("sharpenMasking", sharpenMasking);
  w.key("sharpenRadius"); w.number(sharpenRadius);
  sparse("texture", texture);
  w.endObject();
}

Detail Detail::fromJSON(const JsonValue& j) {
  requireObject(j, "detail");
  Detail d;
  d.sharpenAmount = readFloat(j, "sharpenAmount", 0);
  // The fallback is 1 to match the field's default; 0 would change the radius of a record without
  // the key.
  d.sharpenRadius = readFloat(j, "sharpenRadius", 1);
  d.lumaNoiseReduction = readFloat(j, "lumaNoiseReduction", 0);
  d.chromaNoiseReduction = readFloat(j, "chromaNoiseReduction", 0);
  d.sharpenMasking = readFloat(j, "sharpenMasking", 0);
  d.clarity = readFloat(j, "clarity", 0);
  d.texture = readFloat(j, "texture", 0);
  d.dehaze = readFloat(j, "dehaze", 0);
  d.denoise = readFloat(j, "denoise", 0);
  return d;
}

}  // namespace zelto
