/*
 * Checks the lens kernel against a CPU version of the same mapping, and checks the uniforms and
 * zoom directly. `correction` builds the inputs, `reference` computes the expected image, and
 * `runGpu` uploads, dispatches and downloads. The reference takes its zoom from
 * `LensMath::autoZoom`, so image comparisons cannot reveal a wrong zoom; the last test covers that
 * value separately.
 */
#include "render/lens_stage.h"

#include "render/look_math.h"
#include "render/look_test_support.h"

namespace zelto {
namespace {
using namespace looktest;

// Plain C++ reference of `stage_lens` built on the model functions of
// recipe/lens_correction.h: the GPU must agree with them at every radius.
Image reference(const Image& in, const LensCorrection& c) {
  // The correction must hold a profile; it is dereferenced unchecked.
  const LensProfile& p = *c.profile;
  const float w = static_cast<float>(in.w), h = static_cast<float>(in.h);
  const float cx = w / 2, cy = h / 2;
  const float invNorm = std::max(p.radiusScale, 0.01f) / std::max(0.5f * std::sqrt(w * w + h * h), 1.0f);
  const float zoom = LensMath::autoZoom(c, in.w, in.h);
  const float da = c.distortionStrength(), ta = c.chromaticAberrationStrength(), va = c.vignettingStrength();
  const bool tcaOn = ta > 0 && p.tca && !p.tca->red.empty();
  // Starting from a copy means that pixels keep their exact input values when neither distortion
  // nor chromatic aberration resamples them.
  Image out = in;
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x) {
      // Pixel centres lie at half coordinates; without the 0.5 the whole reference would be
      // shifted against the kernel's sampling.
      const float dx = (x + 0.5f - cx) / zoom, dy = (y + 0.5f - cy) / zoom;
      const float r = std::sqrt(dx * dx + dy * dy) * invNorm;
      const float ratio = p.distortion ? 1 + da * (p.distortion->ratio(r) - 1) : 1.0f;
      const float gx = cx + dx * ratio, gy = cy + dy * ratio;
      float* o = out.at(x, y);
      if (da > 0 || tcaOn) {
        auto g = bilinear(in, 4, gx / w, gy / h);
        // All three channels are first read at green's position; red and blue are then replaced by
        // reads at their own radii.
        o[0] = g[0], o[1] = g[1], o[2] = g[2];
        if (tcaOn) {
          const float sr = 1 + ta * (LensTCA::scale(p.tca->red, r) - 1);
          const float sb = 1 + ta * (LensTCA::scale(p.tca->blue, r) - 1);
          o[0] = bilinear(in, 4, (cx + dx * ratio * sr) / w, (cy + dy * ratio * sr) / h)[0];
          o[2] = bilinear(in, 4, (cx + dx * ratio * sb) / w, (cy + dy * ratio * sb) / h)[2];
        }
      }
      if (va > 0) {
        // The falloff is evaluated at the distorted source position, not at the output pixel,
        // because vignetting belongs to the place in the source where the light was recorded.
        const float rs = std::hypot(gx - cx, gy - cy) * invNorm;
        const float gain = 1 + va * (p.vignetting->gain(rs) - 1);
        for (int k = 0; k < 3; ++k) o[k] *= gain;
      }
      // The cap stays below 65504, the largest finite half float, so a strong gain cannot become
      // infinity in the RGBA16F target.
      for (int k = 0; k < 3; ++k) o[k] = std::min(o[k], 60000.0f);
      o[3] = 1;
    }
  return out;
}

// With `override` the kernel is dispatched directly with those uniforms, which lets a test feed it
// values that `encodeLens` would never compute. `c` is not used on that path.
Image runGpu(const Image& in, const LensCorrection& c, const LensUniforms* override = nullptr) {
  static OpticalStages optical(engine().library());
  auto src = upload(in);
  auto dst = stageTexture(in.w, in.h);
  auto cb = engine().queue().makeCommandBuffer();
  if (override) {
    dispatchKernel(*cb, optical.pipeline("stage_lens", engine().device()), in.w, in.h, [&](ComputeEncoder& e) {
      e.setTexture(src, 0);
      e.setTexture(dst, 1);
      e.setBytes(override, sizeof *override, 0);
    });
  } else {
    // A false result means that nothing was written to `dst`, so it is reported here and not just
    // as a puzzling image difference.
    EXPECT_TRUE(encodeLens(*cb, optical, engine().device(), src, dst, c));
  }
  finish(cb);
  return download(dst);
}

// Models passed as empty stay absent from the profile, and one percentage serves as the strength
// of all three corrections.
LensCorrection correction(std::optional<LensDistortion> d, std::optional<LensVignetting> v, std::optional<LensTCA> t,
                          float amount = 100) {
  LensCorrection c;
  c.enabled = true;
  c.profile = LensProfile{};
  c.profile->distortion = std::move(d);
  c.profile->vignetting = std::move(v);
  c.profile->tca = std::move(t);
  c.distortion = c.vignetting = c.chromaticAberration = amount;
  return c;
}

using DM = LensDistortion::Model;
using VM = LensVignetting::Model;

// RGBA16F keeps 11 significant bits; llvmpipe's bilinear weights are
// coarser than float, which the smooth test image keeps small.
constexpr float kTolerance = 4e-3f;

TEST(LensStage, ModelsMatchTheReference) {
  struct Case {
    const char* name;
    LensCorrection c;
  };
  // At radius 1 red scales by 1.002 - 0.001 + 0.003 = 1.004 and blue by 0.997 + 0.002 - 0.002 =
  // 0.997, so the two channels move in opposite directions.
  const LensTCA tca{LensTCA::Model::poly3, {1.002f, -0.001f, 0.003f}, {0.997f, 0.002f, -0.002f}};
  // The one-coefficient case gives blue a second number, 0.5, which must have no effect, since a
  // channel with fewer than three coefficients uses just the first.
  const Case cases[] = {
      {"poly3 barrel", correction(LensDistortion{DM::poly3, {-0.08f}}, {}, {})},
      {"poly3 pincushion", correction(LensDistortion{DM::poly3, {0.06f}}, {}, {})},
      {"poly5", correction(LensDistortion{DM::poly5, {-0.05f, 0.02f}}, {}, {})},
      {"ptlens", correction(LensDistortion{DM::ptlens, {0.01f, -0.04f, 0.02f}}, {}, {})},
      {"dngWarp", correction(LensDistortion{DM::dngWarp, {1.0f, -0.05f, 0.01f, 0.002f}}, {}, {})},
      {"pa vignetting only", correction({}, LensVignetting{VM::pa, {-0.4f, 0.1f, -0.05f}}, {})},
      {"dngRadial with r^10", correction({}, LensVignetting{VM::dngRadial, {0.3f, 0.1f, 0.05f, 0.02f, 0.4f}}, {})},
      {"chromatic aberration alone", correction({}, {}, tca)},
      {"one-coefficient tca", correction({}, {}, LensTCA{LensTCA::Model::linear, {1.003f}, {0.998f, 0.5f}})},
      {"all at 60 percent", correction(LensDistortion{DM::poly3, {-0.06f}}, LensVignetting{VM::pa, {-0.3f, 0, 0}},
                                       tca, 60)},
  };
  // At 64 x 48 the half-diagonal is exactly 40 pixels, so the models are exercised from near 0 to
  // almost radius 1.
  const Image in = smoothImage(64, 48, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(maxError(runGpu(in, c.c), reference(in, c.c)), kTolerance);
  }
  const LensCorrection barrel = cases[0].c;
  // A control: the same comparison must fail with a wrong zoom, which shows that the tolerance is
  // tight enough to notice one.
  LensUniforms wrong = *LensMath::uniforms(barrel, 64, 48);
  wrong.zoom = 1;  // the GPU shows the uncovered borders, the reference zooms
  EXPECT_GT(maxError(runGpu(in, barrel, &wrong), reference(in, barrel)), kTolerance);
}

TEST(LensStage, VignettingAloneReadsPixelForPixel) {
  // A noisy image: any resampling would show.
  const Image in = seededImage(16, 12, 3);
  // Three zero coefficients are enough for the `pa` model to be switched on, so the kernel runs
  // its vignetting path with a gain of 1.
  const LensCorrection c = correction({}, LensVignetting{VM::pa, {0, 0, 0}}, {});
  const LensUniforms u = *LensMath::uniforms(c, 16, 12);
  EXPECT_EQ(u.zoom, 1);
  EXPECT_EQ(u.distModel, 0);
  EXPECT_EQ(maxError(runGpu(in, c), in), 0);
}

TEST(LensStage, UniformsAndZoom) {
  // Chromatic aberration alone resamples but never zooms; no amount at all is no stage.
  EXPECT_FALSE(LensMath::uniforms(correction(LensDistortion{DM::poly3, {-0.2f}}, {}, {}, 0), 64, 48));
  LensCorrection caOnly = correction(LensDistortion{DM::poly3, {-0.2f}}, {}, LensTCA{LensTCA::Model::linear, {1.01f}, {0.99f}});
  // The profile keeps its distortion coefficients, but strength 0 must disable them. Red at 1.01
  // reaches 32.32 pixels from the centre of a 64 pixel width, 0.32 past the border, and the zoom
  // still has to stay 1.
  caOnly.distortion = 0;
  LensUniforms u = *LensMath::uniforms(caOnly, 64, 48);
  EXPECT_EQ(u.zoom, 1);
  EXPECT_EQ(u.distAmt, 0);
  EXPECT_EQ(u.tcaOn, 1);
  EXPECT_FLOAT_EQ(u.tcaR[0], 1.01f);
  EXPECT_EQ(u.tcaR[1], 0);  // one coefficient: a constant scale, as LensTCA::scale

  // Barrel correction: a zoom in (1, 1.6) whose border maps within 0.01 px.
  const LensCorrection barrel = correction(LensDistortion{DM::poly3, {-0.08f}}, {}, {});
  const auto p = *LensMath::params(barrel, 64, 48);
  const float z = LensMath::autoZoom(barrel, 64, 48);
  EXPECT_GT(z, 1);
  EXPECT_LT(z, 1.6f);
  EXPECT_TRUE(LensMath::isValid(p, z));
  // Together with the line above this pins the zoom down as the smallest valid one to within
  // 0.001.
  EXPECT_FALSE(LensMath::isValid(p, z - 0.001f));
  // Distortion this strong is still invalid at 1.6, so the cap is returned; the mild pincushion
  // below needs no crop and gives exactly 1.
  EXPECT_FLOAT_EQ(LensMath::autoZoom(correction(LensDistortion{DM::poly3, {-0.9f}}, {}, {}), 64, 48), 1.6f);
  EXPECT_EQ(LensMath::autoZoom(correction(LensDistortion{DM::poly3, {0.05f}}, {}, {}), 64, 48), 1);

  // A model short of coefficients is no model, as its function is 1.
  u = *LensMath::uniforms(correction(LensDistortion{DM::dngWarp, {0.9f, 0.1f}},
                                     LensVignetting{VM::dngRadial, {0.3f, 0.1f}}, {}), 64, 48);
  // Two coefficients fall short of the four `dngWarp` needs and of the five `dngRadial` needs.
  EXPECT_EQ(u.distModel, 0);
  EXPECT_EQ(u.vigModel, 0);
  u = *LensMath::uniforms(correction({}, LensVignetting{VM::dngRadial, {1, 2, 3, 4, 5}}, {}), 64, 48);
  EXPECT_EQ(u.vigModel, 2);
  // The fifth coefficient does not fit into `vk0` and travels in the first slot of `vk1`.
  EXPECT_EQ(u.vk1[0], 5);

  // A 1 x 1 image normalises by the half-diagonal floor of 1.
  EXPECT_EQ(LensMath::params(barrel, 1, 1)->invNorm, 1);
  LensCorrection off = barrel;
  off.enabled = false;
  EXPECT_FALSE(LensMath::params(off, 64, 48));
  OpticalStages optical(engine().library());
  auto t = stageTexture(4, 4);
  auto cb = engine().queue().makeCommandBuffer();
  // One texture can serve as both input and output here because an inactive correction returns
  // before anything is encoded.
  EXPECT_FALSE(encodeLens(*cb, optical, engine().device(), t, t, off));
}

}  // namespace
}  // namespace zelto
