#include "export/bitmap_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace zelto {
namespace {

using BitmapOps::scaledSize;

// An 8×8 test pattern: a bright square on a dark ground with a ramp, the
// fourth component a distinct value per pixel so changes to it show.
std::vector<std::uint8_t> pattern8() {
  std::vector<std::uint8_t> px(8 * 8 * 4);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 2 && x < 5 && y >= 3 && y < 6;
      auto* p = &px[static_cast<std::size_t>((y * 8 + x) * 4)];
      p[0] = inside ? 250 : 5;
      p[1] = static_cast<std::uint8_t>(x * 30);
      p[2] = inside ? 0 : 200;
      p[3] = static_cast<std::uint8_t>(y * 8 + x);
    }
  }
  return px;
}

ExportBitmap bitmap8(std::vector<std::uint8_t> px) {
  return ExportBitmap(8, 8, 8, ExportColorSpace::sRGB, std::move(px));
}

ExportBitmap widen(const ExportBitmap& b8) {
  std::vector<std::uint8_t> out(b8.byteCount() * 2);
  auto* w = reinterpret_cast<std::uint16_t*>(out.data());
  for (std::size_t i = 0; i < b8.byteCount(); ++i) w[i] = static_cast<std::uint16_t>(b8.data()[i] * 257);
  return ExportBitmap(b8.width(), b8.height(), 16, b8.colorSpace(), std::move(out));
}

const std::uint16_t* px16(const ExportBitmap& b) { return reinterpret_cast<const std::uint16_t*>(b.data().data()); }

// Plain references of the two unsharp masks, written for clarity.
int clampIndex(int v, int n) { return std::clamp(v, 0, n - 1); }

std::vector<double> boxPass(const std::vector<double>& in, int w, int h, int k) {
  std::vector<double> out(in.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) {
        double sum = 0;
        for (int dy = -k / 2; dy <= k / 2; ++dy)
          for (int dx = -k / 2; dx <= k / 2; ++dx)
            sum += in[static_cast<std::size_t>((clampIndex(y + dy, h) * w + clampIndex(x + dx, w)) * 4 + c)];
        out[static_cast<std::size_t>((y * w + x) * 4 + c)] = std::round(sum / (k * k));
      }
  return out;
}

std::vector<std::uint8_t> referenceSharpen8(const std::vector<std::uint8_t>& src, float amount, float radius) {
  const int k = BitmapOps::boxWidth(radius);
  std::vector<double> b(src.begin(), src.end());
  b = boxPass(boxPass(boxPass(b, 8, 8, k), 8, 8, k), 8, 8, k);
  std::vector<std::uint8_t> out = src;
  for (std::size_t i = 0; i < src.size(); ++i) {
    if (i % 4 == 3) continue;
    out[i] = static_cast<std::uint8_t>(std::clamp(std::round(src[i] + (src[i] - b[i]) * amount), 0.0, 255.0));
  }
  return out;
}

std::vector<std::uint16_t> referenceSharpen16(const ExportBitmap& b, float amount, float radius) {
  const int w = static_cast<int>(b.width()), h = static_cast<int>(b.height());
  const auto* p = px16(b);
  std::vector<double> y(static_cast<std::size_t>(w * h)), t(y.size()), blurred(y.size());
  for (std::size_t i = 0; i < y.size(); ++i) {
    y[i] = (0.2126 * p[4 * i] + 0.7152 * p[4 * i + 1] + 0.0722 * p[4 * i + 2]) / 65535.0;
  }
  const auto taps = BitmapOps::gaussianTaps(radius);
  const int half = static_cast<int>(taps.size()) / 2;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      double s = 0;
      for (int j = -half; j <= half; ++j) s += taps[static_cast<std::size_t>(j + half)] * y[static_cast<std::size_t>(r * w + clampIndex(c + j, w))];
      t[static_cast<std::size_t>(r * w + c)] = s;
    }
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      double s = 0;
      for (int j = -half; j <= half; ++j) s += taps[static_cast<std::size_t>(j + half)] * t[static_cast<std::size_t>(clampIndex(r + j, h) * w + c)];
      blurred[static_cast<std::size_t>(r * w + c)] = s;
    }
  std::vector<std::uint16_t> out(p, p + w * h * 4);
  for (std::size_t i = 0; i < y.size(); ++i) {
    const double d = (y[i] - blurred[i]) * amount * 65535.0;
    for (std::size_t c = 0; c < 3; ++c) out[4 * i + c] = static_cast<std::uint16_t>(std::clamp(std::round(p[4 * i + c] + d), 0.0, 65535.0));
  }
  return out;
}

