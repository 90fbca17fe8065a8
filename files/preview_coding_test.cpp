#include "files/preview_coding.h"

#include <gtest/gtest.h>

#include "platform/imageio/jpeg_codec.h"
#include "platform/imageio/jpeg_test_support.h"
#include "raw/testing/tiff_writer.h"

namespace zelto {
namespace {

TEST(PreviewCodingTest, ThumbnailSizesAndUndersizedMark) {
  const auto jpeg = makeJpeg(1600, 1067);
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
  EXPECT_EQ(thumb->first->height(), 171);
}

TEST(PreviewCodingTest, OrientationOfPreviewWinsOverPhoto) {
  const auto plain = makeJpeg(300, 200);
  // No orientation of its own: the photo's 6 turns it.
  auto turned = makeThumbnail(plain, PreviewTier::thumb, 6);
  EXPECT_EQ(turned->first->width(), 171);
  EXPECT_EQ(turned->first->height(), 256);
  // Its own 6 is applied even when the photo says 8.
  const auto tagged = testing::withExifOrientation(plain, 6);
  auto own = makeThumbnail(tagged, PreviewTier::thumb, 8);
  auto photoOnly = makeThumbnail(plain, PreviewTier::thumb, 6);
  EXPECT_EQ(own->first->width(), 171);
  EXPECT_EQ(own->first->pixel(0, 0)[0], photoOnly->first->pixel(0, 0)[0]);
  EXPECT_FALSE(makeThumbnail(std::vector<std::uint8_t>{0xFF, 0xD8, 0, 0}, PreviewTier::grid, 1));
}

TEST(PreviewCodingTest, DownscaleRoundsAndRefusesEnlarging) {
  auto big = Image::make(6000, 4000);
  auto grid = downscale(*big, 1024);
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->width(), 1024);
  EXPECT_EQ(grid->height(), 683);
  EXPECT_EQ(downscale(*big, 6000), nullptr);
  EXPECT_EQ(downscale(*big, 0), nullptr);
  EXPECT_EQ(downscale(*Image::make(5000, 1), 256)->height(), 1);
  EXPECT_EQ(applyOrientation(*big, 1), nullptr);
  EXPECT_FALSE(encodeImage(*grid, "public.png", 0.8));
}

}  // namespace
}  // namespace zelto
