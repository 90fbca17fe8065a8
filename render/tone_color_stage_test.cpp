/*
 * Checks the tone and colour kernel by running it on the GPU and comparing every pixel with a CPU
 * version of the same formulas. `reference` takes its uniforms, table and curve from the
 * production functions, so the image comparison covers the shader's arithmetic, while the worked
 * values check how recipe settings become numbers. `runGpu` uploads, encodes, waits and downloads,
 * and `kTolerance` bounds the difference. One test feeds the kernel a wrong uniform on purpose to
 * prove that the comparison can fail.
 */
#include "render/tone_color_stage.h"

#include "render/look_test_support.h"
#include "render/tone_curve_table.h"

namespace zelto {
namespace {
using namespace looktest;

// Plain C++ reference of `stage_tone_color`, step by step from the formulas.
V3 lchToLin(float l, float c, float hdeg) {
  const float h = hdeg * 0.01745329252f;
  return fixGamut(oklabToLin({l, c * std::cos(h), c * std::sin(h)}));
}

// Each step takes the linear RGB left by the one before, so the order has to stay that of the
// shader. Grading comes after black and white, for example, and can therefore tint the grey image.
V3 referencePixel(V3 c, const StageBUniforms& u, const ToneColorTable& t, const std::vector<float>& curve) {
  const auto& P = t.p;
  if (u.toneOn) c = applyTone(c, u.blacks, u.shadows, u.highlights, u.whites, u.contrast);
  if (u.colorOn) c = applySatVib(c, u.vibrance, u.saturation);
  if (u.hslOn) {
    V3 lab = linToOklab(c);
    // Hue is unstable close to grey, so g fades the mixer in as chroma rises from 0 to 0.03. At g
    // = 0 the pixel also skips the OKLab round trip.
    const float C = std::hypot(lab[1], lab[2]), g = smooth01(0, 0.03f, C);
    if (g > 0) {
      int i0, i1;
      float w1;
      bandBlend(hueDeg(lab), i0, i1, w1);
      float A[3];
      for (int k = 0; k < 3; ++k) A[k] = P[i0][k] * (1 - w1) + P[i1][k] * w1;
      // The floors at 0 stop a strong negative setting from turning chroma or lightness negative:
      // A[1] = -1.2 at g = 1 gives a factor of 0, not -0.2.
      c = lchToLin(lab[0] * std::max(1 + A[2] * g, 0.0f), C * std::max(1 + A[1] * g, 0.0f), hueDeg(lab) + A[0] * g);
    }
  }
  if (u.skinOn) {
    V3 lab = linToOklab(c);
    const float C = std::hypot(lab[1], lab[2]), h = hueDeg(lab);
    // The distance is measured the short way round the hue circle: hue 350 against a target of 20
    // gives 330, which becomes 30.
    float d = std::fmod(std::abs(h - P[14][0]), 360.0f);
    if (d > 180) d = 360 - d;
    // The weight is full up to e0 and reaches 0 at r. With r = 40 and P[15][3] = 0.5, e0 is 40 *
    // 0.55 = 22 degrees.
    const float r = P[14][3], e0 = r * (1 - 0.9f * P[15][3]);
    const float w = (1 - smooth01(e0, r, d)) * smooth01(0.01f, 0.04f, C);
    if (w > 0) {
      float dh = P[14][0] - h;
      // Wraps the signed difference so that the hue turns the short way: target 20 and hue 350
      // give -330, and subtracting -360 leaves +30.
      dh -= 360 * std::nearbyint(dh / 360);
      // Lightness, chroma and hue each move towards the target by w times their own amount, so a
      // product of 1 lands on the target and 0 changes nothing.
      c = lchToLin(lab[0] + (P[14][2] - lab[0]) * w * P[15][2], C + (P[14][1] - C) * w * P[15][1],
                   h + dh * w * P[15][0]);
    }
  }
  if (u.bwOn) {
    const float y = std::max(luma(c), 0.0f);
    V3 lab = linToOklab(c);
    const float g = smooth01(0, 0.04f, std::hypot(lab[1], lab[2]));
    float e = 0;
    if (g > 0) {
      int i0, i1;
      float w1;
      bandBlend(hueDeg(lab), i0, i1, w1);
      // The eight band weights are packed four to an entry, so band 6 is P[9][2]. The chroma
      // weight g leaves grey pixels at their own luminance.
      e = (P[8 + i0 / 4][i0 % 4] * (1 - w1) + P[8 + i1 / 4][i1 % 4] * w1) * g;
    }
    // e is in EV, so a value of 1 doubles the luminance and -1 halves it.
    const float v = y * std::exp2(e);
    c = {v, v, v};
  }
  if (u.gradeOn) {
    V3 lab = linToOklab(c);
    const float L = lab[0], lo = P[13][0] - 0.25f, hi = P[13][0] + 0.25f, s = P[13][1];
    const float wS = 1 - smooth01(lo - s, lo + s, L), wH = smooth01(hi - s, hi + s, L);
    // Midtones get whatever shadows and highlights leave over, never less than 0, and dividing by
    // norm makes the three weights sum to 1.
    const float wM = std::max(1 - wS - wH, 0.0f), norm = wS + wM + wH;
    float off[3];
    for (int k = 0; k < 3; ++k) off[k] = (wS * P[10][k] + wM * P[11][k] + wH * P[12][k]) / norm;
    // Only the colour offsets fade out towards black, so black is not tinted; the lightness factor
    // applies in full.
    const float k = smooth01(0, 0.08f, L);
    c = fixGamut(oklabToLin({L * std::max(1 + off[2], 0.0f), lab[1] + off[0] * k, lab[2] + off[1] * k}));
  }
  if (u.curveOn) {
    const int n = static_cast<int>(curve.size() / 4);
    for (int ch = 0; ch < 3; ++ch) {
      const float pos = srgbEncode(c[ch]) * (n - 1);
      // Capping i at n - 2 keeps entry i + 1 inside the table. An encoded value of 1 gives pos =
      // 1023, hence i = 1022 and f = 1, which reads the last entry exactly.
      const int i = std::min(static_cast<int>(pos), n - 2);
      const float f = pos - i;
      c[ch] = looktest::srgbDecode(curve[i * 4 + ch] * (1 - f) + curve[(i + 1) * 4 + ch] * f);
    }
  }
  return stageOut(c);
}

Image reference(const Image& in, const EditRecipe& r) {
  const StageBUniforms u = stageBUniforms(r);
  const ToneColorTable t = StageMath::toneColorTable(r.color);
  const auto curve = ToneCurveTable::make(r.curve.rgb, r.curve.red, r.curve.green, r.curve.blue);
  // Starting from a copy keeps whatever follows the three colour floats of each pixel, since only
  // those are overwritten below.
  Image out = in;
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x) {
      const float* p = in.at(x, y);
      V3 c = referencePixel({p[0], p[1], p[2]}, u, t, curve);
      std::copy(c.begin(), c.end(), out.at(x, y));
    }
  return out;
}

// The kernel is requested without step defines, so the flags in the uniforms alone select the
// steps. The table goes back to the pool only after `finish`, because the GPU may read it until
// then.
Image runGpu(const Image& in, const EditRecipe& r, int* tableWidth = nullptr) {
  auto src = upload(in);
  auto dst = stageTexture(in.w, in.h);
  auto cb = engine().queue().makeCommandBuffer();
  auto table = encodeToneColor(*cb, kernel("stage_tone_color"), engine().pool(), src, dst, r);
  EXPECT_TRUE(table);
  if (tableWidth) *tableWidth = table->width();
  finish(cb);
  engine().pool().recycle(table);
  return download(dst);
}

// Half-float output keeps 11 significant bits (4.9e-4 relative); the GPU's
// pow, exp2 and cbrt add a few float ulps through the OKLab round trips.
constexpr float kTolerance = 2e-3f;

TEST(ToneColorStage, EveryStepMatchesTheReference) {
  struct Case {
    const char* name;
    void (*edit)(EditRecipe&);
  };
  const Case cases[] = {
      {"all off", [](EditRecipe&) {}},
      {"tone", [](EditRecipe& r) { r.tone = {40, -60, 70, 30, -50}; }},
      {"crushed blacks", [](EditRecipe& r) { r.tone.blacks = -100; }},
      {"saturation and vibrance", [](EditRecipe& r) { r.color.saturation = 35, r.color.vibrance = -40; }},
      {"hsl", [](EditRecipe& r) {
         // The three sliders run through zero at different bands: band 0 gets (-100, 60, -40) and
         // band 7 gets (75, -45, 30).
         for (int i = 0; i < 8; ++i) r.color.hsl.bands[i] = {i * 25.0f - 100, 60 - i * 15.0f, i * 10.0f - 40};
       }},
      {"skin tone", [](EditRecipe& r) {
         r.color.skinTone.hueUniformity = 80, r.color.skinTone.saturationUniformity = 60;
         r.color.skinTone.lightnessUniformity = 50, r.color.skinTone.range = 120;
       }},
      {"black and white", [](EditRecipe& r) {
         r.color.bw.enabled = true;
         r.color.bw.weights = {50, -20, 30, -80, 10, 90, -40, 0};
       }},
      {"grading", [](EditRecipe& r) {
         r.color.grading.shadows = {220, 80, -20};
         r.color.grading.highlights = {40, 60, 30};
         r.color.grading.midtones = {120, 30, 0};
         r.color.grading.balance = 40;
       }},
      {"curves", [](EditRecipe& r) {
         r.curve.rgb = {{0, 0.05f}, {0.4f, 0.3f}, {0.75f, 0.85f}, {1, 1}};
         r.curve.red = {{0, 0}, {0.5f, 0.6f}, {1, 1}};
         // Starting at x = 0.1 makes darker input take the first point's y, so the flat part of
         // the curve is exercised too.
         r.curve.blue = {{0.1f, 0}, {1, 0.9f}};
       }},
      {"everything at once", [](EditRecipe& r) {
         r.tone = {-30, 50, 20, -40, 10};
         r.color.saturation = 20;
         r.color.hsl.bands[2] = {50, 50, 50};
         r.color.bw.enabled = true;
         r.color.grading.midtones = {300, 100, 10};
         r.curve.green = {{0, 0.1f}, {1, 0.8f}};
       }},
  };
  Image in = seededImage(64, 48, 7, -0.05f, 1.6f);
  in.at(0, 0)[0] = in.at(0, 0)[1] = in.at(0, 0)[2] = 0;  // black pixel: grey of the mapped luminance
  in.at(1, 0)[0] = 50000, in.at(1, 0)[1] = 0.5f;         // bright pixel: limited to 60000
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditRecipe r;
    c.edit(r);
    EXPECT_LT(maxError(runGpu(in, r), reference(in, r)), kTolerance);
  }
}

