/*
 * Checks the step from texture bytes to image, the step from segmentation buffer to mask, and the
 * masks found in pictures whose answer is known. Small helpers make textures of one float value,
 * so the expected bytes can be worked out by hand, and turn a painted or decoded picture into the
 * AnalysisImage that compute takes. Where a throw is expected, ADD_FAILURE follows the call, so a
 * call that returns normally fails the test.
 */
#include "cull/mask_computer.h"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "cull/cull_test_support.h"
#include "platform/core/float_bytes.h"

namespace zelto {
namespace {

// Repacks a float's bits as a half float. Zero has to leave early: its exponent field is 0, which
// the change of bias would turn into −112 and smear over the other bits.
std::uint16_t halfOf(float v) {
  // Exact for the values used here (0, 0.25, 0.5, 1, 2 and −1).
  if (v == 0) return 0;
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
  const std::uint32_t sign = (bits >> 16) & 0x8000;
  // The float's exponent bias of 127 is exchanged for the half's 15. For 0.5 the field is 126,
  // which gives 14 and the half 0x3800; −1 gives 15 and, with its sign, 0xBC00.
  const int exponent = static_cast<int>((bits >> 23) & 0xFF) - 127 + 15;
  return static_cast<std::uint16_t>(sign | (exponent << 10) | ((bits >> 13) & 0x3FF));
}

// Rows are packed at 8 bytes per pixel. R, G and B hold `value` and alpha is always 1.
std::vector<std::uint8_t> halfTexture(std::int64_t w, std::int64_t h, float value) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w * h * 8));
  const std::uint16_t v = halfOf(value), one = halfOf(1);
  for (std::int64_t i = 0; i < w * h; ++i) {
    for (int c = 0; c < 4; ++c) std::memcpy(bytes.data() + i * 8 + c * 2, c == 3 ? &one : &v, 2);
  }
  return bytes;
}

TEST(AnalysisImage, ReadBackAveragesBlocksAndEncodesSRGB) {
  // The scale is 1024 / 4000 = 0.256, so 3000 rows become 768. Every block averages to linear 0.5,
  // which the sRGB curve takes to about 0.7354, or 187.5 of 255, rounded to 188.
  const auto big = AnalysisImage::fromTexturePixels(PixelFormat::rgba16Float, 4000, 3000,
                                                    halfTexture(4000, 3000, 0.5f), 1024);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->width, 1024);
  EXPECT_EQ(big->height, 768);
  EXPECT_EQ(big->rgba[0], 188);
  EXPECT_EQ(big->rgba[3], 255);
  // A long edge of 600 is already under 1024, so the size must not change. The value 2 has to be
  // held to 1 before it becomes a byte.
  const auto small = AnalysisImage::fromTexturePixels(PixelFormat::rgba16Float, 600, 400, halfTexture(600, 400, 2.0f), 1024);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->width, 600);
  EXPECT_EQ(small->rgba[0], 255) << "above 1";
  EXPECT_EQ(AnalysisImage::fromTexturePixels(PixelFormat::rgba16Float, 8, 8, halfTexture(8, 8, -1.0f), 8)->rgba[1], 0);
  std::vector<std::uint8_t> unorm(8 * 2 * 2, 0xFF);  // 16-bit unsigned normalised white
  EXPECT_EQ(AnalysisImage::fromTexturePixels(PixelFormat::rgba16Unorm, 2, 2, unorm, 1024)->rgba[2], 255);
  EXPECT_FALSE(AnalysisImage::fromTexturePixels(PixelFormat::rgba8Unorm, 2, 2, unorm, 1024));
  EXPECT_FALSE(AnalysisImage::fromTexturePixels(PixelFormat::rgba16Float, 0, 2, {}, 1024));
}

TEST(AnalysisImage, LinearRGBClampsIntoTheImage) {
  AnalysisImage image{2, 2, {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 188, 188, 188, 255}};
  // A coordinate of 1 lies just past the last pixel, so (1, 1) must clamp to the bottom-right one,
  // the only grey. Its 188 decodes to about 0.503.
  EXPECT_NEAR(image.linearRGB(1, 1)[0], 0.503f, 0.001f);
  EXPECT_EQ(image.linearRGB(0.2f, 0.2f)[1], 0);
  EXPECT_NEAR(image.linearRGB(5, -3)[2], 0.0f, 1e-6f) << "clamped to the top-right pixel";
  ASSERT_TRUE(image.makeImage());
  EXPECT_EQ(image.makeImage()->pixel(1, 1)[0], 188);
}

