/*
 * Tests the numbers behind the output pass and then the pass itself. The first three tests call
 * the uniform calculations directly with ordinary, extreme and NaN settings. The `OutputPassTest`
 * cases render a tiny image with known samples and compare the pixels read back with a CPU
 * calculation of the same step. Expected values are computed in linear light and sRGB encoded
 * last, as the rendered pixels are.
 */
#include "render/stage_math.h"

#include <gtest/gtest.h>

#include "render/recipe_runtime.h"
#include "render/render_test_support.h"

namespace zelto {
namespace {

using render_test::renderAndWait;
using render_test::srgbEncode;

TEST(OutputGeometry, CropTurnAndMinimumSize) {
  struct Case {
    const char* name;
    Geometry g;
    std::int64_t outW, outH;
  };
  Geometry right;
  right.orientation = Orientation::right;
  Geometry zeroWidth;
  // No width at all, and below a crop that begins at the right edge: both leave no columns, yet
  // the output must keep at least one.
  zeroWidth.crop = {0.2f, 0, 0, 1};
  Geometry atEdge;
  atEdge.crop = {1, 0, 0.5f, 1};
  Geometry half;
  half.crop = {0.25f, 0.5f, 0.5f, 0.5f};
  Geometry nan;
  // Only some fields are NaN, but the whole frame is expected back, and the sine and cosine must
  // still be finite.
  nan.crop = {std::nanf(""), 0, std::nanf(""), 1};
  nan.angle = std::nanf("");
  const Case cases[] = {{"full", {}, 6000, 4000},
                        {"right turns the output", right, 4000, 6000},
                        {"width 0 keeps one pixel", zeroWidth, 1, 4000},
                        {"crop starting at x = 1", atEdge, 1, 4000},
                        {"quarter", half, 3000, 2000},
                        {"NaN crop and angle render the full frame", nan, 6000, 4000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutputGeometry o = StageMath::outputGeometry(c.g, 6000, 4000);
    EXPECT_EQ(o.outWidth, c.outW);
    EXPECT_EQ(o.outHeight, c.outH);
    EXPECT_TRUE(std::isfinite(o.cosA) && std::isfinite(o.sinA));
    EXPECT_FALSE(o.keyOn);
  }
  OutputGeometry q = StageMath::outputGeometry(half, 6000, 4000);
  // The centre is in source pixels: (0.25 + 0.25) * 6000 across and (0.5 + 0.25) * 4000 down. Both
  // happen to be 3000.
  EXPECT_FLOAT_EQ(q.cropCenter[0], 3000);
  EXPECT_FLOAT_EQ(q.cropCenter[1], 3000);
  Geometry keystone;
  keystone.perspective.vertical = 30;
  EXPECT_TRUE(StageMath::outputGeometry(keystone, 6000, 4000).keyOn);
}

TEST(Finishing, ClampsAndScalesWithTheOutput) {
  Detail d;
  d.sharpenAmount = 200;
  d.sharpenRadius = 5;
  d.sharpenMasking = 50;
  Vignette v{-100, 0, 0, 0};
  Grain g{50, 50, 50};
  FinishingUniforms f = StageMath::finishing(d, 3000, v, g);
  // An amount of 75 gives strength 1.5, so 200 would give 4; the expected 3 is the upper limit.
  // The radius of 5 is likewise held to 3.
  EXPECT_FLOAT_EQ(f.sharp[0], 3);
  EXPECT_FLOAT_EQ(f.sharp[1], 3);
  EXPECT_FLOAT_EQ(f.sharp[2], 0.06f);
  EXPECT_EQ(f.sharpOn, 1);
  EXPECT_FLOAT_EQ(f.vig[0], -1);
  EXPECT_EQ(f.vigOn, 1);
  EXPECT_FLOAT_EQ(f.grain[1], 4);  // 3000 rows, size 50: 4-pixel cells
  EXPECT_FLOAT_EQ(StageMath::finishing({}, 1000, {}, Grain{10, 0, 50}).grain[1], 1);  // 0.53 raised to 1
  FinishingUniforms off = StageMath::finishing({}, 1000, {}, {});
  // One sum covers the three switches: default settings must leave each of them at 0.
  EXPECT_EQ(off.sharpOn + off.vigOn + off.grainOn, 0);
  Detail nan;
  nan.sharpenAmount = std::nanf("");
  // A NaN amount has to switch sharpening off instead of reaching the shader.
  EXPECT_EQ(StageMath::finishing(nan, 1000, {}, {}).sharpOn, 0);
}

TEST(OutUniforms, AspectFitOfTheOutputAndClampedPeakingThreshold) {
  EditRecipe r = EditRecipe::plainRecipe();
  struct Case {
    Orientation o;
    float threshold;
    float sx, sy, sentThreshold;
  };
  // A 6000 by 4000 output in a square view fills the width and two thirds of the height; turned
  // right, the two swap. Thresholds are held to 0.01 to 0.5, and NaN becomes 0.1.
  const Case cases[] = {{Orientation::up, 0, 1, 0.6666667f, 0.01f},
                        {Orientation::right, 0.9f, 0.6666667f, 1, 0.5f},
                        {Orientation::up, std::nanf(""), 1, 0.6666667f, 0.1f}};
  for (const Case& c : cases) {
    r.geometry.orientation = c.o;
    OutUniforms u = outUniforms(r, 6000, 4000, 1000, 1000, {false, true, c.threshold});
    EXPECT_FLOAT_EQ(u.scale[0], c.sx);
    EXPECT_FLOAT_EQ(u.scale[1], c.sy);
    EXPECT_FLOAT_EQ(u.peakThr, c.sentThreshold);
    // The first overlay is off and the second on, which sets only the bit of value 2.
    EXPECT_EQ(u.ovFlags, 2);
    // The source size stays unturned even when the orientation turns the output.
    EXPECT_FLOAT_EQ(u.srcSize[0], 6000);
  }
}

// The inverse mapping of the output pass, written out for a full crop with
// no angle: output pixel centre -> source pixel.
std::pair<int, int> sourcePixel(const Geometry& g, int outW, int outH, int x, int y, int srcW, int srcH) {
  double u = (x + 0.5) / outW, v = (y + 0.5) / outH;
  // Working back from the output, the flip is undone before the turn; the other order would mirror
  // the wrong axis for left and right.
  if (g.flipHorizontal) u = 1 - u;
  double cx = u, cy = v;
  switch (g.orientation) {
    // Example for a 6x4 source turned right: output pixel (0, 0) has u = 0.125 and v = 0.083,
    // giving cx * 6 = 0.5 and cy * 4 = 3.5, so it shows source pixel (0, 3).
    case Orientation::right: cx = v; cy = 1 - u; break;
    case Orientation::down: cx = 1 - u; cy = 1 - v; break;
    case Orientation::left: cx = 1 - v; cy = u; break;
    case Orientation::up: break;
  }
  // Pixel centres map to centres here, near a fraction of .5, so truncation is not upset by small
  // rounding errors.
  return {static_cast<int>(cx * srcW), static_cast<int>(cy * srcH)};
}

class OutputPassTest : public testing::Test {
 protected:
  // A 32-bit float target keeps the readback from adding rounding of its own.
  std::shared_ptr<RenderEngine> engine = RenderEngine::create(PixelFormat::rgba32Float);
  static constexpr int w = 6, h = 4;
  std::vector<std::uint16_t> samples;
  std::shared_ptr<Texture> source;

  void SetUp() override {
    for (int i = 0; i < w * h; ++i) {
      // Each channel changes with every pixel, so a sample fetched from the wrong place shows. At
      // i = 23 red reaches 58500, still within 16 bits.
      samples.push_back(static_cast<std::uint16_t>(1000 + i * 2500));
      samples.push_back(static_cast<std::uint16_t>(i * 100));
      samples.push_back(static_cast<std::uint16_t>(60000 - i * 2000));
    }
    source = engine->makeTexture(w, h, samples);
  }
  std::vector<float> draw(const EditRecipe& r, int outW, int outH, ViewOverlays ov = {}) {
    auto t = render_test::target(*engine, outW, outH);
    RenderRequest req;
    req.source = source;
    req.recipe = r;
    req.pass = {t};
    req.width = outW;
    req.height = outH;
    req.overlays = ov;
    // A non-fatal check, since the fatal kind cannot be used in a function that returns a value.
    EXPECT_TRUE(renderAndWait(*engine, req));
    return t->readFloats();
  }
};

TEST_F(OutputPassTest, EveryOrientationAndFlipSamplesTheRightSourcePixel) {
  struct Case {
    Orientation o;
    bool flip;
  };
  for (Case c : {Case{Orientation::up, false}, Case{Orientation::right, false}, Case{Orientation::down, false},
                 Case{Orientation::left, false}, Case{Orientation::right, true}, Case{Orientation::up, true}}) {
    SCOPED_TRACE(testing::Message() << "orientation " << static_cast<int>(c.o) << " flip " << c.flip);
    EditRecipe r = EditRecipe::plainRecipe();
    r.geometry.orientation = c.o;
    r.geometry.flipHorizontal = c.flip;
    auto [ow, oh] = engine->outputSize(*source, r);
    // Quarter turns swap width and height; asserting the size first keeps the indexing below in
    // bounds.
    const bool turned = c.o == Orientation::right || c.o == Orientation::left;
    ASSERT_EQ(ow, turned ? h : w);
    ASSERT_EQ(oh, turned ? w : h);
    std::vector<float> got = draw(r, static_cast<int>(ow), static_cast<int>(oh));
    for (int y = 0; y < oh; ++y) {
      for (int x = 0; x < ow; ++x) {
        auto [sx, sy] = sourcePixel(r.geometry, static_cast<int>(ow), static_cast<int>(oh), x, y, w, h);
        for (int ch = 0; ch < 3; ++ch) {
          // Stages hold RGBA16F: 11 significant bits before encoding.
          float e = srgbEncode(samples[(sy * w + sx) * 3 + ch] / 65535.0f);
          ASSERT_NEAR(got[(y * ow + x) * 4 + ch], e, 2e-3) << x << "," << y;
        }
      }
    }
  }
}

// Radius 1 puts every tap on a pixel centre, so the reference needs no
// interpolation: clamp-to-edge neighbours of the linear source.
TEST_F(OutputPassTest, SharpeningMatchesTheUnsharpMaskOnSquareRootLuminance) {
  EditRecipe r = EditRecipe::plainRecipe();
  r.detail.sharpenAmount = 75;  // strength 1.5
  r.detail.sharpenRadius = 1;
  std::vector<float> got = draw(r, w, h);
  auto lin = [&](int x, int y, int c) {
    // Clamping here repeats edge pixels for the neighbours outside the image.
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    return samples[(y * w + x) * 3 + c] / 65535.0;
  };
  auto root = [&](int x, int y) {
    return std::sqrt(std::max(0.2126 * lin(x, y, 0) + 0.7152 * lin(x, y, 1) + 0.0722 * lin(x, y, 2), 0.0));
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double yc = root(x, y);
      // The 1-2-1 blur in both directions: weights of 4, 2 and 1 that add up to 16.
      double blur = (4 * yc + 2 * (root(x, y - 1) + root(x, y + 1) + root(x + 1, y) + root(x - 1, y)) +
                     root(x + 1, y + 1) + root(x - 1, y + 1) + root(x + 1, y - 1) + root(x - 1, y - 1)) / 16;
      double yo = std::max(yc + 1.5 * (yc - blur), 0.0);
      double Y = yc * yc;
      for (int c = 0; c < 3; ++c) {
        // The sharpened root is squared to return to linear luminance, and all channels share one
        // gain, which keeps their ratios. Near black the gain is skipped, as Y would be a
        // vanishing divisor.
        double e = srgbEncode(static_cast<float>(Y > 1e-6 ? lin(x, y, c) * yo * yo / Y : lin(x, y, c)));
        // RGBA16F stages: 11 significant bits, raised by the sharpening gain.
        ASSERT_NEAR(got[(y * w + x) * 4 + c], e, 3e-3) << x << "," << y << " c" << c;
      }
    }
  }
}

TEST_F(OutputPassTest, VignetteAtFullStrengthDarkensByTwoStopsAndClippingIsPainted) {
  EditRecipe r = EditRecipe::plainRecipe();
  r.vignette = {-100, 0, 0, 0};
  std::vector<float> got = draw(r, w, h);
  for (int i = 0; i < w * h; ++i) {
    // Two stops are a division by 4 in linear light, before encoding. Every pixel is expected to
    // darken alike, the centre ones included; only red is compared.
    float e = srgbEncode(samples[i * 3] / 65535.0f / 4);
    ASSERT_NEAR(got[i * 4], e, 2e-3) << i;
  }
  ViewOverlays clip{true, false, 0.1f};
  std::vector<float> marked = draw(EditRecipe::plainRecipe(), w, h, clip);
  // Pixel 0 has blue near white (60000/65535 encodes below 255) and green 0: shadow colour.
  EXPECT_FLOAT_EQ(marked[0], 0.1f);
  // The marking replaces the pixel's own colour: unmarked, its red would encode to about 0.13 and
  // its blue would stay below 1.
  EXPECT_FLOAT_EQ(marked[2], 1.0f);
}

}  // namespace
}  // namespace zelto
