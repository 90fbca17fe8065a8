/*
 * Checks the white-balance, exposure and denoise numbers on the CPU, then runs the kernels that
 * use them on seeded images and compares the pixels with the same formulas written out in C++. The
 * inputs are rounded to half-float precision first, so both sides start from equal values. A
 * further test compares two routes to one picture: a separate white-balance pass followed by a
 * stage, and the stage scaling its input itself.
 */
#include "render/wb_exposure_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "profiles/builtin_profiles.h"
#include "render/profile_stage.h"
#include "render/render_test_support.h"
#include "render/stage_math.h"
#include "render/tone_color_stage.h"

namespace zelto {
namespace {

TEST(WhiteBalanceMultipliers, KnownSettings) {
  using M = WhiteBalance::Mode;
  struct Case {
    const char* name;
    M mode;
    float temperature, tint;
  };
  // As shot and auto carry settings that must be ignored. The custom cases cover the neutral 5500
  // K, a warm value, one below the lower limit, a strong tint and a NaN.
  const Case cases[] = {{"as shot", M::asShot, 3000, 50}, {"auto", M::auto_, 9000, 0}, {"5500 K", M::custom, 5500, 0},
                        {"warm 8000 K", M::custom, 8000, 0}, {"800 K", M::custom, 800, 0},
                        {"tint +300", M::custom, 5500, 300}, {"NaN temperature", M::custom, std::nanf(""), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = StageMath::whiteBalanceMultipliers(c.mode, c.temperature, c.tint);
    // The fourth multiplier is 0 here; `stageAUniforms` writes its own 1 in that place.
    EXPECT_EQ(m[3], 0.0f);
    EXPECT_NEAR(0.2126f * m[0] + 0.7152f * m[1] + 0.0722f * m[2], 1.0f, 1e-6) << "grey keeps its luminance";
    // These settings must leave the picture alone: the modes other than custom, 5500 K without
    // tint, and a NaN temperature, which falls back to neutral.
    if (c.mode != M::custom || (c.temperature == 5500 && c.tint == 0) || std::isnan(c.temperature)) {
      EXPECT_NEAR(m[0], 1, 1e-5);
      EXPECT_NEAR(m[1], 1, 1e-5);
      EXPECT_NEAR(m[2], 1, 1e-5);
    }
  }
  auto warm = StageMath::whiteBalanceMultipliers(M::custom, 8000, 0);
  EXPECT_GT(warm[0], 1.0f);
  EXPECT_LT(warm[2], 1.0f);
  // Temperatures below 1000 K give the multipliers of 1000 K.
  EXPECT_EQ(StageMath::whiteBalanceMultipliers(M::custom, 800, 0), StageMath::whiteBalanceMultipliers(M::custom, 1000, 0));
  auto tint = StageMath::whiteBalanceMultipliers(M::custom, 5500, 300);
  // The ratio is tested because the luminance normalisation scales all three channels alike and
  // cancels out in it.
  EXPECT_NEAR(tint[1] / tint[0], 0.5f, 1e-6);  // green halved before normalising
}

TEST(DenoiseAmount, ClampsToOne) {
  EXPECT_EQ(denoiseAmount(-5), 0.0f);
  EXPECT_EQ(denoiseAmount(0), 0.0f);
  EXPECT_EQ(denoiseAmount(std::nanf("")), 0.0f);
  EXPECT_FLOAT_EQ(denoiseAmount(40), 0.4f);
  EXPECT_EQ(denoiseAmount(150), 1.0f);
}

// `frexp` gives an exponent e with |v| in [2^(e-1), 2^e), so neighbouring 11-bit values lie
// 2^(e-11) apart. For 0.1, e is -3 and the step 2^-14: 1638.4 steps round to 1638, about 0.099976.
// Zero and non-finite values return early, having no such step.
float half(float v) {
  // RGBA16F storage: round to 11 significant bits.
  if (v == 0 || !std::isfinite(v)) return v;
  int e;
  std::frexp(v, &e);
  const float step = std::ldexp(1.0f, e - 11);
  return std::round(v / step) * step;
}

// The kernels run over 64 x 48 seeded images in RGBA16F and are compared with
// the formulas written out below.
class StageKernelTest : public testing::Test {
 protected:
  // A fixture object is made for each test, so each one gets its own engine.
  std::shared_ptr<RenderEngine> engine = RenderEngine::create(PixelFormat::rgba32Float);
  static constexpr int w = 64, h = 48;

  // All four channels are random, alpha included, and lie on half-float steps, so the CPU copy
  // matches what the kernel reads from an RGBA16F texture.
  std::vector<float> randomPixels(unsigned seed, float lo, float hi) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    std::vector<float> v(w * h * 4);
    for (auto& x : v) x = half(d(rng));
    return v;
  }
  std::shared_ptr<Texture> upload(const std::vector<float>& px) { return render_test::floatTexture(*engine, w, h, px); }
  // Binds the inputs to texture slots 0, 1, ... in the order given, the output to the slot after
  // the last input and the uniforms to slot 0. The order of `inputs` must therefore be the one the
  // kernel declares.
  std::vector<float> run(const char* kernel, std::vector<std::shared_ptr<Texture>> inputs, const void* u,
                         std::size_t size) {
    auto out = engine->device().makeTexture({PixelFormat::rgba16Float, w, h, usageShaderRead | usageShaderWrite});
    auto cb = engine->queue().makeCommandBuffer();
    ComputeEncoder e = cb->makeComputeEncoder();
    e.setPipeline(engine->library().computePipeline(engine->device(), kernel));
    int i = 0;
    for (auto& t : inputs) e.setTexture(t, i++);
    e.setTexture(out, i);
    e.setBytes(u, size, 0);
    e.dispatchThreads(w, h);
    cb->commit();
    cb->waitUntilCompleted();
    return out->readFloats();
  }
};

TEST_F(StageKernelTest, WhiteBalanceExposureMatchesReference) {
  struct Case {
    const char* name;
    WhiteBalance wb;
    float exposure;
  };
  const Case cases[] = {{"as shot +1 EV doubles", {}, 1},
                        {"custom 6500 K tint 20, -0.5 EV", {WhiteBalance::Mode::custom, 6500, 20}, -0.5f},
                        {"NaN exposure counts as 0", {WhiteBalance::Mode::custom, 4000, -10}, std::nanf("")},
                        {"+4 EV clips at 60000", {}, 4}};
  // The top of the range matters: 5000 at +4 EV would be 80000, above the limit of 60000, so the
  // clipping case really clips.
  const std::vector<float> px = randomPixels(11, -0.5f, 5000);  // negative values pass through
  auto in = upload(px);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditRecipe r = EditRecipe::plainRecipe();
    r.wb = c.wb;
    r.exposure = c.exposure;
    StageAUniforms u = stageAUniforms(r);
    std::vector<float> got = run("stage_wb_exposure", {in}, &u, sizeof u);
    const float ev = std::isnan(c.exposure) ? 0 : c.exposure;
    auto m = StageMath::whiteBalanceMultipliers(c.wb.mode, c.wb.temperature, c.wb.tint);
    // Rounding to 11 bits is off by at most one part in 2048, about 0.0005 of the value, so a
    // relative tolerance of 0.001 leaves room for it.
    for (std::size_t i = 0; i < got.size(); i += 4) {
      for (int ch = 0; ch < 3; ++ch) {
        float expected = std::min(px[i + ch] * m[ch] * std::exp2(ev), 60000.0f);
        // Half output: 11 significant bits.
        ASSERT_NEAR(got[i + ch], expected, std::fabs(expected) * 1e-3f + 1e-6f) << "pixel " << i / 4;
      }
      // The input's alpha is random, so this shows that the kernel writes 1 and does not copy it.
      ASSERT_EQ(got[i + 3], 1.0f);
    }
  }
  // The comparison can fail: a wrong exposure is caught.
  EditRecipe r = EditRecipe::plainRecipe();
  StageAUniforms u = stageAUniforms(r);
  std::vector<float> got = run("stage_wb_exposure", {in}, &u, sizeof u);
  // With 1.1 as the wrong factor the error is about 10 % of the value, ten times what the check
  // asks for.
  EXPECT_GT(std::fabs(got[0] - px[0] * 1.1f), std::fabs(px[0]) * 1e-2f);
}

// The tone and profile stages apply white balance and exposure as they read
// when they come right after them: the result is that of the white-balance
// pass followed by the stage, but for the pass's half-float rounding.
TEST_F(StageKernelTest, StagesReadingWhiteBalanceThemselvesMatchThePassBeforeThem) {
  const std::vector<float> px = randomPixels(5, 0, 3);
  auto in = upload(px);
  EditRecipe r = EditRecipe::plainRecipe();
  r.wb = {WhiteBalance::Mode::custom, 6500, 20};
  r.exposure = 0.7f;
  r.tone.contrast = 30;
  r.color.saturation = 20;
  const StageAUniforms wb = stageAUniforms(r);
  // The separate route stores the balanced picture as half floats and uploads it again, which is
  // the additional rounding the comparison has to allow for.
  auto balanced = upload(run("stage_wb_exposure", {in}, &wb, sizeof wb));
  const std::optional<ProfileLook> look = BuiltinProfiles::look("Standard");
  ASSERT_TRUE(look);

  const StageBUniforms tone = stageBUniforms(r);
  const std::string defines = toneColorDefines(tone);
  auto toneKernel = engine->library().computePipeline(engine->device(), "stage_tone_color", defines);
  // The fused kernel has the same defines plus the input scale. It must be paired with the `wb`
  // block, and the plain kernel with none.
  auto fusedToneKernel = engine->library().computePipeline(
      engine->device(), "stage_tone_color", defines + inputScaleDefines(kToneColorInputScaleBinding));
  auto stage = [&](auto&& encode) {
    auto out = engine->device().makeTexture({PixelFormat::rgba16Float, w, h, usageShaderRead | usageShaderWrite});
    auto cb = engine->queue().makeCommandBuffer();
    encode(*cb, out);
    cb->commit();
    cb->waitUntilCompleted();
    return out->readFloats();
  };
  auto toneFrom = [&](const std::shared_ptr<Texture>& from, const std::shared_ptr<ComputePipeline>& k,
                      std::optional<StageAUniforms> u) {
    // An ASSERT leaves its function with a plain return, so it needs a lambda returning void; the
    // pixels are read back outside it, in `stage`.
    return stage([&](CommandBuffer& cb, const std::shared_ptr<Texture>& out) {
      ASSERT_TRUE(encodeToneColor(cb, k, engine->pool(), from, out, r, u));
    });
  };
  auto profileFrom = [&](const std::shared_ptr<Texture>& from, std::optional<StageAUniforms> u) {
    return stage([&](CommandBuffer& cb, const std::shared_ptr<Texture>& out) {
      ASSERT_TRUE(
          encodeProfile(cb, engine->runtime().optical(), engine->device(), from, out, *look, std::nullopt, u));
    });
  };
  struct Case {
    const char* name;
    std::vector<float> separate, fused, unbalanced;
  };
  // Each case holds the separate route, the fused route and the stage without any white balance,
  // the last one serving as a counterexample.
  const Case cases[] = {
      {"tone and colour", toneFrom(balanced, toneKernel, std::nullopt), toneFrom(in, fusedToneKernel, wb),
       toneFrom(in, toneKernel, std::nullopt)},
      {"camera profile", profileFrom(balanced, std::nullopt), profileFrom(in, wb), profileFrom(in, std::nullopt)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float apart = 0;
    for (std::size_t i = 0; i < c.fused.size(); i += 4) {
      // The colour steps mix channels, so the rounding of the largest one bounds the difference.
      const float largest =
          std::max({std::fabs(c.separate[i]), std::fabs(c.separate[i + 1]), std::fabs(c.separate[i + 2])});
      for (std::size_t ch = i; ch < i + 4; ++ch) {
        ASSERT_NEAR(c.fused[ch], c.separate[ch], largest * 2e-3f + 1e-5f) << "value " << ch;
        apart = std::max(apart, std::fabs(c.unbalanced[ch] - c.separate[ch]));
      }
    }
    // If balancing changed nothing, the two routes would agree even with the scale ignored. A
    // difference above 0.1 somewhere rules that out.
    EXPECT_GT(apart, 0.1f) << "white balance and exposure must matter here";
  }
}

TEST_F(StageKernelTest, DenoiseMixMatchesReference) {
  // The current image reaches below 0, so the lower clamp is exercised even at amount 0.
  const std::vector<float> cur = randomPixels(1, -1, 2), src = randomPixels(2, 0, 2), den = randomPixels(3, 0, 2);
  auto a = upload(cur), b = upload(src), c = upload(den);
  // The settings become amounts 0, 0.5 and 1, the last one capped from 1.5.
  for (float setting : {0.0f, 50.0f, 150.0f}) {
    SCOPED_TRACE(setting);
    const float amount = denoiseAmount(setting);
    DenoiseMixUniforms u{{amount, 0, 0, 0}};
    std::vector<float> got = run("stage_denoise_mix", {a, b, c}, &u, sizeof u);
    for (std::size_t i = 0; i < got.size(); i += 4) {
      for (int ch = 0; ch < 3; ++ch) {
        // Example at amount 0.5: current 1.0, denoised 0.4 and source 0.8 give 1.0 + 0.5 * (0.4 -
        // 0.8) = 0.8. Only the change made by denoising is added, so edits already in the current
        // image are kept.
        float e = std::clamp(cur[i + ch] + amount * (den[i + ch] - src[i + ch]), 0.0f, 60000.0f);
        ASSERT_NEAR(got[i + ch], e, std::fabs(e) * 1e-3f + 1e-6f);
      }
    }
  }
}

}  // namespace
}  // namespace zelto