TEST(MaskComputer, PixelBuffersOfEveryFormat) {
  // 0.5 × 255 = 127.5 is cut to 127, not rounded, and 1.7 is held to 1. NaN isn't above 0, so it
  // ends as 0 like the negative value.
  const std::vector<float> floats = {0.5f, 1.7f, std::nanf(""), -1.0f};
  const std::string fb = floatBytes(floats);
  PixelBuffer f{4, 1, 16, fourCharCode("L00f"), {fb.begin(), fb.end()}};
  EXPECT_EQ(MaskComputer::bitmapFromPixelBuffer(f).pixels, (std::vector<std::uint8_t>{127, 255, 0, 0}));
  PixelBuffer h{2, 1, 4, fourCharCode("L00h"), {}};
  for (float v : {0.25f, 1.0f}) {
    const std::uint16_t bits = halfOf(v);
    h.bytes.push_back(static_cast<std::uint8_t>(bits & 0xFF));
    h.bytes.push_back(static_cast<std::uint8_t>(bits >> 8));
  }
  EXPECT_EQ(MaskComputer::bitmapFromPixelBuffer(h).pixels, (std::vector<std::uint8_t>{63, 255}));
  PixelBuffer bytes{2, 2, 3, fourCharCode("L008"), {1, 2, 99, 3, 4, 99}};  // rows padded
  EXPECT_EQ(MaskComputer::bitmapFromPixelBuffer(bytes).pixels, (std::vector<std::uint8_t>{1, 2, 3, 4}));

  struct Bad { PixelBuffer buffer; const char* message; };
  // In turn: no width, no bytes, and 3 bytes where 2 rows of 2 need 4. The last buffer has all the
  // bytes its size asks for, so only its format can be refused.
  const Bad bad[] = {{{0, 1, 1, fourCharCode("L008"), {1}}, "empty mask buffer"},
                     {{2, 2, 2, fourCharCode("L008"), {}}, "empty mask buffer"},
                     {{2, 2, 2, fourCharCode("L008"), {1, 2, 3}}, "empty mask buffer"},
                     {{1, 1, 4, fourCharCode("BGRA"), {1, 2, 3, 4}}, "unsupported mask pixel format"}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.message);
    try {
      (void)MaskComputer::bitmapFromPixelBuffer(b.buffer);
      ADD_FAILURE();
    } catch (const MaskComputeError& e) {
      EXPECT_EQ(e.kase, MaskComputeError::Case::failed);
      EXPECT_STREQ(e.what(), b.message);
    }
  }
}

// Copies row by row, so the result is packed however the photo's rows are spaced. The photo must
// hold 4 bytes per pixel.
AnalysisImage maskComputerImageOf(const Image& photo) {
  AnalysisImage image{photo.width(), photo.height(), {}};
  for (std::int64_t y = 0; y < photo.height(); ++y) {
    image.rgba.insert(image.rgba.end(), photo.row(y), photo.row(y) + photo.width() * 4);
  }
  return image;
}

TEST(MaskComputer, SubjectAndBackgroundShareTheSubjectsBitmap) {
  // An orange ball left of centre before a blue-grey wall: about 9% of the picture.
  const auto photo = testing_support::paint(320, 240, [](std::int64_t x, std::int64_t y) {
    const bool ball = std::hypot(static_cast<double>(x) - 120, static_cast<double>(y) - 110) <= 50;
    const auto wobble = static_cast<std::uint8_t>((x * 7 + y * 13) % 9);
    return ball ? std::array<std::uint8_t, 3>{230, 120, 30}
                : std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(110 + wobble), 120, 140};
  });
  const AnalysisImage image = maskComputerImageOf(*photo);
  const MaskBitmap subject = MaskComputer::compute(AIMaskKind::subject, image);
  EXPECT_EQ(subject.width, 320);
  EXPECT_EQ(subject.height, 240);
  // The disc has π × 50² ≈ 7854 of the 76800 pixels, a share of about 0.102; the tolerance allows
  // roughly 0.087 to 0.117.
  EXPECT_NEAR(subject.coverage(), 3.14159 * 50 * 50 / (320.0 * 240.0), 0.015);
  EXPECT_EQ(subject.pixels[static_cast<std::size_t>(110 * 320 + 120)], 255) << "the ball's centre";
  EXPECT_EQ(subject.pixels[static_cast<std::size_t>(200 * 320 + 280)], 0) << "the wall";
  EXPECT_EQ(MaskComputer::compute(AIMaskKind::background, image), subject);
}

