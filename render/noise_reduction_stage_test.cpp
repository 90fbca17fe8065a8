#include "render/noise_reduction_stage.h"

#include "render/look_test_support.h"

namespace zelto {
namespace {
using namespace looktest;

// Plain C++ reference of one `stage_nr` pass, on 4-float pixels; images
// between passes are rounded to half as the GPU stores them. Luma
// differences are scaled to the local level, as in the kernel.
V3 enc(const float* c) {
  V3 q{std::sqrt(std::max(c[0], 0.0f)), std::sqrt(std::max(c[1], 0.0f)), std::sqrt(std::max(c[2], 0.0f))};
  const float y = luma(q);
  return {y, q[2] - y, q[0] - y};
}
V3 dec(V3 e) {
  const float r = e[0] + e[2], b = e[0] + e[1], g = (e[0] - 0.2126f * r - 0.0722f * b) / 0.7152f;
  V3 q{std::max(r, 0.0f), std::max(g, 0.0f), std::max(b, 0.0f)};
  return {q[0] * q[0], q[1] * q[1], q[2] * q[2]};
}

Image pass(const Image& in, const NRUniforms& u) {
  Image out = in;
  const float k[5] = {1, 4, 6, 4, 1};
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x) {
      V3 v[25], tent{0, 0, 0};
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
          const float* s = in.at(std::clamp(x + u.stride * dx, 0, in.w - 1), std::clamp(y + u.stride * dy, 0, in.h - 1));
          V3 e = u.encodeIn ? enc(s) : V3{s[0], s[1], s[2]};
          v[(dy + 2) * 5 + dx + 2] = e;
          if (std::abs(dx) <= 1 && std::abs(dy) <= 1)
            for (int c = 0; c < 3; ++c) tent[c] += e[c] * (2 - std::abs(dx)) * (2 - std::abs(dy)) / 16.0f;
        }
      const V3 e0 = v[12];
      const float refY = e0[0] * (1 - u.lumaRef) + tent[0] * u.lumaRef;
      const float toLevel = kNrMidGrey / std::max(tent[0], kNrLevelFloor);
      float sl = 0, wl = 0, sc1 = 0, sc2 = 0, wc = 0;
      for (int i = 0; i < 25; ++i) {
        const float ws = k[i / 5] * k[i % 5], d = (v[i][0] - refY) * toLevel;
        if (u.lumaOn) {
          const float w = ws * std::exp(-d * d * u.invL);
          sl += w * v[i][0], wl += w;
        }
        if (u.chromaOn) {
          const float d1 = v[i][1] - tent[1], d2 = v[i][2] - tent[2];
          const float w = ws * std::exp(-d * d * u.invYc - (d1 * d1 + d2 * d2) * u.invC);
          sc1 += w * v[i][1], sc2 += w * v[i][2], wc += w;
        }
      }
      V3 o = e0;
      if (wl > 1e-6f) o[0] = sl / wl;
      if (wc > 1e-6f) o[1] = sc1 / wc, o[2] = sc2 / wc;
      if (u.decodeOut) o = stageOut(dec(o));
      float* t = out.at(x, y);
      for (int c = 0; c < 3; ++c) t[c] = toHalf(o[c]);
    }
  return out;
}

Image reference(const Image& in, const Detail& d) {
  const auto passes = StageMath::noiseReductionPasses(d);
  Image im = in;
  for (std::size_t i = 0; i < passes.size(); ++i) im = pass(im, nrUniforms(passes[i], i == 0, i + 1 == passes.size()));
  return im;
}

NoiseReductionKernels& nrKernels() {
  static NoiseReductionKernels k(engine().library(), engine().device());
  return k;
}

Image filtered(const std::shared_ptr<Texture>& src, const Detail& d,
              const std::optional<StageAUniforms>& whiteBalance = std::nullopt) {
  auto dst = stageTexture(src->width(), src->height());
  auto cb = engine().queue().makeCommandBuffer();
  auto inter = encodeNoiseReduction(*cb, nrKernels(), engine().pool(), src, dst, d, std::nullopt, whiteBalance);
  EXPECT_TRUE(inter.has_value());
  finish(cb);
  for (auto& t : inter.value_or(std::vector<std::shared_ptr<Texture>>{})) engine().pool().recycle(t);
  return download(dst);
}
Image runGpu(const Image& in, const Detail& d) { return filtered(upload(in), d); }

// Half storage between passes (11 bits) and exp() on the GPU; the sqrt
// domain roughly doubles the relative step after decoding.
constexpr float kTolerance = 4e-3f;