// The pass is encoded by hand because `encodeToneColor` derives its uniforms from the recipe and
// leaves no place to alter them. Contrast goes from 0.3 to 0.33, and that small change must
// already exceed the tolerance.
TEST(ToneColorStage, AWrongUniformIsCaught) {
  EditRecipe r;
  r.tone.contrast = 30;
  const Image in = seededImage(16, 8, 3, 0.0f, 1.0f);
  StageBUniforms u = stageBUniforms(r);
  u.contrast *= 1.1f;  // deliberately not what the reference uses
  const ToneColorTable t = StageMath::toneColorTable(r.color);
  auto src = upload(in);
  auto dst = stageTexture(in.w, in.h);
  // One pixel is enough for the curve table, as curveOn is 0 for this recipe.
  auto table = engine().device().makeTexture({PixelFormat::rgba32Float, 1, 1, usageShaderRead});
  auto cb = engine().queue().makeCommandBuffer();
  ComputeEncoder e = cb->makeComputeEncoder();
  e.setPipeline(kernel("stage_tone_color"));
  e.setTexture(src, 0);
  e.setTexture(dst, 1);
  e.setTexture(table, 2);
  e.setBytes(&u, sizeof u, 0);
  e.setBytes(&t, sizeof t, 1);
  e.dispatchThreads(in.w, in.h);
  finish(cb);
  EXPECT_GT(maxError(download(dst), reference(in, r)), kTolerance);
}

