/*
 * Checks the GPU counts against a few hand-worked pixels and against a CPU recount of random ones.
 * The tests share one engine, made and released with the suite, while each builds its own pass and
 * so starts with an empty buffer pool. The recount works in float like the expected fractions,
 * because results are compared for exact equality.
 */
#include "render/histogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "render/render_test_support.h"

namespace zelto {
namespace {

// The C++ reference of histogram_rgb.
Histogram reference(const std::vector<float>& rgba, int w, int h) {
  Histogram r;
  // nearbyint follows the current rounding mode, by default half to even: 0.5 gives 127.5 and so
  // level 128, and 128.5 also gives 128.
  auto level = [](float v) {
    return static_cast<std::uint32_t>(std::nearbyint(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f));
  };
  std::uint32_t shadow = 0, highlight = 0;
  for (int i = 0; i < w * h; ++i) {
    float c[3];
    for (int k = 0; k < 3; ++k) c[k] = std::fmin(std::fmax(rgba[4 * i + k], 0.0f), 1.0f);
    const std::uint32_t l[3] = {level(c[0]), level(c[1]), level(c[2])};
    ++r.red[l[0]];
    ++r.green[l[1]];
    ++r.blue[l[2]];
    // Luma is weighted from the clamped channels before rounding; using the rounded levels could
    // land in a neighbouring bin.
    ++r.luma[level(0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2])];
    // A pixel adds at most one here however many channels are at 0, yet it can count as highlight
    // too, as (1, 0, 0.5) does.
    shadow += (l[0] == 0 || l[1] == 0 || l[2] == 0);
    highlight += (l[0] == 255 || l[1] == 255 || l[2] == 255);
  }
  r.pixelCount = w * h;
  r.shadowClipFraction = static_cast<float>(shadow) / static_cast<float>(w * h);
  r.highlightClipFraction = static_cast<float>(highlight) / static_cast<float>(w * h);
  return r;
}

class HistogramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { engine_ = RenderEngine::create(); }
  static void TearDownTestSuite() { engine_.reset(); }
  std::shared_ptr<Texture> image(int w, int h, const std::vector<float>& rgba) {
    return render_test::floatTexture(*engine_, w, h, rgba);
  }
  static std::shared_ptr<RenderEngine> engine_;
};
std::shared_ptr<RenderEngine> HistogramTest::engine_;

TEST_F(HistogramTest, SinglePixels) {
  HistogramPass pass(*engine_);
  struct Case {
    const char* name;
    float rgb[3];
    int r, g, b;
    float shadow, highlight;
  } cases[] = {
      {"white", {1, 1, 1}, 255, 255, 255, 0, 1},
      {"red with blue half", {1, 0, 0.5f}, 255, 0, 128, 1, 1},
      {"brighter than white, below black", {3, -1, 0.25f}, 255, 0, 64, 1, 1},
      {"ties go to even", {128.5f / 255, 127.5f / 255, 0.2f}, 128, 128, 51, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = pass.histogram(image(1, 1, {c.rgb[0], c.rgb[1], c.rgb[2], 1})).get();
    ASSERT_TRUE(h);
    EXPECT_EQ(h->red[c.r], 1u);
    EXPECT_EQ(h->green[c.g], 1u);
    EXPECT_EQ(h->blue[c.b], 1u);
    EXPECT_EQ(h->pixelCount, 1);
    EXPECT_EQ(h->shadowClipFraction, c.shadow);
    EXPECT_EQ(h->highlightClipFraction, c.highlight);
  }
  auto white = pass.histogram(image(1, 1, {1, 1, 1, 1})).get();
  EXPECT_EQ(white->luma[255], 1u);
  EXPECT_EQ(pass.histogram(nullptr).get(), std::nullopt);
}

TEST_F(HistogramTest, MatchesTheReferenceAcrossWorkGroupsAndReusesBuffers) {
  // 53 = 3 * 16 + 5 and 37 = 2 * 16 + 5, so the last column and row of groups are partly outside
  // the image.
  const int w = 53, h = 37;  // not a multiple of the 16 x 16 groups
  std::mt19937 rng(7);
  // Values run past both ends of 0..1 so that clamping and both clip counts are exercised.
  std::uniform_real_distribution<float> d(-0.1f, 1.1f);
  std::vector<float> px(static_cast<std::size_t>(w) * h * 4);
  for (auto& v : px) v = d(rng);
  HistogramPass pass(*engine_);
  auto tex = image(w, h, px);
  auto a = pass.histogram(tex);
  // Requested before the first result is awaited, so the pass makes one or two buffers depending
  // on whether the first has finished; hence the upper bound below.
  auto b = pass.histogram(tex);
  auto ha = a.get(), hb = b.get();
  ASSERT_TRUE(ha && hb);
  EXPECT_EQ(*ha, reference(px, w, h));
  EXPECT_EQ(*ha, *hb);
  const std::size_t made = pass.bufferCount();
  EXPECT_LE(made, 2u);
  pass.histogram(tex).get();
  EXPECT_EQ(pass.bufferCount(), made);
}

}  // namespace
}  // namespace zelto
