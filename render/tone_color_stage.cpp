/*
 * Packs a recipe's tone, curve and colour settings for one combined kernel and encodes its
 * dispatch. stageBUniforms scales the sliders and sets a flag for each step; toneColorDefines and
 * toneColorNeutral work from those flags alone. encodeToneColor computes the uniforms again from
 * the recipe and does not check them against the kernel it is given, so both have to come from the
 * same settings.
 */
#include "render/tone_color_stage.h"

#include <algorithm>
#include <cmath>

#include "render/look_math.h"
#include "render/tone_curve_table.h"

namespace zelto {

namespace StageMath {

// Rows 0 to 7 hold the hue bands, 8 and 9 the black-and-white weights, 10 to 12 the grading
// wheels, 13 balance and blend, 14 and 15 the skin tone. The kernel reads by position, so a moved
// row needs the same change there.
ToneColorTable toneColorTable(const ColorAdjustments& c) {
  ToneColorTable t;
  for (int i = 0; i < 8; ++i) {
    const HSLBand& b = c.hsl.bands[i];
    t.p[i][0] = finite0(b.hue) / 100 * 30;
    t.p[i][1] = finite0(b.saturation) / 100;
    t.p[i][2] = finite0(b.luminance) / 100 * 0.6f;
    // Eight weights fill two rows of four: weight 5 lands in p[9][1].
    t.p[8 + i / 4][i % 4] = finite0(c.bw.weights[i]) / 100;
  }
  const GradingWheel* wheels[3] = {&c.grading.shadows, &c.grading.midtones, &c.grading.highlights};
  for (int i = 0; i < 3; ++i) {
    const float r = finite0(wheels[i]->hue) * 3.1415925f / 180;
    const float s = finite0(wheels[i]->saturation);
    // Saturation is the length of the tint vector and hue its angle. Hue 90 with saturation 50
    // gives about (0, 0.04); zero or negative saturation gives no tint.
    const float k = s <= 0 ? 0 : std::min(s, 100.0f) / 100 * 0.08f;
    t.p[10 + i][0] = std::cos(r) * k;
    t.p[10 + i][1] = std::sin(r) * k;
    t.p[10 + i][2] = finite0(wheels[i]->luminance) / 100 * 0.5f;
  }
  // Balance 100 moves the value to 0.3 and -100 to 0.7.
  t.p[13][0] = 0.5f - 0.2f * std::clamp(finite0(c.grading.balance), -100.0f, 100.0f) / 100;
  // The blend width starts at 0.04, so it never reaches zero; blend 50 gives 0.14.
  t.p[13][1] = 0.04f + 0.2f * std::clamp(finite0(c.grading.blend) / 100, 0.0f, 1.0f);
  const SkinTone& s = c.skinTone;
  t.p[14][0] = finite0(s.targetHue);
  t.p[14][1] = finite0(s.targetChroma);
  t.p[14][2] = finite0(s.targetLightness);
  // A range that is missing as NaN becomes 0 and then 5, the narrowest allowed.
  t.p[14][3] = std::clamp(finite0(s.range), 5.0f, 90.0f);
  t.p[15][0] = std::clamp(finite0(s.hueUniformity) / 100, 0.0f, 1.0f);
  t.p[15][1] = std::clamp(finite0(s.saturationUniformity) / 100, 0.0f, 1.0f);
  t.p[15][2] = 0.85f * std::clamp(finite0(s.lightnessUniformity) / 100, 0.0f, 1.0f);
  t.p[15][3] = std::clamp(finite0(s.smoothness) / 100, 0.0f, 1.0f);
  return t;
}

// Hue is left out on purpose of the test: without saturation it adds no tint in toneColorTable.
bool gradingActive(const ColorGrading& g) {
  for (const GradingWheel* w : {&g.shadows, &g.midtones, &g.highlights})
    if (finite0(w->saturation) != 0 || finite0(w->luminance) != 0) return true;
  return false;
}

}  // namespace StageMath

StageBUniforms stageBUniforms(const EditRecipe& r) {
  StageBUniforms u;
  u.blacks = finite0(r.tone.blacks) / 100;
  u.shadows = finite0(r.tone.shadows) / 100;
  u.highlights = finite0(r.tone.highlights) / 100;
  u.whites = finite0(r.tone.whites) / 100;
  u.contrast = finite0(r.tone.contrast) / 100;
  u.vibrance = finite0(r.color.vibrance) / 100;
  u.saturation = finite0(r.color.saturation) / 100;
  u.toneOn = (u.blacks != 0 || u.shadows != 0 || u.highlights != 0 || u.whites != 0 || u.contrast != 0) ? 1 : 0;
  u.colorOn = (u.vibrance != 0 || u.saturation != 0) ? 1 : 0;
  const ToneCurve& c = r.curve;
  u.curveOn = ToneCurveTable::isIdentity(c.rgb, c.red, c.green, c.blue) ? 0 : 1;
  bool hsl = false;
  for (const HSLBand& b : r.color.hsl.bands)
    hsl = hsl || finite0(b.hue) != 0 || finite0(b.saturation) != 0 || finite0(b.luminance) != 0;
  u.hslOn = hsl ? 1 : 0;
  u.gradeOn = StageMath::gradingActive(r.color.grading) ? 1 : 0;
  // Follows the switch alone, so black and white stays on even with all weights at 0.
  u.bwOn = r.color.bw.enabled ? 1 : 0;
  const SkinTone& s = r.color.skinTone;
  // Target, range and smoothness do not turn the step on by themselves; one of the uniformity
  // settings must be nonzero.
  u.skinOn = (finite0(s.hueUniformity) != 0 || finite0(s.saturationUniformity) != 0 ||
              finite0(s.lightnessUniformity) != 0)
                 ? 1
                 : 0;
  return u;
}

std::string toneColorDefines(const StageBUniforms& u) {
  const std::pair<std::int32_t, const char*> steps[] = {{u.toneOn, "TONE"}, {u.colorOn, "COLOR"}, {u.hslOn, "HSL"},
                                                        {u.skinOn, "SKIN"}, {u.bwOn, "BW"},       {u.gradeOn, "GRADE"},
                                                        {u.curveOn, "CURVE"}};
  // The step order is fixed, so equal flags give equal text. With tone and black and white on, the
  // result defines TC_STEPS, TC_TONE and TC_BW.
  std::string defines = "#define TC_STEPS\n";
  for (const auto& [on, name] : steps) {
    if (on != 0) defines += std::string("#define TC_") + name + "\n";
  }
  return defines;
}

bool toneColorNeutral(const StageBUniforms& u) {
  return (u.toneOn | u.colorOn | u.hslOn | u.skinOn | u.bwOn | u.gradeOn | u.curveOn) == 0;
}

std::shared_ptr<Texture> encodeToneColor(CommandBuffer& cb, const std::shared_ptr<ComputePipeline>& kernel,
                                         TexturePool& pool, const std::shared_ptr<Texture>& in,
                                         const std::shared_ptr<Texture>& out, const EditRecipe& recipe,
                                         const std::optional<StageAUniforms>& whiteBalance) {
  const StageBUniforms u = stageBUniforms(recipe);
  // With the curve off, a single texel still fills texture slot 2, and its content is left
  // unwritten.
  const int width = u.curveOn ? ToneCurveTable::kEntries : 1;
  auto table = pool.acquire(width, 1, PixelFormat::rgba32Float, usageShaderRead, StorageMode::shared);
  // Returns before anything is encoded, so on nullptr the command buffer has gained no dispatch.
  if (!table) return nullptr;
  if (u.curveOn) {
    const ToneCurve& c = recipe.curve;
    const std::vector<float> t = ToneCurveTable::make(c.rgb, c.red, c.green, c.blue);
    table->replace(t.data(), t.size() * sizeof(float));
  }
  const ToneColorTable p = StageMath::toneColorTable(recipe.color);
  dispatchKernel(cb, kernel, out->width(), out->height(), [&](ComputeEncoder& e) {
    e.setTexture(in, 0);
    e.setTexture(out, 1);
    e.setTexture(table, 2);
    e.setBytes(&u, sizeof u, 0);
    e.setBytes(&p, sizeof p, 1);
    if (whiteBalance) e.setBytes(&*whiteBalance, sizeof *whiteBalance, kToneColorInputScaleBinding);
  });
  // The GPU reads the table when the command buffer runs, after this returns. The caller should
  // recycle it only once that work is done, or another acquire could get it and overwrite it.
  return table;
}

}  // namespace zelto