TEST(ToneColorStage, WorkedValues) {
  // Blacks -100 maps 0.03 to 0, +100 maps 0 to 0.03 / 1.03; contrast keeps 0.18.
  EXPECT_NEAR(toneLuma(0.03f, -1, 0, 0, 0, 0), 0, 1e-7);
  EXPECT_NEAR(toneLuma(0, 1, 0, 0, 0, 0), 0.03f / 1.03f, 1e-7);
  for (float k : {-1.0f, 0.3f, 1.0f}) EXPECT_NEAR(toneLuma(0.18f, 0, 0, 0, 0, k), 0.18f, 1e-6);
  // 0.36 lies 1 EV above the 0.18 pivot. Full contrast stretches that distance to 2^0.6, about
  // 1.52 EV, giving roughly 0.515.
  EXPECT_NEAR(toneLuma(0.36f, 0, 0, 0, 0, 1), 0.18f * std::exp2(std::exp2(0.6f)), 1e-5);

  EditRecipe r;
  r.color.grading.shadows.hue = 200;  // hue alone does not enable grading
  r.color.skinTone.range = 2;
  EXPECT_EQ(stageBUniforms(r).gradeOn, 0);
  EXPECT_EQ(StageMath::toneColorTable(r.color).p[14][3], 5);
  r.color.skinTone.range = 120;
  r.color.grading.balance = 100;
  r.color.grading.blend = 250;
  const ToneColorTable t = StageMath::toneColorTable(r.color);
  // The skin range is held between 5 and 90 degrees: 2 was raised to 5 above, and 120 is lowered
  // to 90 here.
  EXPECT_EQ(t.p[14][3], 90);
  EXPECT_FLOAT_EQ(t.p[13][0], 0.3f);
  EXPECT_FLOAT_EQ(t.p[13][1], 0.24f);

  r.tone.contrast = NAN;  // a NaN slider is neutral, never sent
  EXPECT_EQ(stageBUniforms(r).toneOn, 0);
}

TEST(ToneColorStage, IdentityCurvesUseAOnePixelTableAndPassThrough) {
  EditRecipe r;
  r.curve.rgb = {};
  int width = 0;
  const Image in = seededImage(8, 8, 1);
  // With no step on, the pixels are only copied, so the limit is far tighter than `kTolerance`.
  // The second run goes through the sRGB encoding and the table and needs the wider one.
  EXPECT_LT(maxError(runGpu(in, r, &width), in), 1e-6f);
  EXPECT_EQ(width, 1);
  r.curve.rgb = {{0, 0}, {0.5f, 0.5f}, {1, 1}};  // not the identity list, though its table is
  EXPECT_EQ(stageBUniforms(r).curveOn, 1);
  EXPECT_LT(maxError(runGpu(in, r, &width), in), kTolerance);
  EXPECT_EQ(width, 1024);
}

}  // namespace
}  // namespace zelto
