/*
 * Converts linear RGB to OKLCh and back, and weighs how strongly a colour belongs to a chosen skin
 * tone. A sampled colour goes through the conversion and sets the target hue, chroma and
 * lightness; the weight then depends on hue distance, with a second factor that fades out greys.
 * Decoded values are stored as read, so limits on range and smoothness are applied when the weight
 * is computed.
 */
#include "recipe/skin_tone.h"

#include <algorithm>
#include <cmath>

namespace zelto {

namespace {
constexpr float kPi = 3.14159265f;
// NaN passes through unchanged, since both comparisons with it are false.
float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }
}  // namespace

bool SkinTone::isActive() const {
  return hueUniformity != 0 || saturationUniformity != 0 || lightnessUniformity != 0;
}

OKLCh SkinTone::oklchFromLinear(LinearRGB c) {
  float r = c.red, g = c.green, b = c.blue;
  float l = std::cbrt(0.41222146f * r + 0.53633255f * g + 0.051445995f * b);
  float m = std::cbrt(0.2119035f * r + 0.6806995f * g + 0.10739696f * b);
  float s = std::cbrt(0.08830246f * r + 0.28171885f * g + 0.6299787f * b);
  float L = 0.21045426f * l + 0.7936178f * m - 0.004072047f * s;
  float A = 1.9779985f * l - 2.4285922f * m + 0.4505937f * s;
  float B = 0.025904037f * l + 0.78277177f * m - 0.80867577f * s;
  float h = std::atan2(B, A) * 180.0f / kPi;
  if (h < 0) h += 360;
  return {L, std::sqrt(A * A + B * B), h};
}

LinearRGB SkinTone::linearFromOKLCh(OKLCh c) {
  float rad = c.hue * kPi / 180.0f;
  float a = c.chroma * std::cos(rad), b = c.chroma * std::sin(rad);
  float l = c.lightness + 0.39633778f * a + 0.21580376f * b;
  float m = c.lightness - 0.105561346f * a - 0.06385417f * b;
  float s = c.lightness - 0.08948418f * a - 1.2914855f * b;
  l = l * l * l; m = m * m * m; s = s * s * s;
  return {4.0767417f * l - 3.3077116f * m + 0.23096994f * s,
          -1.268438f * l + 2.6097574f * m - 0.34131938f * s,
          -0.0041960864f * l - 0.7034186f * m + 1.7076147f * s};
}

bool SkinTone::setTarget(LinearRGB sample) {
  OKLCh c = oklchFromLinear(sample);
  // Written as a negation so that a NaN chroma is refused too, before any field changes.
  if (!(c.chroma > 0.02f)) return false;
  targetHue = c.hue;
  targetChroma = std::min(c.chroma, 0.4f);
  targetLightness = clampf(c.lightness, 0, 1);
  return true;
}

float SkinTone::weight(float hue, float chroma) const {
  float d = std::fmod(std::fabs(hue - targetHue), 360.0f);
  // Takes the short way round the circle: 350 against 10 is 340 apart, so 20.
  if (d > 180) d = 360 - d;
  float r = clampf(range, 5, 90);
  float s = clampf(smoothness, 0, 100);
  // Weight is full up to e and falls smoothly to 0 at r. With range 30 and smoothness 100, e is 3,
  // and a distance of 16.5 gives t = 0.5 and weight 0.5. Smoothness 0 makes e equal r, hence the
  // floor on the divisor below.
  float e = r * (1 - 0.9f * s / 100);
  float t = clampf((d - e) / std::max(r - e, 0.0001f), 0, 1);
  float hueWeight = 1 - t * t * (3 - 2 * t);
  float c = clampf((chroma - 0.01f) / 0.03f, 0, 1);
  return hueWeight * (c * c * (3 - 2 * c));
}

void SkinTone::hashInto(Hasher& h) const {
  // The order is part of the hash, so moving a field changes the result.
  for (float v : {hueUniformity, saturationUniformity, lightnessUniformity, targetHue, targetChroma,
                  targetLightness, range, smoothness}) {
    h.add(v);
  }
}

void SkinTone::writeJSON(JsonWriter& w) const {
  // Defaults come from a fresh SkinTone here and in fromJSON, so a field left out reads back as
  // the same value.
  const SkinTone d;
  auto field = [&](const char* key, float v, float def) {
    if (v != def) { w.key(key); w.number(v); }
  };
  w.beginObject();
  field("hueUniformity", hueUniformity, d.hueUniformity);
  field("lightnessUniformity", lightnessUniformity, d.lightnessUniformity);
  field("range", range, d.range);
  field("saturationUniformity", saturationUniformity, d.saturationUniformity);
  field("smoothness", smoothness, d.smoothness);
  field("targetChroma", targetChroma, d.targetChroma);
  field("targetHue", targetHue, d.targetHue);
  field("targetLightness", targetLightness, d.targetLightness);
  w.endObject();
}

SkinTone SkinTone::fromJSON(const JsonValue& j) {
  using namespace recipe_json;
  requireObject(j, "skinTone");
  const SkinTone d;
  SkinTone s;
  s.hueUniformity = readFloat(j, "hueUniformity", d.hueUniformity);
  s.saturationUniformity = readFloat(j, "saturationUniformity", d.saturationUniformity);
  s.lightnessUniformity = readFloat(j, "lightnessUniformity", d.lightnessUniformity);
  s.targetHue = readFloat(j, "targetHue", d.targetHue);
  s.targetChroma = readFloat(j, "targetChroma", d.targetChroma);
  s.targetLightness = readFloat(j, "targetLightness", d.targetLightness);
  s.range = readFloat(j, "range", d.range);
  s.smoothness = readFloat(j, "smoothness", d.smoothness);
  return s;
}

}  // namespace zelto