TEST(MaskComputer, TheSamplePhotosTowerIsItsSubject) {
  const auto preview = testing_support::cr2Preview(1024);
  if (!preview) GTEST_SKIP() << "the sample CR2 is not installed";
  // As the camera rendered it, and darker, as the editor renders the RAW file before any edit.
  for (const double gain : {1.0, 0.55}) {
  SCOPED_TRACE(gain);
  AnalysisImage image = maskComputerImageOf(*preview);
  for (std::size_t i = 0; i < image.rgba.size(); ++i) {
    // Every fourth byte is alpha and keeps its value. The gain is at most 1, so the rounded
    // product still fits a byte.
    if (i % 4 != 3) image.rgba[i] = static_cast<std::uint8_t>(std::lround(image.rgba[i] * gain));
  }
  const MaskBitmap subject = MaskComputer::compute(AIMaskKind::subject, image);
  EXPECT_GT(subject.coverage(), 0.005);
  EXPECT_LT(subject.coverage(), 0.3);
  // The share selected of a region given in fractions of the picture.
  const auto selected = [&](double x0, double y0, double x1, double y1) {
    double hits = 0, n = 0;
    for (auto y = static_cast<std::int64_t>(y0 * subject.height); y < y1 * subject.height; ++y) {
      for (auto x = static_cast<std::int64_t>(x0 * subject.width); x < x1 * subject.width; ++x) {
        hits += subject.pixels[static_cast<std::size_t>(y * subject.width + x)] >= 128;
        ++n;
      }
    }
    return hits / n;
  };
  EXPECT_GT(selected(0.19, 0.3, 0.26, 0.6), 0.05) << "the thin red and white mast left of centre";
  EXPECT_LT(selected(0.5, 0.05, 0.95, 0.45), 0.01) << "the sky";
  EXPECT_LT(selected(0.4, 0.6, 0.95, 0.85), 0.01) << "the forest and the fields";
  }
}

TEST(MaskComputer, APlainPhotoHoldsNoSubjectNorPeopleAndSkyAlwaysAnswers) {
  auto photo = testing_support::solid(32, 24, 102, 153, 230);
  AnalysisImage image{32, 24, {}};
  for (std::int64_t y = 0; y < 24; ++y) image.rgba.insert(image.rgba.end(), photo->row(y), photo->row(y) + 32 * 4);

  struct Case { AIMaskKind kind; const char* message; };
  for (const Case c : {Case{AIMaskKind::subject, "no subject found"}, Case{AIMaskKind::background, "no subject found"},
                       Case{AIMaskKind::people, "no people found"}}) {
    SCOPED_TRACE(c.message);
    try {
      (void)MaskComputer::compute(c.kind, image);
      ADD_FAILURE();
    } catch (const MaskComputeError& e) {
      EXPECT_EQ(e.kase, MaskComputeError::Case::nothingFound);
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EXPECT_EQ(MaskComputer::compute(AIMaskKind::sky, image).coverage(), 1.0f);

  // There are 10 bytes where 32 × 24 × 4 = 3072 belong. People reports this as noImage, whereas
  // sky answers with a mask that selects nothing.
  AnalysisImage malformed{32, 24, std::vector<std::uint8_t>(10)};
  try {
    (void)MaskComputer::compute(AIMaskKind::people, malformed);
    ADD_FAILURE();
  } catch (const MaskComputeError& e) {
    EXPECT_EQ(e.kase, MaskComputeError::Case::noImage);
    EXPECT_STREQ(e.what(), "no image to analyse");
  }
  EXPECT_EQ(MaskComputer::compute(AIMaskKind::sky, malformed).coverage(), 0);
}

}  // namespace
}  // namespace zelto

namespace zelto {
namespace {

TEST(AnalysisImage, ReadsBackAPrivateTextureFromTheGPU) {
  auto device = Device::createDefault();
  auto texture = device->makeTexture({PixelFormat::rgba16Float, 40, 30, usageShaderRead, StorageMode::privateStorage});
  ASSERT_TRUE(texture);
  const auto bytes = halfTexture(40, 30, 0.5f);
  // Rows are 40 × 8 = 320 bytes apart. Reading back at 20 halves both edges, so 2 × 2 blocks of
  // equal values are averaged and 0.5 again encodes to 188.
  texture->replace(bytes.data(), 40 * 8);
  const auto image = AnalysisImage::readBack(*texture, 20);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 20);
  EXPECT_EQ(image->height, 15);
  EXPECT_EQ(image->rgba[0], 188);
  auto wrongFormat = device->makeTexture({PixelFormat::rgba8Unorm, 4, 4, usageShaderRead, StorageMode::shared});
  EXPECT_FALSE(AnalysisImage::readBack(*wrongFormat, 20));
}

}  // namespace
}  // namespace zelto