TEST(BitmapOps, TargetSizes) {
  using Size = std::optional<std::pair<std::int64_t, std::int64_t>>;
  struct Case { std::int64_t w, h; std::optional<std::int64_t> limit; Size out; };
  const Case cases[] = {
      {6000, 4000, 1000, std::pair<std::int64_t, std::int64_t>{1000, 667}},
      {4000, 6000, 1000, std::pair<std::int64_t, std::int64_t>{667, 1000}},
      {3000, 2, 100, std::pair<std::int64_t, std::int64_t>{100, 1}},
      {6000, 4000, 6000, std::nullopt}, {6000, 4000, 7000, std::nullopt},
      {6000, 4000, 0, std::nullopt},    {6000, 4000, -5, std::nullopt},
      {6000, 4000, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_EQ(scaledSize(c.w, c.h, c.limit), c.out);
  }
}

TEST(BitmapOps, SharpeningParametersWidthsAndTaps) {
  struct P { OutputSharpening s; std::int64_t l; float amount, radius; };
  for (const auto& c : {P{OutputSharpening::screen, 1000, 0.5f, 0.6f}, P{OutputSharpening::screen, 6000, 0.5f, 2.4f},
                        P{OutputSharpening::print, 1000, 0.8f, 1.0f}, P{OutputSharpening::print, 6000, 0.8f, 4.2f}}) {
    const auto p = BitmapOps::sharpeningParameters(c.s, c.l);
    ASSERT_TRUE(p);
    EXPECT_FLOAT_EQ(p->amount, c.amount);
    EXPECT_NEAR(p->radius, c.radius, 1e-5);
  }
  EXPECT_FALSE(BitmapOps::sharpeningParameters(OutputSharpening::none, 1000));
  struct W { float r; int box; std::size_t taps; };
  for (const auto& c : {W{0.6f, 3, 5}, W{1.0f, 3, 7}, W{2.4f, 5, 17}, W{4.2f, 9, 27}, W{5.6f, 11, 35}}) {
    SCOPED_TRACE(c.r);
    EXPECT_EQ(BitmapOps::boxWidth(c.r), c.box);
    const auto taps = BitmapOps::gaussianTaps(c.r);
    EXPECT_EQ(taps.size(), c.taps);
    float sum = 0;
    for (float t : taps) sum += t;
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
  }
}

TEST(BitmapOps, SharpenMatchesTheReferences) {
  const auto src = pattern8();
  // An 8×8 bitmap has L = 8, so both choices use their minimum radius.
  for (OutputSharpening s : {OutputSharpening::screen, OutputSharpening::print}) {
    SCOPED_TRACE(std::string(toString(s)));
    const auto p = *BitmapOps::sharpeningParameters(s, 8);
    const auto out8 = BitmapOps::sharpen(bitmap8(src), s);
    const auto ref8 = referenceSharpen8(src, p.amount, p.radius);
    for (std::size_t i = 0; i < ref8.size(); ++i) {
      // OpenCV rounds each box pass in fixed point; one level either way.
      ASSERT_NEAR(out8.data()[i], ref8[i], 1) << i;
    }
    const auto b16 = widen(bitmap8(src));
    const auto out16 = BitmapOps::sharpen(b16, s);
    const auto ref16 = referenceSharpen16(b16, p.amount, p.radius);
    for (std::size_t i = 0; i < ref16.size(); ++i) {
      // Float luma and blur against doubles: a couple of 16-bit levels.
      ASSERT_NEAR(px16(out16)[i], ref16[i], 2) << i;
    }
  }
  // A deliberately wrong amount must fail the same comparison.
  const auto wrong = referenceSharpen8(src, 0.2f, 0.6f);
  const auto out = BitmapOps::sharpen(bitmap8(src), OutputSharpening::screen);
  int differing = 0;
  for (std::size_t i = 0; i < wrong.size(); ++i) differing += std::abs(out.data()[i] - wrong[i]) > 1;
  EXPECT_GT(differing, 0);
}

TEST(BitmapOps, SharpenInvariants) {
  const auto src = pattern8();
  const auto out8 = BitmapOps::sharpen(bitmap8(src), OutputSharpening::print);
  for (std::size_t i = 0; i < src.size(); ++i) {
    if (i % 4 == 3) {
      EXPECT_EQ(out8.data()[i], src[i]);  // fourth untouched
    }
  }
  EXPECT_EQ(out8.data()[(4 * 8 + 2) * 4], 255);  // 250 beside dark pixels clamps
  EXPECT_EQ(out8.data()[(4 * 8 + 2) * 4 + 2], 0); // 0 beside bright ones stays 0

  const ExportBitmap uniform(8, 8, 8, ExportColorSpace::sRGB, [](auto, auto) { return 0x406080u; });
  for (OutputSharpening s : {OutputSharpening::screen, OutputSharpening::print}) {
    const auto u8 = BitmapOps::sharpen(uniform, s);
    EXPECT_TRUE(std::equal(u8.data().begin(), u8.data().end(), uniform.data().begin()));
    const auto u16in = widen(uniform);
    const auto u16 = BitmapOps::sharpen(u16in, s);
    EXPECT_TRUE(std::equal(u16.data().begin(), u16.data().end(), u16in.data().begin()));
  }
  const ExportBitmap grey(8, 8, 16, ExportColorSpace::sRGB,
                          [](std::int64_t x, std::int64_t y) { auto v = static_cast<std::uint32_t>((x * 37 + y * 11) % 256); return v | v << 8 | v << 16; });
  const auto g = BitmapOps::sharpen(grey, OutputSharpening::print);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(px16(g)[4 * i], px16(g)[4 * i + 1]);
    EXPECT_EQ(px16(g)[4 * i], px16(g)[4 * i + 2]);
    EXPECT_EQ(px16(g)[4 * i + 3], 65535);
  }
  const auto none = BitmapOps::sharpen(uniform, OutputSharpening::none);
  EXPECT_TRUE(none.sharesBuffer(uniform));
}