// Each thread filters a column of pixels a band of strides apart: an image
// that is no multiple of the work group or of any band (101 x 67) has
// partial bands at every stride, and its taps clamp at the borders.
TEST(NoiseReductionStage, PassesMatchTheReference) {
  struct Case {
    const char* name;
    float luma, chroma;
  };
  const Case cases[] = {{"luma only", 50, 0}, {"chroma only", 0, 50}, {"both strong", 100, 100}, {"light", 10, 5}};
  for (const auto& [w, h] : {std::pair{64, 48}, {101, 67}}) {
    Image in = seededImage(w, h, 11, 0.2f, 0.3f);
    in.at(30, 20)[0] = in.at(30, 20)[1] = in.at(30, 20)[2] = 4;  // hot speckle: no similar neighbours
    in.at(0, 0)[1] = -0.1f;                                      // negative channel: decoded as 0
    in.at(w - 1, h - 1)[0] = 2;                                  // a bright corner, read clamped
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << w << " x " << h);
      Detail d;
      d.lumaNoiseReduction = c.luma, d.chromaNoiseReduction = c.chroma;
      EXPECT_LT(maxError(runGpu(in, d), reference(in, d)), kTolerance);
    }
  }
}

// A region is filtered as it is in the whole image, every pass reading
// right values up to the strides' reach; beyond that reach the output is
// left as it was.
TEST(NoiseReductionStage, ARegionIsFilteredAsInTheWholeImageAndNothingBeyondItsReachIsWritten) {
  Detail d;
  d.lumaNoiseReduction = 60, d.chromaNoiseReduction = 40;  // five passes, strides up to 16
  EXPECT_EQ(noiseReductionReach(d), 2 * (1 + 2 + 4 + 8 + 16));
  const Image in = seededImage(200, 120, 23, 0.05f, 0.5f);
  const Image whole = runGpu(in, d);
  const PixelRegion region{90, 50, 130, 80};
  Image marked = in;
  for (float& v : marked.px) v = -1;  // a value no pass writes
  auto src = upload(in);
  auto dst = upload(marked);
  auto cb = engine().queue().makeCommandBuffer();
  auto inter = encodeNoiseReduction(*cb, nrKernels(), engine().pool(), src, dst, d, region);
  ASSERT_TRUE(inter.has_value());
  finish(cb);
  for (auto& t : *inter) engine().pool().recycle(t);
  const Image got = download(dst);
  float worst = 0;
  for (int y = region.y0; y < region.y1; ++y)
    for (int x = region.x0; x < region.x1; ++x)
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(got.at(x, y)[c] - whole.at(x, y)[c]));
  EXPECT_EQ(worst, 0.0f);
  for (const auto& [x, y] : {std::pair{0, 0}, {29, 60}, {191, 60}, {199, 119}}) {
    EXPECT_EQ(got.at(x, y)[0], -1.0f) << x << "," << y;
  }
}

// A flat grey ground with grain that is even in the square-root domain (as
// photon noise is), crossed by a vertical line `width` pixels wide.
Image lineOverGrain(float ground, float line, int width, unsigned seed) {
  constexpr float kGrain = 0.006f;  // in sqrt(linear)
  std::mt19937 rng(seed);
  std::normal_distribution<float> grain(0, kGrain);
  Image im{48, 32, std::vector<float>(48 * 32 * 4)};
  for (int y = 0; y < im.h; ++y)
    for (int x = 0; x < im.w; ++x) {
      const float q = std::sqrt(x >= 24 && x < 24 + width ? line : ground) + grain(rng);
      float* p = im.at(x, y);
      p[0] = p[1] = p[2] = toHalf(q * q), p[3] = 1;
    }
  return im;
}
float columnsMean(const Image& im, int x0, int x1) {
  float sum = 0;
  for (int y = 0; y < im.h; ++y)
    for (int x = x0; x < x1; ++x) sum += im.at(x, y)[1];
  return sum / static_cast<float>(im.h * (x1 - x0));
}
float groundSpread(const Image& im) {  // standard deviation left of the line, away from it
  const float m = columnsMean(im, 4, 16);
  float sum = 0;
  for (int y = 0; y < im.h; ++y)
    for (int x = 4; x < 16; ++x) sum += (im.at(x, y)[1] - m) * (im.at(x, y)[1] - m);
  return std::sqrt(sum / static_cast<float>(im.h * 12));
}

