#include "platform/imageio/image.h"

#include <gtest/gtest.h>

namespace zelto {
namespace {

// A 3 × 2 image whose red byte holds 10 × row + column, so that every
// pixel's origin can be read back after a transform.
ImageRef numbered() {
  auto img = Image::make(3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) img->pixel(x, y)[0] = static_cast<std::uint8_t>(10 * y + x);
  return img;
}

std::vector<std::vector<int>> reds(const Image& img) {
  std::vector<std::vector<int>> out(static_cast<std::size_t>(img.height()));
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) out[static_cast<std::size_t>(y)].push_back(img.pixel(x, y)[0]);
  return out;
}

TEST(ImageTest, OrientationsTurnAsExifDefines) {
  // Source rows: [0 1 2] [10 11 12].
  const std::vector<std::pair<int, std::vector<std::vector<int>>>> cases = {
      {2, {{2, 1, 0}, {12, 11, 10}}},
      {3, {{12, 11, 10}, {2, 1, 0}}},
      {4, {{10, 11, 12}, {0, 1, 2}}},
      {5, {{0, 10}, {1, 11}, {2, 12}}},
      {6, {{10, 0}, {11, 1}, {12, 2}}},
      {7, {{12, 2}, {11, 1}, {10, 0}}},
      {8, {{2, 12}, {1, 11}, {0, 10}}},
  };
  const auto src = numbered();
  for (const auto& [o, want] : cases) {
    auto out = orientImage(*src, o);
    ASSERT_TRUE(out) << o;
    EXPECT_EQ(reds(*out), want) << "orientation " << o;
  }
  EXPECT_EQ(orientImage(*src, 1), nullptr);
  EXPECT_EQ(orientImage(*src, 9), nullptr);
  EXPECT_EQ(orientImage(*src, 0), nullptr);
}

TEST(ImageTest, AreaDownscaleAveragesCoveredPixels) {
  auto img = Image::make(4, 1);
  const std::uint8_t v[] = {0, 100, 200, 40};
  for (int x = 0; x < 4; ++x) img->pixel(x, 0)[1] = v[x];
  auto half = areaDownscale(*img, 2, 1);
  EXPECT_EQ(half->pixel(0, 0)[1], 50);
  EXPECT_EQ(half->pixel(1, 0)[1], 120);
  // 4 → 3: each output covers 4/3 source pixels.
  auto third = areaDownscale(*img, 3, 1);
  EXPECT_EQ(third->pixel(0, 0)[1], 25);   // (0 + 100/3) * 3/4
  EXPECT_EQ(third->pixel(1, 0)[1], 150);  // (100·2/3 + 200·2/3) * 3/4
  EXPECT_EQ(third->pixel(2, 0)[3], 255);
  EXPECT_THROW(areaDownscale(*img, 5, 1), std::invalid_argument);
}

TEST(ImageTest, PaddedRowsKeepStride) {
  Image img(3, 2, 64);
  EXPECT_EQ(img.bytesPerRow(), 64);
  EXPECT_EQ(img.bytes().size(), 128u);
  EXPECT_EQ(Image(3, 2, 4).bytesPerRow(), 12);
}

}  // namespace
}  // namespace zelto