TEST(BitmapOps, ScaleAndConvert) {
  const ExportBitmap uniform(16, 8, 8, ExportColorSpace::sRGB, [](auto, auto) { return 0x406080u; });
  const auto small = BitmapOps::scale(uniform, 4);
  EXPECT_EQ(small.width(), 4);
  EXPECT_EQ(small.height(), 2);
  for (std::size_t i = 0; i < small.byteCount(); i += 4) {
    EXPECT_NEAR(small.data()[i], 0x80, 1);
    EXPECT_NEAR(small.data()[i + 2], 0x40, 1);
  }
  EXPECT_TRUE(BitmapOps::scale(uniform, 16).sharesBuffer(uniform));
  const auto wide = BitmapOps::scale(widen(uniform), 4);
  EXPECT_EQ(wide.bitsPerComponent(), 16);
  EXPECT_NEAR(px16(wide)[0], 0x80 * 257, 2);

  EXPECT_TRUE(BitmapOps::convert(uniform, ExportColorSpace::sRGB).sharesBuffer(uniform));
  const auto src = widen(bitmap8(pattern8()));
  const auto p3 = BitmapOps::convert(src, ExportColorSpace::displayP3);
  EXPECT_EQ(p3.colorSpace(), ExportColorSpace::displayP3);
  EXPECT_EQ(p3.width(), 8);
  EXPECT_EQ(p3.bitsPerComponent(), 16);
  const auto back = BitmapOps::convert(p3, ExportColorSpace::sRGB);
  for (std::size_t i = 0; i < src.byteCount() / 2; ++i) {
    if (i % 4 == 3) {
      EXPECT_EQ(px16(p3)[i], px16(src)[i]);  // fourth copied
    }
    // 16-bit round trip through Little CMS's integer pipeline: well within
    // one 8-bit level.
    EXPECT_NEAR(px16(back)[i], px16(src)[i], 128) << i;
  }
  // Pure sRGB green is (144, 255, 60) in Adobe RGB (1998).
  const ExportBitmap green(1, 1, 16, ExportColorSpace::sRGB, [](auto, auto) { return 0x00FF00u; });
  const auto adobe = BitmapOps::convert(green, ExportColorSpace::adobeRGB);
  EXPECT_NEAR(px16(adobe)[0] / 257.0, 144, 3);
  EXPECT_NEAR(px16(adobe)[1] / 257.0, 255, 1);
  EXPECT_NEAR(px16(adobe)[2] / 257.0, 60, 3);
  EXPECT_EQ(px16(adobe)[3], 65535);

  ExportSettings plain;
  EXPECT_TRUE(BitmapOps::finish(uniform, plain).sharesBuffer(uniform));
}

}  // namespace
}  // namespace zelto
