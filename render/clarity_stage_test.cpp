/*
 * Compares the GPU clarity stage with a plain C++ version of the same arithmetic. `reference`
 * builds its pyramid with `pyramid` and `blur`, then runs `clarityApply` on each pixel, while
 * `runGpu` sends the same image through the real kernels. Both sides share `pyramidSizes`,
 * `fineBlur` and `coarseBlur`, so an error in those would not show up as a difference;
 * `SizesAndBlurs` checks them against fixed numbers instead.
 */
#include "render/clarity_stage.h"

#include "render/look_test_support.h"

namespace zelto {
namespace {
using namespace looktest;

// Plain C++ reference: the pyramid (2 floats per pixel, rounded to half as
// RG16F stores it) and `clarity_apply`.
struct Level {
  int w, h;
  std::vector<float> v;  // 2 per pixel
  // Row-major with the two channels interleaved: with w = 13, `at(2, 1, 1)` is element (13 + 2) *
  // 2 + 1 = 31.
  float& at(int x, int y, int c) { return v[(static_cast<std::size_t>(y) * w + x) * 2 + c]; }
};

// One direction of a separable Gaussian. Results go to a separate copy, so later pixels still read
// unblurred neighbours.
Level blur(Level in, const BlurUniforms& u) {
  Level out = in;
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x)
      for (int c = 0; c < 2; ++c) {
        float s = 0, ws = 0;
        for (int k = -u.radius; k <= u.radius; ++k) {
          const float w = std::exp(-float(k * k) * u.inv2s2);
          // Taps beyond the border repeat the edge pixel, so their weight still counts and the
          // level does not darken at its sides.
          s += w * in.at(std::clamp(x + u.dir[0] * k, 0, in.w - 1), std::clamp(y + u.dir[1] * k, 0, in.h - 1), c);
          ws += w;
        }
        // Rounding after each pass matters: the GPU stores the intermediate level as half floats
        // too.
        out.at(x, y, c) = toHalf(s / ws);
      }
  return out;
}

std::pair<Level, Level> pyramid(const Image& im) {
  const PyramidSizes s = pyramidSizes(im.w, im.h);
  Level fine{s.fineW, s.fineH, std::vector<float>(s.fineW * s.fineH * 2)};
  Level coarse{s.coarseW, s.coarseH, std::vector<float>(s.coarseW * s.coarseH * 2)};
  for (int y = 0; y < fine.h; ++y)
    for (int x = 0; x < fine.w; ++x) {
      float a = 0, b = 0;
      for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
          // An odd side repeats its last pixel: at width 101, x = 50 asks for columns 100 and 101,
          // and the latter becomes 100.
          const float* p = im.at(std::min(2 * x + i, im.w - 1), std::min(2 * y + j, im.h - 1));
          V3 c{std::max(p[0], 0.0f), std::max(p[1], 0.0f), std::max(p[2], 0.0f)};
          // Channel 0 averages square-root luma, used for local contrast; channel 1 averages the
          // smallest colour component, which the dehaze branch reads as its haze estimate.
          a += std::sqrt(luma(c)), b += std::min({c[0], c[1], c[2]});
        }
      fine.at(x, y, 0) = toHalf(a / 4), fine.at(x, y, 1) = toHalf(b / 4);
    }
  for (int y = 0; y < coarse.h; ++y)
    for (int x = 0; x < coarse.w; ++x)
      for (int c = 0; c < 2; ++c) {
        float s2 = 0;
        for (int j = 0; j < 4; ++j)
          for (int i = 0; i < 4; ++i) s2 += fine.at(std::min(4 * x + i, fine.w - 1), std::min(4 * y + j, fine.h - 1), c);
        // Repeated edge samples are counted too, so the divisor is 16 even where the block
        // overhangs the fine level.
        coarse.at(x, y, c) = toHalf(s2 / 16);
      }
  // Coarse has already been taken from the unblurred fine level, matching the order of the GPU
  // passes.
  BlurUniforms fb = fineBlur(im.w, im.h), cbu = coarseBlur(im.w, im.h);
  fine = blur(fine, fb);
  fb.dir[0] = 0, fb.dir[1] = 1;
  fine = blur(fine, fb);
  coarse = blur(coarse, cbu);
  cbu.dir[0] = 0, cbu.dir[1] = 1;
  coarse = blur(coarse, cbu);
  return {fine, coarse};
}

