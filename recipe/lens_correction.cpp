/*
 * Evaluates radial lens models, turns percent amounts into strengths, and moves a recipe's lens
 * section into hashes and to and from JSON. A LensCorrection may own a LensProfile, which may own
 * one model each for distortion, vignetting and colour fringes; hashing, writing and reading all
 * descend through that chain. The name tables tie it together: the same strings are written,
 * hashed and matched on reading. Reading checks shape and names but not numeric ranges, so amounts
 * are limited only when a strength is asked for.
 */
#include "recipe/lens_correction.h"

#include <algorithm>

namespace zelto {

using namespace recipe_json;

namespace {

// Finds the text in `names` and casts its index to the enum: "ptlens" sits at index 2 of
// `kDistortionNames` and becomes `Model::ptlens`. The match is exact and case-sensitive, and text
// outside the table throws instead of falling back to a default.
template <class E, std::size_t N>
E enumFromJSON(const JsonValue& j, const char* key, const char* const (&names)[N]) {
  std::string text = requiredString(j, key);
  for (std::size_t i = 0; i < N; ++i) {
    if (text == names[i]) return static_cast<E>(i);
  }
  throw JsonError(JsonError::Case::wrongType, key, "Unknown " + std::string(key) + " \"" + text + "\"");
}

void writeFloats(JsonWriter& w, const std::vector<float>& values) {
  w.beginArray();
  for (float v : values) w.number(v);
  w.endArray();
}

// An empty or short list is accepted here, since the evaluators treat missing coefficients as no
// correction. One list entry that is not a usable number fails the whole list.
std::vector<float> readFloats(const JsonValue& j, const char* key) {
  const JsonValue& list = required(j, key);
  if (!list.isArray()) {
    throw JsonError(JsonError::Case::wrongType, key, std::string("The value of \"") + key + "\" is not a list");
  }
  std::vector<float> out;
  out.reserve(list.size());
  for (const JsonValue& v : list) out.push_back(floatValue(v, key));
  return out;
}

// The count goes in first so that neighbouring lists cannot trade values: red {1, 2} with blue {3}
// hashes differently from red {1} with blue {2, 3}.
void hashFloats(Hasher& h, const std::vector<float>& v) {
  h.add(static_cast<std::uint64_t>(v.size()));
  for (float f : v) h.add(f);
}

// Absent means no record; a present but malformed record is an error, rethrown with `key` in front
// so the message names the full path. The catch block has no return, so it relies on
// `rethrowWithPrefix` never coming back.
template <class T>
std::optional<T> optionalRecord(const JsonValue& j, const char* key) {
  const JsonValue* o = optionalObject(j, key);
  if (!o) return std::nullopt;
  try {
    return T::fromJSON(*o);
  } catch (const JsonError& e) {
    rethrowWithPrefix(e, key);
  }
}

// Written as `!(amount > 0)` so that NaN gives 0 as well. Amounts above 100 count as 100: 40 gives
// 0.4 and 150 gives 1.
float strength(bool enabled, bool hasProfile, bool hasModel, float amount) {
  if (!enabled || !hasProfile || !hasModel || !(amount > 0)) return 0;
  return std::min(amount, 100.0f) / 100;
}

// Each table lists its names in the order of the enumerators, because `toString` indexes by enum
// value and `enumFromJSON` casts the index back. The strings are also stored and hashed, so
// renaming one changes hashes and makes stored recipes unreadable.
constexpr const char* kDistortionNames[] = {"poly3", "poly5", "ptlens", "dngWarp"};
constexpr const char* kVignettingNames[] = {"pa", "dngRadial"};
constexpr const char* kTCANames[] = {"linear", "poly3"};
constexpr const char* kSourceNames[] = {"lensfun", "dng", "manual"};

}  // namespace

const char* toString(LensDistortion::Model m) { return kDistortionNames[static_cast<int>(m)]; }
const char* toString(LensVignetting::Model m) { return kVignettingNames[static_cast<int>(m)]; }
const char* toString(LensTCA::Model m) { return kTCANames[static_cast<int>(m)]; }
const char* toString(LensProfile::Source s) { return kSourceNames[static_cast<int>(s)]; }

float LensDistortion::ratio(float r) const {
  const float r2 = r * r;
  const std::size_t n = k.size();
  switch (model) {
    case Model::poly3:
      // The constant term makes the factor exactly 1 at r = 1, so the corners stay in place: k0 =
      // 0.1 gives 0.925 at r = 0.5.
      return n < 1 ? 1.0f : 1 - k[0] + k[0] * r2;
    case Model::poly5:
      // Here the centre is the fixed point instead: the factor is 1 at r = 0, and the corners move
      // by k0 + k1.
      return n < 2 ? 1.0f : 1 + k[0] * r2 + k[1] * r2 * r2;
    case Model::ptlens:
      // Subtracting all three coefficients from 1 again pins the factor to 1 at r = 1.
      return n < 3 ? 1.0f : k[0] * r2 * r + k[1] * r2 + k[2] * r + 1 - k[0] - k[1] - k[2];
    case Model::dngWarp:
      // No radius is pinned, since k0 is the factor at the centre: {1, 0, 0, 0} is the identity,
      // while four zeros would give 0.
      return n < 4 ? 1.0f : k[0] + k[1] * r2 + k[2] * r2 * r2 + k[3] * r2 * r2 * r2;
  }
  return 1;
}

float LensVignetting::gain(float r) const {
  const float r2 = r * r, r4 = r2 * r2;
  switch (model) {
    case Model::pa:
      if (k.size() < 3) return 1;
      // The polynomial describes the falloff, so the gain is its reciprocal: k = {-0.5, 0, 0}
      // leaves half the light at r = 1 and yields a gain of 2. The floor of 0.05 prevents division
      // by zero and a negative gain.
      return 1 / std::max(1 + k[0] * r2 + k[1] * r4 + k[2] * r4 * r2, 0.05f);
    case Model::dngRadial:
      if (k.size() < 5) return 1;
      // Here the polynomial is the gain itself, with terms up to r^10, so there is no reciprocal:
      // k0 = 0.5 alone gives 1.5 at r = 1.
      return std::max(1 + k[0] * r2 + k[1] * r4 + k[2] * r4 * r2 + k[3] * r4 * r4 + k[4] * r4 * r4 * r2,
                      0.05f);
  }
  return 1;
}

// The number of coefficients alone picks the form; the stored `model` is not consulted. With two,
// the second is ignored: {1.001, 0.5} gives 1.001 at every radius.
float LensTCA::scale(const std::vector<float>& c, float r) {
  if (c.empty()) return 1;
  if (c.size() < 3) return c[0];
  return c[0] + c[1] * r + c[2] * r * r;
}

// The model enters by name rather than by enum number, so the hash does not depend on the
// numbering of the enumerators.
void LensDistortion::hashInto(Hasher& h) const { h.add(toString(model)); hashFloats(h, k); }
void LensDistortion::writeJSON(JsonWriter& w) const {
  w.beginObject();
  w.key("k"); writeFloats(w, k);
  w.key("model"); w.string(toString(model));
  w.endObject();
}
LensDistortion LensDistortion::fromJSON(const JsonValue& j) {
  requireObject(j, "distortion");
  // The braces fill the fields in declaration order and are evaluated left to right, so a bad
  // model is reported before a bad list.
  return {enumFromJSON<Model>(j, "model", kDistortionNames), readFloats(j, "k")};
}

void LensVignetting::hashInto(Hasher& h) const { h.add(toString(model)); hashFloats(h, k); }
void LensVignetting::writeJSON(JsonWriter& w) const {
  w.beginObject();
  w.key("k"); writeFloats(w, k);
  w.key("model"); w.string(toString(model));
  w.endObject();
}
LensVignetting LensVignetting::fromJSON(const JsonValue& j) {
  requireObject(j, "vignetting");
  return {enumFromJSON<Model>(j, "model", kVignettingNames), readFloats(j, "k")};
}

void LensTCA::hashInto(Hasher& h) const {
  h.add(toString(model)); hashFloats(h, red); hashFloats(h, blue);
}
void LensTCA::writeJSON(JsonWriter& w) const {
  w.beginObject();
  // Keys go out in byte order, not in field order, so blue precedes red here while hashing takes
  // red first.
  w.key("blue"); writeFloats(w, blue);
  w.key("model"); w.string(toString(model));
  w.key("red"); writeFloats(w, red);
  w.endObject();
}
LensTCA LensTCA::fromJSON(const JsonValue& j) {
  requireObject(j, "tca");
  return {enumFromJSON<Model>(j, "model", kTCANames), readFloats(j, "red"), readFloats(j, "blue")};
}

void LensProfile::hashInto(Hasher& h) const {
  h.add(toString(source)); h.add(lensMake); h.add(lensModel);
  h.add(calibrationCropFactor); h.add(radiusScale); h.add(focalLength); h.add(aperture); h.add(distance);
  // A presence flag precedes each optional model, which keeps an absent model distinct from a
  // present one. The order of all these adds is part of the hash value.
  h.add(distortion.has_value()); if (distortion) distortion->hashInto(h);
  h.add(vignetting.has_value()); if (vignetting) vignetting->hashInto(h);
  h.add(tca.has_value()); if (tca) tca->hashInto(h);
}

void LensProfile::writeJSON(JsonWriter& w) const {
  w.beginObject();
  w.key("aperture"); w.number(aperture);
  w.key("calibrationCropFactor"); w.number(calibrationCropFactor);
  w.key("distance"); w.number(distance);
  if (distortion) { w.key("distortion"); distortion->writeJSON(w); }
  w.key("focalLength"); w.number(focalLength);
  w.key("lensMake"); w.string(lensMake);
  w.key("lensModel"); w.string(lensModel);
  w.key("radiusScale"); w.number(radiusScale);
  w.key("source"); w.string(toString(source));
  if (tca) { w.key("tca"); tca->writeJSON(w); }
  if (vignetting) { w.key("vignetting"); vignetting->writeJSON(w); }
  w.endObject();
}

LensProfile LensProfile::fromJSON(const JsonValue& j) {
  requireObject(j, "profile");
  LensProfile p;
  // `enumFromJSON` insists on a string, so absent and null are sorted out first and keep the
  // default source. An unknown name still throws.
  if (auto it = j.find("source"); it && !it->isNull()) {
    p.source = enumFromJSON<Source>(j, "source", kSourceNames);
  }
  p.lensMake = readString(j, "lensMake", "");
  p.lensModel = readString(j, "lensModel", "");
  p.calibrationCropFactor = readFloat(j, "calibrationCropFactor", 1);
  p.radiusScale = readFloat(j, "radiusScale", 1);
  p.focalLength = readFloat(j, "focalLength", 0);
  p.aperture = readFloat(j, "aperture", 0);
  p.distance = readFloat(j, "distance", 0);
  p.distortion = optionalRecord<LensDistortion>(j, "distortion");
  p.vignetting = optionalRecord<LensVignetting>(j, "vignetting");
  p.tca = optionalRecord<LensTCA>(j, "tca");
  return p;
}

float LensCorrection::distortionStrength() const {
  return strength(enabled, profile.has_value(), profile && profile->distortion, distortion);
}
float LensCorrection::vignettingStrength() const {
  return strength(enabled, profile.has_value(), profile && profile->vignetting, vignetting);
}
float LensCorrection::chromaticAberrationStrength() const {
  return strength(enabled, profile.has_value(), profile && profile->tca, chromaticAberration);
}
bool LensCorrection::isActive() const {
  return enabled && profile &&
         (distortionStrength() > 0 || vignettingStrength() > 0 || chromaticAberrationStrength() > 0);
}

// The amounts are hashed as stored, not as strengths, so 100 and 150 hash differently although
// both apply in full. A disabled section still hashes its profile.
void LensCorrection::hashInto(Hasher& h) const {
  h.add(enabled);
  h.add(profile.has_value());
  if (profile) profile->hashInto(h);
  h.add(distortion); h.add(vignetting); h.add(chromaticAberration);
}

void LensCorrection::writeJSON(JsonWriter& w) const {
  w.beginObject();
  // An amount is left out at 100, which must stay the fallback in `fromJSON`; changing just one of
  // them would alter what stored recipes mean. NaN differs from 100, so it reaches the writer and
  // throws.
  if (chromaticAberration != 100) { w.key("chromaticAberration"); w.number(chromaticAberration); }
  if (distortion != 100) { w.key("distortion"); w.number(distortion); }
  w.key("enabled"); w.boolean(enabled);
  if (profile) { w.key("profile"); profile->writeJSON(w); }
  if (vignetting != 100) { w.key("vignetting"); w.number(vignetting); }
  w.endObject();
}

LensCorrection LensCorrection::fromJSON(const JsonValue& j) {
  requireObject(j, "lens");
  LensCorrection c;
  c.enabled = readBool(j, "enabled", false);
  c.profile = optionalRecord<LensProfile>(j, "profile");
  c.distortion = readFloat(j, "distortion", 100);
  c.vignetting = readFloat(j, "vignetting", 100);
  c.chromaticAberration = readFloat(j, "chromaticAberration", 100);
  return c;
}

}  // namespace zelto
