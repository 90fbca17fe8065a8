/*
 * Encodes synthetic pictures with encodeJpeg and checks what readJpegInfo, decodeJpeg and
 * decodeJpegResized make of the bytes. A smooth gradient serves the tests of size and approximate
 * colour, while a seeded texture serves the pixel-exact comparisons between two ways to the same
 * result. For header cases, the helpers of jpeg_test_support.h patch the encoded bytes before they
 * are read back.
 */
#include "platform/imageio/jpeg_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/imageio/jpeg_test_support.h"

#include <turbojpeg.h>

namespace zelto {
namespace {

// Red follows x and green follows y, so a sample shows whether a decode kept its place: the middle
// of a 64 × 48 picture is 32 * 255 / 64 = 127 in red and 24 * 255 / 48 = 127 in green.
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
  // The tolerance of 6 allows for the loss of quantisation and 4:2:0 chroma.
  EXPECT_NEAR(back->pixel(32, 24)[0], 127, 6);
  EXPECT_NEAR(back->pixel(32, 24)[1], 127, 6);
  EXPECT_NEAR(back->pixel(32, 24)[2], 128, 6);
}

TEST(JpegCodecTest, ScaledDecodeStaysAtOrAboveRequest) {
  auto jpeg = *encodeJpeg(*gradient(1600, 1000), 0.8);
  // Only halving scales are used: 1/2 gives 800 < 1024, and 3/4 (1200),
  // which would reach it, decodes slower than the full frame.
  EXPECT_EQ(decodeJpeg(jpeg, 1024)->width(), 1600);
  // An exact hit counts as reaching the request: half of 1600 is 800, so the full frame is not
  // needed.
  EXPECT_EQ(decodeJpeg(jpeg, 800)->width(), 800);
  EXPECT_EQ(decodeJpeg(jpeg)->width(), 1600);
  // The smallest scale reaching 256 is 1/4 (400), 1/8 gives 200.
  EXPECT_EQ(decodeJpeg(jpeg, 256)->width(), 400);
  // No scale reaches 5000, so the frame comes back at its own size and is not enlarged.
  EXPECT_EQ(decodeJpeg(jpeg, 5000)->width(), 1600);
}

TEST(JpegCodecTest, ReducesBelowTheSmallestScaleWhileReading) {
  auto jpeg = *encodeJpeg(*gradient(2400, 1600), 0.8);
  auto small = decodeJpeg(jpeg, 100);  // 1/8 gives 300 × 200, then 3 × 3 blocks
  ASSERT_TRUE(small);
  EXPECT_EQ(small->width(), 100);
  // The 1/8 decode has 200 rows, and 200 / 3 = 66.7 is cut to 66.
  EXPECT_EQ(small->height(), 66);
  EXPECT_NEAR(small->pixel(50, 33)[0], 127, 6);
  EXPECT_NEAR(small->pixel(50, 33)[1], 127, 6);
  EXPECT_NEAR(small->pixel(50, 33)[2], 128, 6);
  EXPECT_EQ(small->pixel(50, 33)[3], 255);
}

// Detail everywhere, so a row decoded or reduced from the wrong source rows
// shows.
ImageRef textured(int w, int h) {
  auto img = Image::make(w, h);
  // The fixed seed gives the same picture on each run, and the unsigned arithmetic wraps by
  // definition, so the sequence does not depend on the platform.
  std::uint32_t seed = 7;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      auto* p = img->pixel(x, y);
      // The top bits add noise of 0 to 15 to red and, in the next line, 0 to 63 to green; sums
      // above 255 wrap in the cast, which adds hard edges.
      p[0] = static_cast<std::uint8_t>(x / 3 + (seed >> 28));
      p[1] = static_cast<std::uint8_t>(y / 2 + (seed >> 26));
      p[2] = static_cast<std::uint8_t>((x ^ y) & 0xff);
    }
  return img;
}

// Sizes are compared first because the row loop reads b with a's width and height. Each row is
// compared over width * 4 bytes, alpha included, so padding between rows does not count.
bool samePixels(const Image& a, const Image& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (std::int64_t y = 0; y < a.height(); ++y)
    if (!std::equal(a.row(y), a.row(y) + a.width() * 4, b.row(y))) return false;
  return true;
}