// `c0` is the colour the pyramid was built from and `c` the one being changed. Dehaze runs first,
// so the detail step scales its result while still measuring detail on `c0`.
V3 clarityApply(V3 c0, V3 c, float u, float v, const Image& fine, const Image& coarse, const ClarityUniforms& k) {
  if (k.dehaze > 0) {
    const float dark = bilinear(coarse, 2, u, v)[1];
    // The floor of 0.2 limits the stretch to five times. With dehaze 0.9 and dark 0.5, t is 0.595,
    // and a component of 0.7 drops to about 0.50 while 1 stays at 1.
    const float t = std::clamp(1 - 0.9f * k.dehaze * dark, 0.2f, 1.0f);
    for (float& x : c) x = std::max((x - 1) / t + 1, 0.0f);
    const float yd = luma(c);
    for (float& x : c) x = std::max(yd + (x - yd) * (1 + 0.2f * k.dehaze), 0.0f);
  } else if (k.dehaze < 0) {
    // At dehaze -1 a colour moves halfway to 0.75 grey.
    for (float& x : c) x = x + (0.75f - x) * (-k.dehaze * 0.5f);
  }
  if (k.clarity != 0 || k.texture != 0) {
    const float y0 = std::sqrt(std::max(luma(c0), 0.0f));
    // Midtone weight: 1 at y0 = 0.5, falling to 0.5 at 0 and 1. It applies to clarity but not to
    // texture.
    const float mw = 1 - 0.5f * (2 * y0 - 1) * (2 * y0 - 1);
    const float delta = k.clarity * 0.8f * (y0 - bilinear(coarse, 2, u, v)[0]) * mw +
                        k.texture * (y0 - bilinear(fine, 2, u, v)[0]);
    const float y1 = luma(c);
    // Near-black pixels are left alone because the gain divides by their luma.
    if (y1 > 1e-5f) {
      const float s = std::max(std::sqrt(y1) + delta, 0.0f);
      // One gain for the three components keeps their ratios. With y1 = 0.25 and delta = 0.1, s is
      // 0.6 and the gain 0.36 / 0.25 = 1.44; the cap of 8 restrains dark pixels.
      for (float& x : c) x *= std::min(s * s / y1, 8.0f);
    }
  }
  return c;
}

Image reference(const Image& in, const ClarityUniforms& k) {
  auto [f, c] = pyramid(in);
  const Image fine{f.w, f.h, f.v}, coarse{c.w, c.h, c.v};
  Image out = in;
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x) {
      const float* p = in.at(x, y);
      V3 c0{p[0], p[1], p[2]};
      // Adding 0.5 samples the pyramid at pixel centres in normalised coordinates, which are
      // independent of the level's size.
      V3 o = stageOut(clarityApply(c0, c0, (x + 0.5f) / in.w, (y + 0.5f) / in.h, fine, coarse, k));
      std::copy(o.begin(), o.end(), out.at(x, y));
    }
  return out;
}

Image runGpu(const Image& in, const ClarityUniforms& k) {
  static const ClarityKernels kernels = ClarityKernels::load(engine().library(), engine().device());
  auto src = upload(in);
  auto dst = stageTexture(in.w, in.h);
  auto cb = engine().queue().makeCommandBuffer();
  auto pyr = buildClarityPyramid(*cb, kernels, engine().pool(), src);
  EXPECT_TRUE(pyr.has_value());
  encodeClarity(*cb, kernels, *pyr, src, dst, k);
  finish(cb);
  // The levels are the caller's to return, and must not be reused while the command buffer may
  // still read them, hence after `finish`.
  engine().pool().recycle(pyr->fine);
  engine().pool().recycle(pyr->coarse);
  return download(dst);
}

// Half output and half pyramid levels (11 bits each, compounded by the
// sqrt-domain gain), and llvmpipe's bilinear weights, which are coarser
// than float when sampling the pyramid.
constexpr float kTolerance = 5e-3f;

TEST(ClarityStage, SettingsMatchTheReference) {
  struct Case {
    const char* name;
    ClarityUniforms u;
  };
  const Case cases[] = {{"clarity", {0.8f, 0, 0, 0}},   {"negative clarity", {-1, 0, 0, 0}},
                        {"texture", {0, 0.7f, 0, 0}},   {"dehaze", {0, 0, 0.9f, 0}},
                        {"haze veil", {0, 0, -1, 0}},   {"all", {0.5f, -0.4f, 0.3f, 0}}};
  const Image in = smoothImage(64, 48, 21, 1.2f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(maxError(runGpu(in, c.u), reference(in, c.u)), kTolerance);
  }
  ClarityUniforms wrong{0.8f, 0, 0, 0};
  wrong.clarity = 1;  // the GPU runs 1, the reference 0.8
  // Guards the tolerance itself: a clarity error of 0.2 has to exceed it, otherwise the
  // comparisons above would prove little.
  EXPECT_GT(maxError(runGpu(in, wrong), reference(in, {0.8f, 0, 0, 0})), kTolerance);
}

TEST(ClarityStage, SizesAndBlurs) {
  struct Case {
    int w, h, fw, fh, cw, ch;
  };
  for (const Case& c : {Case{100, 60, 50, 30, 13, 8}, Case{101, 61, 51, 31, 13, 8}}) {
    const PyramidSizes s = pyramidSizes(c.w, c.h);
    EXPECT_EQ(s.fineW, c.fw);
    EXPECT_EQ(s.fineH, c.fh);
    EXPECT_EQ(s.coarseW, c.cw);
    EXPECT_EQ(s.coarseH, c.ch);
  }
  struct Blur {
    int side, fineRadius, coarseRadius;
  };
  // For 6000 the sigmas are 2 and 5, so 2.5 sigma is 5 and 12.5, rounded up to 13. 1000 falls to
  // the lower sigma limits and 30000 to the upper ones.
  for (const Blur& b : {Blur{6000, 5, 13}, Blur{1000, 2, 3}, Blur{30000, 16, 16}}) {
    EXPECT_EQ(fineBlur(b.side, 10).radius, b.fineRadius);
    EXPECT_EQ(coarseBlur(b.side, 10).radius, b.coarseRadius);
  }
  Detail d;
  d.clarity = 150, d.texture = NAN, d.dehaze = -30;
  const ClarityUniforms u = clarityUniforms(d);
  EXPECT_EQ(u.clarity, 1);
  EXPECT_EQ(u.texture, 0);
  EXPECT_FLOAT_EQ(u.dehaze, -0.3f);
}

}  // namespace
}  // namespace zelto