// The filter avoids edges at every exposure: a thin wire or strut keeps its
// contrast against a noisy ground, dark or bright, while the ground's grain
// is smoothed. The GPU output is measured, and the reference agrees with it.
TEST(NoiseReductionStage, ThinLinesSurviveWhileTheGroundIsSmoothed) {
  struct Case {
    const char* name;
    float ground, line;
    int width;
    float amount;
  };
  const Case cases[] = {{"bright wire on a dark ground", 0.02f, 0.05f, 1, 20},
                        {"bright wire on a dark ground, strong", 0.02f, 0.05f, 1, 46},
                        {"dark strut against a bright sky", 0.3f, 0.1f, 2, 46},
                        {"dark strut in a dim sky", 0.06f, 0.025f, 2, 30},
                        {"wire on a very dark ground", 0.004f, 0.01f, 1, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image in = lineOverGrain(c.ground, c.line, c.width, 7);
    Detail d;
    d.lumaNoiseReduction = c.amount;
    const Image out = runGpu(in, d);
    EXPECT_LT(maxError(out, reference(in, d)), kTolerance);
    const auto contrast = [&](const Image& im) {
      return columnsMean(im, 24, 24 + c.width) - 0.5f * (columnsMean(im, 18, 22) + columnsMean(im, 28, 32));
    };
    EXPECT_GT(contrast(out) / contrast(in), 0.85f);
    EXPECT_LT(groundSpread(out), 0.6f * groundSpread(in));
  }
}

// The first pass reads its input in the input's own format (the frame's
// source: 16-bit unsigned normalised, or half floats) and may apply white
// balance and exposure as it reads: the result is then the one of the white
// balance stage's half-float output, within half rounding. A format it
// cannot read is refused rather than misread.
TEST(NoiseReductionStage, TheFirstPassReadsItsInputsFormatAndMayApplyWhiteBalance) {
  Detail d;
  d.lumaNoiseReduction = 40, d.chromaNoiseReduction = 20;
  const Image in = seededImage(37, 23, 3, 0.05f, 0.6f);
  StageAUniforms wb;
  wb.mul[0] = 1.8f, wb.mul[2] = 1.4f;
  Image balanced = in;
  for (std::size_t i = 0; i < balanced.px.size(); ++i)
    if (i % 4 != 3) balanced.px[i] = toHalf(std::min(balanced.px[i] * wb.mul[i % 4], 60000.0f));
  const auto unorm = [&] {
    auto t = engine().device().makeTexture(
        {PixelFormat::rgba16Unorm, in.w, in.h, usageShaderRead | usageShaderWrite, StorageMode::shared});
    std::vector<std::uint16_t> bits(in.px.size());
    for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = std::uint16_t(std::lround(in.px[i] * 65535));
    t->replace(bits.data(), static_cast<std::size_t>(in.w) * 8);
    return t;
  };
  const std::pair<const char*, std::shared_ptr<Texture>> inputs[] = {
      {"half float", upload(in)}, {"full float", upload(in, PixelFormat::rgba32Float)}, {"16-bit", unorm()}};
  for (const auto& [name, src] : inputs) {
    SCOPED_TRACE(name);
    EXPECT_LT(maxError(filtered(src, d), reference(in, d)), kTolerance);
    EXPECT_LT(maxError(filtered(src, d, wb), reference(balanced, d)), kTolerance) << "white balanced";
  }
  auto bytes = stageTexture(in.w, in.h, PixelFormat::rgba8Unorm);
  auto dst = stageTexture(in.w, in.h);
  auto cb = engine().queue().makeCommandBuffer();
  EXPECT_FALSE(encodeNoiseReduction(*cb, nrKernels(), engine().pool(), bytes, dst, d).has_value());
  finish(cb);
}

TEST(NoiseReductionStage, AWrongUniformIsCaught) {
  Detail d;
  d.lumaNoiseReduction = 60;
  auto passes = StageMath::noiseReductionPasses(d);
  const Image in = seededImage(16, 8, 5, 0.1f, 0.6f);
  NRUniforms u = nrUniforms(passes[0], true, true);
  auto src = upload(in);
  auto dst = stageTexture(in.w, in.h);
  auto cb = engine().queue().makeCommandBuffer();
  NRUniforms wrong = u;
  wrong.invL *= 0.25f;  // deliberately a wider tolerance than the reference's
  ComputeEncoder e = cb->makeComputeEncoder();
  e.setPipeline(kernel("stage_nr"));
  e.setTexture(src, 0);
  e.setTexture(dst, 1);
  e.setBytes(&wrong, sizeof wrong, 0);
  e.dispatchThreads(in.w, in.h);
  finish(cb);
  EXPECT_LT(maxError(download(dst), pass(in, u)) , 1.0f);
  EXPECT_GT(maxError(download(dst), pass(in, u)), kTolerance);
}

TEST(NoiseReductionStage, PassLists) {
  Detail d;
  EXPECT_TRUE(StageMath::noiseReductionPasses(d).empty());
  d.lumaNoiseReduction = 50;
  auto p = StageMath::noiseReductionPasses(d);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_FLOAT_EQ(p[0].lumaRef, 0.55f);
  EXPECT_FALSE(p[2].chroma);
  EXPECT_EQ(p[2].stride, 4);
  d.lumaNoiseReduction = 0, d.chromaNoiseReduction = 50;
  p = StageMath::noiseReductionPasses(d);
  ASSERT_EQ(p.size(), 5u);
  EXPECT_EQ(p[4].stride, 16);
  for (const auto& q : p) EXPECT_FALSE(q.luma);
  Detail big, nan;
  big.lumaNoiseReduction = 250, big.chromaNoiseReduction = -5;
  Detail hundred;
  hundred.lumaNoiseReduction = 100;
  EXPECT_EQ(StageMath::noiseReductionPasses(big), StageMath::noiseReductionPasses(hundred));
  nan.lumaNoiseReduction = NAN;
  EXPECT_TRUE(StageMath::noiseReductionPasses(nan).empty());
}

}  // namespace
}  // namespace zelto