TEST(JpegCodecTest, ResizedDecodeEqualsDecodeThenAreaDownscale) {
  // Results of a few megapixels are decoded in bands side by side, each
  // skipping to its rows; small ones in one.
  const auto jpeg = *encodeJpeg(*textured(4000, 3000), 0.85);
  struct Case {
    std::int64_t width, height;
    std::int64_t minLongEdge;  // the scale decodeJpeg picks for it
  };
  // For the 4000 × 3000 source, 2560 needs the full frame (half gives 2000), 2000 × 1500 is
  // exactly the half scale, and 1999 × 1499 lies just under it. 400 and 256 both start from 1/8,
  // which gives 500 × 375.
  for (const Case c : {Case{2560, 1920, 2560}, Case{1707, 1280, 1707}, Case{1999, 1499, 1999},
                       Case{2000, 1500, 2000}, Case{400, 300, 400}, Case{256, 192, 256}, Case{200, 150, 200}, Case{4000, 3000, 0}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const ImageRef resized = decodeJpegResized(jpeg, c.width, c.height);
    ASSERT_TRUE(resized);
    ImageRef expected = decodeJpeg(jpeg, c.minLongEdge);
    // When the scaled decode already has the wanted width, as at 2000 or 4000, it is the expected
    // picture itself.
    if (expected->width() != c.width) expected = areaDownscale(*expected, c.width, c.height);
    EXPECT_TRUE(samePixels(*resized, *expected));
  }
  // A small frame takes one band.
  const auto small = *encodeJpeg(*textured(300, 200), 0.85);
  // Half of 300 is 150, short of 250, so both sides start from the full frame.
  EXPECT_TRUE(samePixels(*decodeJpegResized(small, 250, 166), *areaDownscale(*decodeJpeg(small, 250), 250, 166)));
}

TEST(JpegCodecTest, LargeImagesEncodeInBandsThatDecodeAsOnePiece) {
  // Odd sides: partial MCUs at the right edge and a short last band.
  const auto image = textured(2001, 1203);
  // 2001 × 1203 is about 2.4 megapixels, above the 2 megapixels from which encodeJpeg works in
  // bands.
  const auto banded = encodeJpeg(*image, 0.9);
  ASSERT_TRUE(banded);
  tjhandle c = tjInitCompress();
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // The reference must use encodeJpeg's own settings, 4:2:0 and quality 90 for 0.9, or the pixels
  // would differ for reasons other than the bands. TurboJPEG allocates the null buffer itself,
  // hence the tjFree.
  ASSERT_EQ(tjCompress2(c, image->row(0), 2001, static_cast<int>(image->bytesPerRow()), 1203, TJPF_RGBA, &buffer,
                        &size, TJSAMP_420, 90, 0),
            0);
  const std::vector<std::uint8_t> whole(buffer, buffer + size);
  tjFree(buffer);
  tjDestroy(c);
  ASSERT_NE(*banded, whole);  // the bands were joined, not one stream
  const auto a = decodeJpeg(*banded), b = decodeJpeg(whole);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->height(), 1203);
  for (std::int64_t y = 0; y < 1203; ++y) {
    ASSERT_TRUE(std::equal(a->row(y), a->row(y) + 2001 * 4, b->row(y))) << "row " << y;
  }
}

TEST(JpegCodecTest, ResizedDecodeRefusesBadSizesAndBytes) {
  const auto jpeg = *encodeJpeg(*gradient(640, 480), 0.8);
  EXPECT_EQ(decodeJpegResized(jpeg, 0, 10), nullptr);
  // One pixel too many on a single side is enough to refuse, so width and height are each held
  // against the frame.
  EXPECT_EQ(decodeJpegResized(jpeg, 641, 480), nullptr);
  EXPECT_EQ(decodeJpegResized(jpeg, 640, 481), nullptr);
  EXPECT_EQ(decodeJpegResized(std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}, 10, 10), nullptr);
  auto cut = jpeg;
  cut.resize(20);
  EXPECT_EQ(decodeJpegResized(cut, 320, 240), nullptr);
  // A truncated tail still gives the picture, as the plain decode does.
  const auto taller = testing::withFrameSize(*encodeJpeg(*textured(3000, 2000), 0.8), 3000, 2400);
  // The header claims 2400 rows while the data holds 2000. Half scale gives 1500 × 1200, which
  // covers 1400 × 1120, and the result has its full height although the last rows have no data.
  const ImageRef tail = decodeJpegResized(taller, 1400, 1120);
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->height(), 1120);
}

TEST(JpegCodecTest, ExifOrientationIsRead) {
  auto jpeg = testing::withExifOrientation(*encodeJpeg(*gradient(8, 8), 0.9), 6);
  EXPECT_EQ(readJpegInfo(jpeg)->orientation, 6);
  EXPECT_TRUE(decodeJpeg(jpeg));
}

TEST(JpegCodecTest, HostileExifOffsetsStayInsideTheBuffer) {
  const auto plain = *encodeJpeg(*gradient(8, 8), 0.9);
  // The values near 2^32 would wrap if a length were added in 32 bits: 0xFFFFFFFE + 2 is 0. The
  // TIFF block is 10 bytes long, so offset 10 points just past its end and 9 leaves one byte of
  // the two-byte entry count.
  for (std::uint32_t offset : {0xFFFFFFFFu, 0xFFFFFFFEu, 0x80000000u, 0xFFFFFFF0u, 10u, 9u}) {
    SCOPED_TRACE(offset);
    auto jpeg = testing::withExifIfdOffset(plain, offset);
    auto info = readJpegInfo(jpeg);
    ASSERT_TRUE(info);
    // A bad EXIF block costs only the orientation; the frame size is still reported.
    EXPECT_FALSE(info->orientation);
  }
}

TEST(JpegCodecTest, FrameSizesTheDataCannotHoldAreRefused) {
  const auto plain = *encodeJpeg(*gradient(16, 16), 0.9);
  // 65500 × 65500 is about 4.29 billion pixels, nearly sixteen times kMaxJpegPixels, claimed by
  // the data of a 16 × 16 picture.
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
