/*
 * Checks the watermark from its settings to the blended pixels. The first tests pin the placement
 * arithmetic and the JSON form with fixed values and need no device. The WatermarkerTest cases
 * fill a small texture with known bytes, run Watermarker::apply on it, read it back and compare it
 * with those bytes and with a blend computed on the CPU. Glyph shapes depend on the installed
 * fonts, so expected text pixels come from WatermarkRasterizer instead of stored images.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "export/export_error.h"
#include "export/image_encoder.h"
#include "export/watermark.h"
#include "export/watermark_rasterizer.h"
#include "export/watermarker.h"
#include "platform/core/json.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

// Goes through Watermark::make, which clamps its arguments. Tests that need values out of range
// assign the fields afterwards.
Watermark mark(Watermark::Content content, Watermark::Position p, double size, double opacity, double margin,
               bool light = true) {
  return Watermark::make(std::move(content), p, size, opacity, margin, light, "HelveticaNeue-Medium");
}

TEST(WatermarkLayout, GoldenRectanglesAndLimits) {
  using P = Watermark::Position;
  // Size and margin are percentages, aspect is width / height, and `want` lists x, y, width,
  // height.
  struct Case {
    std::int64_t w, h;
    P position;
    double size, margin, aspect;
    PixelRect want;
  };
  // The first row, traced: 20 % of 6000 is 1200 wide, and aspect 4 makes it 300 high. The margin
  // is 3 % of the shorter side, 120, so x = 6000 - 1200 - 120 = 4680 and y = 4000 - 300 - 120 =
  // 3580. In the third row the height would be 12000; it is held to half the picture, 2000, and
  // the width follows as 1000.
  const Case cases[] = {
      {6000, 4000, P::bottomRight, 20, 3, 4, {4680, 3580, 1200, 300}},
      {4000, 6000, P::topLeft, 20, 3, 4, {120, 120, 800, 200}},
      {6000, 4000, P::center, 100, 0, 0.5, {2500, 1000, 1000, 2000}},  // the height rule
      {100, 100, P::bottomRight, 100, 3, 1, {47, 47, 50, 50}},
      {1001, 1000, P::top, 10, 0, 1, {451, 0, 100, 100}},             // 450.5 rounds right
      {100, 100, P::topLeft, 10, 0, 0, {0, 0, 1, 50}},                 // aspect 0 counts as 0.01
      {100, 100, P::bottomRight, 100, 25, 2, {0, 25, 100, 50}},        // no room for the margin: at the edge
      {1, 1, P::center, 1, 0, 1, {0, 0, 1, 1}},                         // never below 1 x 1
  };
  for (const Case& c : cases) {
    const Watermark m = mark(Watermark::Text{"x"}, c.position, c.size, 50, c.margin);
    EXPECT_EQ(WatermarkLayout::rect(c.w, c.h, m, c.aspect), c.want) << c.w << "x" << c.h << " " << c.size;
  }
  // A hand-edited preset is read unchanged; the layout clamps what it uses.
  Watermark wild = mark(Watermark::Text{"x"}, P::bottomRight, 20, 50, 0);
  // Assigned directly, since make would already have reduced 150 and 90.
  wild.size = 150;
  wild.margin = 90;
  const Json j = wild;
  EXPECT_EQ(j.get<Watermark>().size, 150);
  // Size counts as 100 and margin as 25 here: the square is held to half the height, 50, and 100 -
  // 50 - 25 leaves 25 on both axes.
  EXPECT_EQ(WatermarkLayout::rect(100, 100, wild, 1), (PixelRect{25, 25, 50, 50}));
}

TEST(Watermark, MakeClampsAndJsonKeepsOneContentMember) {
  const Watermark m = Watermark::make(Watermark::Text{"a"}, Watermark::Position::top, 0, -5, 30, false, "X");
  EXPECT_EQ(m.size, 1);
  EXPECT_EQ(m.opacity, 0);
  EXPECT_EQ(m.margin, 25);
  EXPECT_EQ(Watermark::make(Watermark::Text{"a"}, {}, 150, 120, -1, true, "X").size, 100);
  Json j = m;
  // A key that names no content kind is ignored, so this object still has one valid member.
  // Neither kind and both kinds, tried below, are errors.
  j["content"] = parseJSON(R"({"text":{"_0":"ok"},"note":1})");
  EXPECT_EQ(j.get<Watermark>().content, Watermark::Content(Watermark::Text{"ok"}));
  for (const char* bad : {"{}", R"({"text":{"_0":"a"},"image":{"path":"/a.png"}})"}) {
    j["content"] = parseJSON(bad);
    // Caught by hand because the message matters as well as the type; ADD_FAILURE is reached only
    // when nothing was thrown.
    try {
      j.get<Watermark>();
      ADD_FAILURE() << bad;
    } catch (const JsonError& e) {
      EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.");
    }
  }
  Watermark other = m;
  other.fontName = "Y";
  EXPECT_NE(other, m);
}

/// An opaque PNG written by the export encoder: top row red, bottom row blue.
void writeRedOverBlue(const std::filesystem::path& file) {
  // The pixel value holds red in its lowest byte, so 0x0000FF is red and 0xFF0000 is blue.
  const ExportBitmap b(2, 2, 8, ExportColorSpace::sRGB,
                       [](std::int64_t, std::int64_t y) { return y == 0 ? 0x0000FFu : 0xFF0000u; });
  const auto png = encodeImage(b, ExportFormat::png(ExportBitDepth::eight));
  writeTestFile(file, std::string(png.begin(), png.end()));
}

class WatermarkerTest : public testing::Test {
 protected:
  // Must stay declared before `marker`, whose initializer uses it.
  std::shared_ptr<Device> device = Device::createDefault();
  Watermarker marker{device};

  /// A bgra8 render target holding a seeded pattern (or one grey level).
  std::pair<std::shared_ptr<Texture>, std::vector<std::uint8_t>> target(int w, int h, int grey = -1) {
    auto t = device->makeTexture({PixelFormat::bgra8Unorm, w, h, usageShaderRead | usageRenderTarget});
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // Alpha is always 255. A negative `grey` selects the pattern, which leaves 0 free to mean
      // black; in the pattern byte 5 is 185 and byte 8 is 296 % 251 = 45. The varied values make a
      // shifted or swapped write show up.
      bytes[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(grey >= 0 ? grey : (i * 37) % 251);
    }
    t->replace(bytes.data(), static_cast<std::size_t>(w) * 4);
    return {t, bytes};
  }

  /// The premultiplied "over" of the rasterised mark, on the CPU.
  static std::vector<std::uint8_t> reference(std::vector<std::uint8_t> under, int w, const Watermark& m,
                                             const PixelRect& r) {
    const WatermarkBitmap b = WatermarkRasterizer::rasterize(m, int(r.width), int(r.height));
    const double k = m.opacity / 100;
    for (int y = 0; y < b.height; ++y) {
      for (int x = 0; x < b.width; ++x) {
        const std::uint8_t* s = &b.bgra[(std::size_t(y) * b.width + x) * 4];
        std::uint8_t* d = &under[(std::size_t(y + int(r.y)) * w + x + int(r.x)) * 4];
        const double a = s[3] / 255.0 * k;
        // The mark is already premultiplied, so opacity scales its colour and its alpha alike.
        // White at 37 % over 100 gives 255 x 0.37 + 100 x 0.63 = 157.35, stored as 157; an opaque
        // background keeps alpha 255.
        for (int c = 0; c < 4; ++c) d[c] = static_cast<std::uint8_t>(std::lround(s[c] * k + d[c] * (1 - a)));
      }
    }
    return under;
  }
};

TEST_F(WatermarkerTest, MatchesTheCpuOverWithinOneStepAndTouchesNothingOutside) {
  for (double opacity : {100.0, 37.0}) {
    SCOPED_TRACE(opacity);
    auto [t, before] = target(160, 90);
    const Watermark m = mark(Watermark::Text{"Zelto ©"}, Watermark::Position::bottomRight, 40, opacity, 3);
    auto r = marker.apply(m, t);
    ASSERT_TRUE(r);
    const std::vector<std::uint8_t> want = reference(before, 160, m, *r);
    const std::vector<std::uint8_t> got = t->readBytes();
    int inside = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      // Four bytes make a pixel and 160 pixels a row, so byte 1000 is pixel 250, at x 90, y 1.
      const int x = int(i / 4 % 160), y = int(i / 4 / 160);
      const bool in = x >= r->x && x < r->x + r->width && y >= r->y && y < r->y + r->height;
      if (!in) {
        ASSERT_EQ(got[i], before[i]) << x << "," << y;
      } else {
        ++inside;
        // One step of tolerance covers a result that the GPU and lround round to different sides.
        // Outside the rectangle no tolerance is given.
        ASSERT_NEAR(got[i], want[i], 1) << x << "," << y << " channel " << i % 4;
      }
    }
    // Without this, an empty rectangle would pass the loop unnoticed.
    EXPECT_GT(inside, 0);
  }
  EXPECT_EQ(marker.pipelineCount(), 1u);  // built once for both
}

TEST_F(WatermarkerTest, WhiteTextIsExactlyWhiteInsideGlyphsAndHalfOpacityIsHalfGrey) {
  auto bitmapOf = [&](const Watermark& m, const PixelRect& r) {
    return WatermarkRasterizer::rasterize(m, int(r.width), int(r.height));
  };
  for (double opacity : {100.0, 50.0}) {
    auto [t, before] = target(200, 100, 0);
    const Watermark m = mark(Watermark::Text{"HELLO"}, Watermark::Position::center, 80, opacity, 0);
    auto r = marker.apply(m, t);
    ASSERT_TRUE(r);
    const WatermarkBitmap b = bitmapOf(m, *r);
    const std::vector<std::uint8_t> got = t->readBytes();
    int full = 0;
    for (int y = 0; y < b.height; ++y) {
      for (int x = 0; x < b.width; ++x) {
        // Glyph edges are only partly covered and have no fixed expected value, so just the fully
        // covered pixels are compared.
        if (b.bgra[(std::size_t(y) * b.width + x) * 4 + 3] != 255) continue;
        ++full;
        const std::uint8_t* p = &got[(std::size_t(y + int(r->y)) * 200 + x + int(r->x)) * 4];
        if (opacity == 100) {
          // The sum reaches 765 only when all three channels are 255.
          ASSERT_EQ(p[0] + p[1] + p[2], 3 * 255);
        } else {
          // Half of 255 over black is 127.5, so both 127 and 128 must be accepted.
          for (int c = 0; c < 3; ++c) ASSERT_NEAR(p[c], 128, 1);
        }
      }
    }
    EXPECT_GT(full, 50);
  }
}

TEST_F(WatermarkerTest, NothingDrawnForZeroOpacityOrEmptyAndFailuresNameTheirCause) {
  auto [t, before] = target(40, 30);
  EXPECT_FALSE(marker.apply(mark(Watermark::Text{"a"}, {}, 20, 0, 0), t));
  Watermark negative = mark(Watermark::Text{"a"}, {}, 20, 50, 0);
  // make would have clamped the value, so it is set on the finished mark to reach the clamp inside
  // apply.
  negative.opacity = -40;  // hand-edited: clamped to 0 when used
  EXPECT_FALSE(marker.apply(negative, t));
  // Text of nothing but white space counts as empty: it returns nullopt instead of failing for
  // want of ink.
  EXPECT_FALSE(marker.apply(mark(Watermark::Text{" \n "}, {}, 20, 100, 0), t));
  EXPECT_EQ(t->readBytes(), before);
  // Shows that the calls above returned before a pipeline was requested.
  EXPECT_EQ(marker.pipelineCount(), 0u);

  TempDir dir;
  writeTestFile(dir.path() / "not.png", "plain text");
  // A missing file and one that is not an image must give the same message. Both fail while the
  // mark is measured, so the target keeps its bytes.
  for (const auto& path : {dir.path() / "missing.png", dir.path() / "not.png"}) {
    try {
      marker.apply(mark(Watermark::Image{path.string()}, {}, 20, 100, 0), t);
      ADD_FAILURE() << path;
    } catch (const ExportError& e) {
      EXPECT_EQ(e.kase, ExportError::Case::renderFailed);
      EXPECT_EQ(e.message, "watermark image not readable: " + path.string());
    }
  }
  EXPECT_EQ(t->readBytes(), before);
}

TEST_F(WatermarkerTest, ImageKeepsItsOrientationAndOneByOnePlacementIsDrawn) {
  TempDir dir;
  writeRedOverBlue(dir.path() / "rb.png");
  auto [t, before] = target(8, 8, 0);
  auto r = marker.apply(mark(Watermark::Image{(dir.path() / "rb.png").string()}, Watermark::Position::topLeft,
                             100, 100, 0), t);
  ASSERT_TRUE(r);
  // Full width would be 8 x 8; the limit of half the height brings the square down to 4 x 4.
  EXPECT_EQ(*r, (PixelRect{0, 0, 4, 4}));
  std::vector<std::uint8_t> got = t->readBytes();
  // The bounds are loose because enlarging 2 x 2 pixels to 4 x 4 may blend red and blue. A row of
  // the target is 8 x 4 = 32 bytes, so 3 * 32 starts row 3, the last row of the mark.
  EXPECT_GT(got[2], 200);            // row 0: red (memory order B, G, R, A)
  EXPECT_LT(got[0], 50);
  EXPECT_GT(got[3 * 32 + 0], 200);   // row 3: blue
  EXPECT_LT(got[3 * 32 + 2], 50);
  EXPECT_EQ(got[4 * 32 + 2], 0);     // row 4 untouched

  auto [one, under] = target(3, 3, 0);
  r = marker.apply(mark(Watermark::Image{(dir.path() / "rb.png").string()}, Watermark::Position::center, 1, 100,
                        0), one);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (PixelRect{1, 1, 1, 1}));
  got = one->readBytes();
  // One pixel has to stand for both the red and the blue row, so only the sum of the two channels
  // is checked.
  EXPECT_GT(got[(1 * 3 + 1) * 4 + 0] + got[(1 * 3 + 1) * 4 + 2], 200);
}

TEST_F(WatermarkerTest, UnknownFontIsSubstitutedAndSixteenBitTargetsBlendToo) {
  auto t = device->makeTexture({PixelFormat::rgba16Unorm, 64, 32, usageShaderRead | usageRenderTarget});
  std::vector<std::uint16_t> zero(64 * 32 * 4, 0);
  // A row is 64 pixels of four 16-bit channels, 8 bytes per pixel.
  t->replace(zero.data(), 64 * 8);
  Watermark m = mark(Watermark::Text{"Ab"}, Watermark::Position::center, 50, 100, 0);
  m.fontName = "No Such Font Family 123";
  ASSERT_TRUE(marker.apply(m, t));
  const std::vector<std::uint8_t> got = t->readBytes();
  int white = 0;
  // Joins the low and high byte of each pixel's first channel. 65535 is reached only where white
  // covers the pixel completely at full 16-bit range.
  for (std::size_t i = 0; i < got.size(); i += 8) white += (got[i] | (got[i + 1] << 8)) == 65535;
  EXPECT_GT(white, 10);
}

}  // namespace
}  // namespace zelto
