#include "cull/sky_estimator.h"

#include <gtest/gtest.h>

#include "cull/cull_test_support.h"

namespace zelto {
namespace {

std::vector<std::uint8_t> rgbaOf(const Image& image) {
  std::vector<std::uint8_t> out;
  for (std::int64_t y = 0; y < image.height(); ++y) {
    out.insert(out.end(), image.row(y), image.row(y) + image.width() * 4);
  }
  return out;
}

MaskBitmap skyOf(const Image& image) { return SkyEstimator::estimate(image.width(), image.height(), rgbaOf(image)); }

std::uint8_t at(const MaskBitmap& m, std::int64_t x, std::int64_t y) { return m.pixels[static_cast<std::size_t>(y * m.width + x)]; }

TEST(SkyEstimator, TooSmallOrMalformedGivesAnEmptyMask) {
  const auto thin = SkyEstimator::estimate(100, 8, std::vector<std::uint8_t>(100 * 8 * 4, 200));
  EXPECT_EQ(thin.width, 100);
  EXPECT_EQ(thin.height, 8);
  EXPECT_EQ(thin.coverage(), 0);
  const auto wrong = SkyEstimator::estimate(20, 20, std::vector<std::uint8_t>(7, 200));
  EXPECT_EQ(wrong.pixels.size(), 400u);
  EXPECT_EQ(wrong.coverage(), 0);
  EXPECT_EQ(SkyEstimator::estimate(0, 0, {}).pixels.size(), 1u);
}

TEST(SkyEstimator, UniformBlueAndOvercastAreAllSky) {
  for (auto [r, g, b] : {std::array<std::uint8_t, 3>{102, 153, 230}, std::array<std::uint8_t, 3>{204, 204, 204}}) {
    SCOPED_TRACE(int(r));
    const auto mask = skyOf(*testing_support::solid(64, 48, r, g, b));
    EXPECT_TRUE(std::all_of(mask.pixels.begin(), mask.pixels.end(), [](std::uint8_t v) { return v == 255; }));
  }
}

TEST(SkyEstimator, SkyOverGrassWithABirdAndALowBlueAreaApart) {
  const std::int64_t W = 300, H = 200;
  auto grass = testing_support::texture(W, H, 2);
  auto image = testing_support::paint(W, H, [&](std::int64_t x, std::int64_t y) {
    // A bird below the seed band: sky-like but too far in colour to be grown into.
    if (x == 150 && y == 70) return std::array<std::uint8_t, 3>{130, 153, 230};
    if (y < 0.4 * H) return std::array<std::uint8_t, 3>{102, 153, 230};
    if (y > 0.8 * H && x > 20 && x < 60) return std::array<std::uint8_t, 3>{102, 153, 230};  // a pool
    const std::uint8_t v = grass->pixel(x, y)[0];
    return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(v / 3), v, static_cast<std::uint8_t>(v / 4)};
  });
  const auto mask = skyOf(*image);
  EXPECT_EQ(at(mask, 100, 30), 255) << "sky well above the horizon";
  EXPECT_EQ(at(mask, 150, 70), 255) << "the bird is filled";
  EXPECT_EQ(at(mask, 100, 150), 0) << "grass well below it";
  EXPECT_EQ(at(mask, 40, 185), 0) << "blue away from the sky region";
  int soft = 0;  // rows of the transition around the horizon at row 80
  for (std::int64_t y = 70; y < 90; ++y) soft += at(mask, 100, y) > 0 && at(mask, 100, y) < 255;
  EXPECT_GE(soft, 3) << "a soft transition at the horizon";
  EXPECT_LE(soft, 8);
}

TEST(SkyEstimator, TooLittleSkyAndHolesTooBigToFill) {
  // A blue corner of 6 × 6 in a 100 × 100 grey-green frame: 0.36% of the pixels.
  auto small = testing_support::paint(100, 100, [](std::int64_t x, std::int64_t y) {
    return x < 6 && y < 6 ? std::array<std::uint8_t, 3>{102, 153, 230} : std::array<std::uint8_t, 3>{60, 90, 40};
  });
  EXPECT_EQ(skyOf(*small).coverage(), 0);
  auto hole = testing_support::paint(60, 60, [](std::int64_t x, std::int64_t y) {
    return (x == 30 || x == 31) && (y == 30 || y == 31) ? std::array<std::uint8_t, 3>{130, 153, 230}
                                                        : std::array<std::uint8_t, 3>{102, 153, 230};
  });
  EXPECT_LT(at(skyOf(*hole), 30, 30), 255) << "a 2 × 2 hole stays open";
}

TEST(SkyEstimator, BoxBlur) {
  std::vector<float> grid(25, 0.0f);
  grid[12] = 1;
  EXPECT_EQ(SkyEstimator::boxBlur(grid, 5, 5, 0), grid);
  const auto blurred = SkyEstimator::boxBlur(grid, 5, 5, 1);
  for (std::int64_t y = 1; y <= 3; ++y)
    for (std::int64_t x = 1; x <= 3; ++x) EXPECT_FLOAT_EQ(blurred[static_cast<std::size_t>(y * 5 + x)], 1.0f / 9);
  EXPECT_EQ(blurred[0], 0);
  EXPECT_EQ(SkyEstimator::boxBlur(std::vector<float>(12, 1.0f), 4, 3, 2), std::vector<float>(12, 1.0f));
}

}  // namespace
}  // namespace zelto
