/*
 * Runs compare blits on a real engine and reads the destination back to check individual pixels.
 * Source textures from `ramp` encode their own coordinates in red and green, so a copied pixel
 * tells where it came from. Untouched pixels show the backdrop.
 */
#include "render/compare_blit.h"

#include <gtest/gtest.h>

#include <future>

namespace zelto {
namespace {

class CompareBlitTest : public ::testing::Test {
 protected:
  // One engine serves the whole suite and is released after its last test.
  static void SetUpTestSuite() { engine_ = RenderEngine::create(); }
  static void TearDownTestSuite() { engine_.reset(); }
  // A w x h RGBA8 texture whose pixel (x, y) has red x and green y.
  std::shared_ptr<Texture> ramp(int w, int h) {
    // Coordinates are stored in single bytes, so they stay unique up to 256 pixels a side.
    auto t = makeCompareTarget(*engine_, w, h, PixelFormat::rgba8Unorm).first;
    std::vector<std::uint8_t> px;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) px.insert(px.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 200, 255});
    t->replace(px.data(), static_cast<std::size_t>(w) * 4);
    return t;
  }
  static std::shared_ptr<RenderEngine> engine_;
};
std::shared_ptr<RenderEngine> CompareBlitTest::engine_;

TEST_F(CompareBlitTest, CopiesClippedRegionsAndSkipsNegativeOrigins) {
  auto src = ramp(4, 4);
  auto [dst, pass] = makeCompareTarget(*engine_, 6, 3, PixelFormat::rgba8Unorm);
  ASSERT_TRUE(dst && pass);
  std::promise<double> gpu;
  std::promise<void> shown;
  Drawable drawable{dst, [&](const std::shared_ptr<Texture>&) { shown.set_value(); }};
  ASSERT_TRUE(presentCompare(*engine_,
                             {{src, 1, 1, 3, 3, 4, 1},    // runs past the right edge: 2 columns, 2 rows copied
                              {src, 0, 0, 2, 2, -1, 0}},  // negative origin: skipped
                             dst, true, drawable, [&](double t) { gpu.set_value(t); }));
  // Waiting on both promises keeps the locals captured by reference alive until the callbacks have
  // run, and delays the readback until the copy is done.
  EXPECT_GE(gpu.get_future().get(), 0.0);
  shown.get_future().get();
  auto px = dst->readBytes();
  auto at = [&](int x, int y) { return &px[4 * (y * 6 + x)]; };
  EXPECT_EQ(at(0, 0)[0], 46);  // backdrop (0.18 x 255)
  // Source (1, 1) lands at (4, 1), and below (2, 2) lands at (5, 2), the last pixel that fits.
  EXPECT_EQ(at(4, 1)[0], 1);
  EXPECT_EQ(at(4, 1)[1], 1);
  EXPECT_EQ(at(5, 2)[0], 2);
  EXPECT_EQ(at(5, 2)[1], 2);
  EXPECT_EQ(at(3, 1)[0], 46);  // nothing left of the copied columns
}

TEST_F(CompareBlitTest, EmptyListWithClearAndZeroSizedTargets) {
  auto [dst, pass] = makeCompareTarget(*engine_, 2, 2, PixelFormat::rgba8Unorm);
  // With no blits, drawable or callback the clear alone is still committed, so the result is true.
  ASSERT_TRUE(presentCompare(*engine_, {}, dst, true, std::nullopt, nullptr));
  auto px = dst->readBytes();
  EXPECT_EQ(px[0], 46);
  EXPECT_EQ(px[3], 255);
  auto [none, nopass] = makeCompareTarget(*engine_, 0, 5, PixelFormat::rgba8Unorm);
  EXPECT_EQ(none, nullptr);
  EXPECT_FALSE(nopass);
  // A missing destination is refused before a command buffer is made.
  EXPECT_FALSE(presentCompare(*engine_, {}, nullptr, true, std::nullopt, nullptr));
}

}  // namespace
}  // namespace zelto
