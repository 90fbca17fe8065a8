/*
 * Checks turning, shrinking and row layout of images on pictures small enough to work out by hand.
 * Orientation results are read back as rows of red values and compared with written-out tables.
 * Downscaling is checked first on a single row with known means, then against a slow reference
 * that weights each source pixel by the area an output pixel covers.
 */
#include "platform/imageio/image.h"

#include <gtest/gtest.h>

#include <algorithm>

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

// Outer index is the row, inner the column, sized from the image passed in, so a result with width
// and height not swapped fails the comparison too.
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
  // Orientation 6, for example, is a quarter turn clockwise: the left source column, read from the
  // bottom up, becomes the top row [10 0].
  for (const auto& [o, want] : cases) {
    auto out = orientImage(*src, o);
    ASSERT_TRUE(out) << o;
    EXPECT_EQ(reds(*out), want) << "orientation " << o;
  }
  // Null here does not mean failure: 1 needs no turn, while 0 and 9 lie outside Exif's range of 1
  // to 8.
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
  // Enlarging, here from 4 to 5 columns, is refused with an exception.
  EXPECT_THROW(areaDownscale(*img, 5, 1), std::invalid_argument);
}

// Against the exact area mean in doubles, for reductions slight and large,
// in both directions, including the last row and column of the source.
TEST(ImageTest, AreaDownscaleMatchesExactAreaMeans) {
  struct Case {
    std::int64_t sw, sh, w, h;
  };
  for (const Case c : {Case{1080, 7, 1024, 5}, Case{37, 29, 5, 3}, Case{9, 100, 9, 7}, Case{5, 5, 1, 1}}) {
    auto img = Image::make(c.sw, c.sh);
    for (std::int64_t y = 0; y < c.sh; ++y) {
      for (std::int64_t x = 0; x < c.sw; ++x) {
        img->pixel(x, y)[0] = static_cast<std::uint8_t>((x * 37 + y * 11) % 256);
        // Blue is lit only along the last row and column, so a reduction that loses the source's
        // edge shows up: 5 × 5 to 1 × 1 must give 9 · 255 / 25 = 91.8, within one level.
        img->pixel(x, y)[2] = static_cast<std::uint8_t>(x == c.sw - 1 || y == c.sh - 1 ? 255 : 0);
      }
    }
    const auto out = areaDownscale(*img, c.w, c.h);
    const double sx = static_cast<double>(c.sw) / static_cast<double>(c.w);
    const double sy = static_cast<double>(c.sh) / static_cast<double>(c.h);
    for (std::int64_t oy = 0; oy < c.h; ++oy) {
      for (std::int64_t ox = 0; ox < c.w; ++ox) {
        for (int ch : {0, 2}) {
          double sum = 0;
          for (std::int64_t y = 0; y < c.sh; ++y) {
            // Length of source row y inside the output row's span, 0 when they do not meet. From 7
            // rows to 5, output row 1 spans 1.4 to 2.8 and takes 0.6 of row 1 and 0.8 of row 2.
            const double wy = std::max(0.0, std::min((oy + 1) * sy, y + 1.0) - std::max(oy * sy, 1.0 * y));
            for (std::int64_t x = 0; x < c.sw && wy > 0; ++x) {
              const double wx = std::max(0.0, std::min((ox + 1) * sx, x + 1.0) - std::max(ox * sx, 1.0 * x));
              sum += wx * wy * img->pixel(x, y)[ch];
            }
          }
          EXPECT_NEAR(out->pixel(ox, oy)[ch], sum / (sx * sy), 1.0) << c.sw << "x" << c.sh << " at " << ox << "," << oy;
        }
        EXPECT_EQ(out->pixel(ox, oy)[3], 255);
      }
    }
  }
}

TEST(ImageTest, PaddedRowsKeepStride) {
  Image img(3, 2, 64);
  // A stride above the 3 × 4 = 12 bytes of a row is kept, and the last row is padded too (2 × 64 =
  // 128); one below 12 is raised to it.
  EXPECT_EQ(img.bytesPerRow(), 64);
  EXPECT_EQ(img.bytes().size(), 128u);
  EXPECT_EQ(Image(3, 2, 4).bytesPerRow(), 12);
}

}  // namespace
}  // namespace zelto
