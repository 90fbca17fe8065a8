#include "platform/imageio/jpeg_codec.h"

#include <gtest/gtest.h>

#include "platform/imageio/jpeg_test_support.h"

namespace zelto {
namespace {

ImageRef gradient(int w, int h) {
  auto img = Image::make(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      auto* p = img->pixel(x, y);
      p[0] = static_cast<std::uint8_t>(x * 255 / w);
      p[1] = static_cast<std::uint8_t>(y * 255 / h);
      p[2] = 128;
    }
  return img;
}

TEST(JpegCodecTest, RoundTripKeepsSizeAndColour) {
  auto jpeg = encodeJpeg(*gradient(64, 48), 0.82);
  ASSERT_TRUE(jpeg);
  auto info = readJpegInfo(*jpeg);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->width, 64);
  EXPECT_EQ(info->height, 48);
  EXPECT_FALSE(info->orientation);
  auto back = decodeJpeg(*jpeg);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width(), 64);
  EXPECT_NEAR(back->pixel(32, 24)[0], 127, 6);
  EXPECT_NEAR(back->pixel(32, 24)[1], 127, 6);
  EXPECT_NEAR(back->pixel(32, 24)[2], 128, 6);
}

TEST(JpegCodecTest, ScaledDecodeStaysAtOrAboveRequest) {
  auto jpeg = *encodeJpeg(*gradient(1600, 1000), 0.8);
  // Only halving scales are used: 1/2 gives 800 < 1024, and 3/4 (1200),
  // which would reach it, decodes slower than the full frame.
  EXPECT_EQ(decodeJpeg(jpeg, 1024)->width(), 1600);
  EXPECT_EQ(decodeJpeg(jpeg, 800)->width(), 800);
  EXPECT_EQ(decodeJpeg(jpeg)->width(), 1600);
  // The smallest scale reaching 256 is 1/4 (400), 1/8 gives 200.
  EXPECT_EQ(decodeJpeg(jpeg, 256)->width(), 400);
  EXPECT_EQ(decodeJpeg(jpeg, 5000)->width(), 1600);
}

TEST(JpegCodecTest, ReducesBelowTheSmallestScaleWhileReading) {
  auto jpeg = *encodeJpeg(*gradient(2400, 1600), 0.8);
  auto small = decodeJpeg(jpeg, 100);  // 1/8 gives 300 × 200, then 3 × 3 blocks
  ASSERT_TRUE(small);
  EXPECT_EQ(small->width(), 100);
  EXPECT_EQ(small->height(), 66);
  EXPECT_NEAR(small->pixel(50, 33)[0], 127, 6);
  EXPECT_NEAR(small->pixel(50, 33)[1], 127, 6);
  EXPECT_NEAR(small->pixel(50, 33)[2], 128, 6);
  EXPECT_EQ(small->pixel(50, 33)[3], 255);
}

TEST(JpegCodecTest, ExifOrientationIsRead) {
  auto jpeg = testing::withExifOrientation(*encodeJpeg(*gradient(8, 8), 0.9), 6);
  EXPECT_EQ(readJpegInfo(jpeg)->orientation, 6);
  EXPECT_TRUE(decodeJpeg(jpeg));
}

TEST(JpegCodecTest, HostileExifOffsetsStayInsideTheBuffer) {
  const auto plain = *encodeJpeg(*gradient(8, 8), 0.9);
  for (std::uint32_t offset : {0xFFFFFFFFu, 0xFFFFFFFEu, 0x80000000u, 0xFFFFFFF0u, 10u, 9u}) {
    SCOPED_TRACE(offset);
    auto jpeg = testing::withExifIfdOffset(plain, offset);
    auto info = readJpegInfo(jpeg);
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->orientation);
  }
}

TEST(JpegCodecTest, FrameSizesTheDataCannotHoldAreRefused) {
  const auto plain = *encodeJpeg(*gradient(16, 16), 0.9);
  const auto huge = testing::withFrameSize(plain, 65500, 65500);
  EXPECT_FALSE(readJpegInfo(huge));
  EXPECT_EQ(decodeJpeg(huge, 256), nullptr);
  EXPECT_EQ(decodeJpeg(huge), nullptr);
  // A frame a little larger than the data still decodes (a truncated tail).
  const auto taller = testing::withFrameSize(plain, 16, 40);
  EXPECT_TRUE(readJpegInfo(taller));
  EXPECT_TRUE(decodeJpeg(taller));
}

TEST(JpegCodecTest, BadBytesGiveNothing) {
  const std::vector<std::uint8_t> junk = {1, 2, 3, 4, 5, 6};
  EXPECT_FALSE(readJpegInfo(junk));
  EXPECT_EQ(decodeJpeg(junk), nullptr);
  auto jpeg = *encodeJpeg(*gradient(32, 32), 0.8);
  jpeg.resize(20);
  EXPECT_EQ(decodeJpeg(jpeg), nullptr);
  EXPECT_FALSE(encodeJpeg(Image(0, 0), 0.8));
}

}  // namespace
}  // namespace zelto
