/*
 * Checks the sizes, orientation and picture quality of thumbnails, and the cases in which scaling,
 * turning or encoding returns nothing. Most tests use generated JPEGs with known dimensions; one
 * compares thumbnails from a sample CR2 with a full decode of the same embedded preview.
 */
#include "files/preview_coding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/imageio/jpeg_codec.h"
#include "platform/imageio/jpeg_test_support.h"
#include "raw/libraw_decoder.h"
#include "raw/testing/tiff_writer.h"

namespace zelto {
namespace {

TEST(PreviewCodingTest, ThumbnailSizesAndUndersizedMark) {
  const auto jpeg = makeJpeg(1600, 1067);
  // The fit tier is longer than 1600, so the image keeps its size and is marked undersized.
  auto fit = makeThumbnail(jpeg, PreviewTier::fit, 1);
  ASSERT_TRUE(fit);
  EXPECT_EQ(fit->first->width(), 1600);
  EXPECT_TRUE(fit->second);
  auto grid = makeThumbnail(jpeg, PreviewTier::grid, 1);
  EXPECT_EQ(grid->first->width(), 1024);
  EXPECT_EQ(grid->first->height(), 683);
  EXPECT_FALSE(grid->second);
  auto thumb = makeThumbnail(jpeg, PreviewTier::thumb, 1);
  EXPECT_EQ(thumb->first->width(), 256);
  // 1067 × 256 / 1600 is 170.72, rounded to 171.
  EXPECT_EQ(thumb->first->height(), 171);
}

TEST(PreviewCodingTest, OrientationOfPreviewWinsOverPhoto) {
  const auto plain = makeJpeg(300, 200);
  // No orientation of its own: the photo's 6 turns it.
  auto turned = makeThumbnail(plain, PreviewTier::thumb, 6);
  // 300 × 200 is first reduced to 256 × 171; the quarter turn then swaps the sides.
  EXPECT_EQ(turned->first->width(), 171);
  EXPECT_EQ(turned->first->height(), 256);
  // Its own 6 is applied even when the photo says 8.
  const auto tagged = testing::withExifOrientation(plain, 6);
  auto own = makeThumbnail(tagged, PreviewTier::thumb, 8);
  auto photoOnly = makeThumbnail(plain, PreviewTier::thumb, 6);
  EXPECT_EQ(own->first->width(), 171);
  // Orientations 6 and 8 both give 171 × 256, so the size cannot tell them apart; the corner pixel
  // shows which way the image was turned.
  EXPECT_EQ(own->first->pixel(0, 0)[0], photoOnly->first->pixel(0, 0)[0]);
  EXPECT_FALSE(makeThumbnail(std::vector<std::uint8_t>{0xFF, 0xD8, 0, 0}, PreviewTier::grid, 1));
}

// The grid and thumb tiers from the sample CR2's embedded preview against
// the full decode with interpolated chroma, reduced afterwards: the reduced
// decode replicates chroma and the sizes must still line up pixel for pixel.
TEST(PreviewCodingTest, TiersFromARealPreviewMatchTheFullDecode) {
  const auto embedded = LibRawDecoder().embeddedPreview(ZELTO_CR2_SAMPLE);
  const ImageRef full = decodeJpeg(embedded.data);
  ASSERT_TRUE(full);
  for (const PreviewTier tier : {PreviewTier::grid, PreviewTier::thumb}) {
    SCOPED_TRACE(longEdge(tier));
    const auto thumb = makeThumbnail(embedded.data, tier, 1);
    ASSERT_TRUE(thumb);
    const Image& got = *thumb->first;
    // The reference is reduced to the thumbnail's own size, so each pixel has its counterpart.
    const ImageRef want = areaDownscale(*full, got.width(), got.height());
    double squares = 0;
    for (std::int64_t y = 0; y < got.height(); ++y)
      for (std::int64_t x = 0; x < got.width(); ++x)
        for (int c = 0; c < 3; ++c) {
          const double d = got.pixel(x, y)[c] - want->pixel(x, y)[c];
          squares += d * d;
        }
    const double mean = squares / static_cast<double>(got.width() * got.height() * 3);
    // This is the peak signal-to-noise ratio in decibels; 40 allows a mean squared error of about
    // 6.5 per channel value. The lower bound on the mean avoids dividing by zero when the images
    // are identical.
    EXPECT_GE(10 * std::log10(255.0 * 255.0 / std::max(mean, 1e-9)), 40.0);
  }
}

TEST(PreviewCodingTest, DownscaleRoundsAndRefusesEnlarging) {
  auto big = Image::make(6000, 4000);
  auto grid = downscale(*big, 1024);
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->width(), 1024);
  EXPECT_EQ(grid->height(), 683);
  // A target equal to the long edge is refused as well, since nothing would shrink.
  EXPECT_EQ(downscale(*big, 6000), nullptr);
  EXPECT_EQ(downscale(*big, 0), nullptr);
  EXPECT_EQ(downscale(*Image::make(5000, 1), 256)->height(), 1);
  EXPECT_EQ(applyOrientation(*big, 1), nullptr);
  EXPECT_FALSE(encodeImage(*grid, "public.png", 0.8));
}

}  // namespace
}  // namespace zelto
