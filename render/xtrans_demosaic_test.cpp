#include "render/xtrans_demosaic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "raw/libraw_decoder.h"
#include "raw/testing/tiff_writer.h"
#include "render/render_engine.h"
#include "render/render_error.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

// The common X-Trans layout: 20 green, 8 red and 8 blue cells per 6x6.
constexpr XTransRuntimeBox::Pattern kPattern = {1, 1, 0, 1, 1, 2,  //
                                                1, 1, 2, 1, 1, 0,  //
                                                2, 0, 1, 0, 2, 1,  //
                                                1, 1, 2, 1, 1, 0,  //
                                                1, 1, 0, 1, 1, 2,  //
                                                0, 2, 1, 2, 0, 1};

TEST(XTransTapsTest, TablesFollowTheirFits) {
  const auto t = XTransRuntimeBox::tapTables(kPattern);
  ASSERT_EQ(t.size(), XTransRuntimeBox::kTapCount);
  for (int ph = 0; ph < 36; ++ph) {
    SCOPED_TRACE(ph);
    // Green table == fast table of colour 1.
    for (int k = 0; k < 49; ++k)
      ASSERT_EQ(t[XTransRuntimeBox::kGreen + ph * 49 + k], t[(ph * 3 + 1) * 49 + k]);
    double own = 0;
    for (int k = 0; k < 49; ++k) own += std::abs(t[XTransRuntimeBox::kOwn + ph * 49 + k]);
    EXPECT_EQ(own == 0, kPattern[ph] == 1);  // zero exactly at green cells
    // Each fit reproduces a constant: its taps sum to 1 (the regularisation
    // touches only the slopes).
    for (int q = 0; q < 3; ++q) {
      double sum = 0;
      for (int k = 0; k < 49; ++k) sum += t[(ph * 3 + q) * 49 + k];
      EXPECT_NEAR(sum, 1.0, 1e-5);
    }
  }
  // A colour absent from the pattern gives all-zero taps.
  XTransRuntimeBox::Pattern allGreen{};
  allGreen.fill(1);
  auto none = XTransRuntimeBox::fitTaps(allGreen, 0, 0, 0, 2, true, 2.88);
  for (float v : none) EXPECT_EQ(v, 0.0f);
  EXPECT_FALSE(XTransRuntimeBox::solve3x3({{{1, 2, 3}, {2, 4, 6}, {1, 1, 1}}}, {1, 0, 0}));
  auto x = XTransRuntimeBox::solve3x3({{{0, 1, 0}, {2, 0, 0}, {0, 0, 4}}}, {1, 2, 8});
  ASSERT_TRUE(x);
  EXPECT_DOUBLE_EQ((*x)[0], 1);
  EXPECT_DOUBLE_EQ((*x)[1], 1);
  EXPECT_DOUBLE_EQ((*x)[2], 2);
}

TEST(XTransDemosaicTest, FlatColourComesBackFlatInBothQualitiesAndBuffersAreCached) {
  auto engine = RenderEngine::create();
  Device& device = engine->device();
  const int w = 18, h = 12;
  XTransView v;
  v.pattern = kPattern;
  v.blackLevel.fill(100);
  v.whiteLevel = 4100;
  // A flat colour of linear (0.2, 0.5, 0.8): raw = black + value x range.
  const float value[3] = {0.2f, 0.5f, 0.8f};
  std::vector<std::uint16_t> raw(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      raw[y * w + x] = static_cast<std::uint16_t>(std::lround(100 + value[kPattern[(y % 6) * 6 + x % 6]] * 4000));
  auto mosaic = device.makeTexture({PixelFormat::r16Uint, w, h, usageShaderRead});
  mosaic->replace(raw.data(), static_cast<std::size_t>(w) * 2);
  XTransRuntimeBox box;
  for (DemosaicQuality q : {DemosaicQuality::fast, DemosaicQuality::high}) {
    SCOPED_TRACE(q == DemosaicQuality::fast ? "fast" : "high");
    auto out = device.makeTexture({PixelFormat::rgba16Unorm, w, h, usageShaderRead | usageShaderWrite});
    auto cb = engine->queue().makeCommandBuffer();
    auto pooled = box.encode(v, q, mosaic, out, *cb, device, engine->library(), engine->pool());
    EXPECT_EQ(pooled.size(), q == DemosaicQuality::fast ? 0u : 1u);
    cb->commit();
    cb->waitUntilCompleted();
    ASSERT_EQ(cb->status(), CommandBufferStatus::completed) << cb->error();
    auto px = out->readFloats();
    float worst = 0;
    for (int i = 0; i < w * h; ++i)
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(px[4 * i + c] - value[c]));
    EXPECT_LT(worst, 2e-3f);  // borders included: the shifted edge samples keep the phase
    for (auto& t : pooled) engine->pool().recycle(t);
  }
  EXPECT_EQ(box.tapBufferCount(), 1u);
  XTransRuntimeBox::Pattern other = kPattern;
  std::swap(other[2], other[5]);
  box.tapBuffer(other, device);
  EXPECT_EQ(box.tapBufferCount(), 2u);
}

// An X-Trans mosaic owning its arrays, flat per colour.
struct XTransMosaic {
  int w = 18, h = 12;
  std::vector<std::uint16_t> pixels;
  std::vector<std::uint8_t> cfa6{kPattern.begin(), kPattern.end()};
  std::vector<float> black6 = std::vector<float>(36, 100);
  float white = 4100;
  std::vector<float> mul{1, 1, 1, 1};
  std::vector<float> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
  XTransMosaic() : pixels(static_cast<std::size_t>(w) * h, 2000) {}
  MosaicView view() const { return {false, w, h, pixels, {}, {}, white, mul, matrix, 1, cfa6, black6}; }
};

TEST(XTransSourceTest, ValidationOfXTransMosaics) {
  auto engine = RenderEngine::create();
  struct Case {
    const char* name;
    XTransMosaic m;
    bool valid;
  };
  std::vector<Case> cases;
  cases.push_back({"18x12", XTransMosaic{}, true});
  XTransMosaic narrow;
  narrow.w = 11;
  narrow.h = 200;
  narrow.pixels.assign(11 * 200, 2000);
  cases.push_back({"11x200", narrow, false});
  XTransMosaic three;
  three.cfa6[7] = 3;
  cases.push_back({"pattern value 3", three, false});
  XTransMosaic shortBlack;
  shortBlack.black6.pop_back();
  cases.push_back({"35 black levels", shortBlack, false});
  XTransMosaic flat;
  flat.white = 100;
  cases.push_back({"white at mean black", flat, false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      auto r = engine->makeSource(c.m.view(), DemosaicQuality::high);
      EXPECT_TRUE(c.valid);
      EXPECT_EQ(r.texture->width(), c.m.w);
    } catch (const RenderError& e) {
      EXPECT_FALSE(c.valid);
      EXPECT_EQ(e.kase, RenderError::Case::badInput);
      EXPECT_EQ(e.text, "not a valid Bayer or X-Trans mosaic");
    }
  }
}

// A DNG written here with a 6x6 pattern, read by the real decoder and
// demosaiced through the engine's source path, in both qualities, turned
// upright, the highlight request having no effect on X-Trans.
TEST(XTransSourceTest, XTransDngEndToEnd) {
  TempDir dir;
  DngOptions o;
  o.width = 36;
  o.height = 24;
  o.cfaRepeat = {6, 6};
  o.cfa.assign(kPattern.begin(), kPattern.end());
  o.blackLevel = {256};
  o.whiteLevel = 4095;
  o.orientation = 6;
  const std::uint16_t flat[3] = {1200, 2400, 1800};  // raw value of each colour
  o.pixels.resize(std::size_t{36} * 24);
  for (std::uint32_t y = 0; y < o.height; ++y)
    for (std::uint32_t x = 0; x < o.width; ++x) o.pixels[y * o.width + x] = flat[kPattern[(y % 6) * 6 + x % 6]];
  writeTestFile(dir.path() / "xtrans.dng", makeDng(o));
  const RawMosaic m = LibRawDecoder().mosaic(dir.path() / "xtrans.dng");
  ASSERT_EQ(m.pattern, RawMosaic::Pattern::xtrans);

  // Expected: each colour's scaled sample, clipped, through the matrix, clipped.
  const std::vector<float> mul = m.normalizedCameraMultipliers();
  const float range = m.whiteLevel - m.meanBlackLevel();
  double cam[3];
  for (int c = 0; c < 3; ++c) cam[c] = std::clamp((flat[c] - m.meanBlackLevel()) * mul[c] / range, 0.0f, 1.0f);
  float expected[3];
  for (int r = 0; r < 3; ++r) {
    double v = 0;
    for (int c = 0; c < 3; ++c) v += m.cameraToSRGB[r * 3 + c] * cam[c];
    expected[r] = static_cast<float>(std::clamp(v, 0.0, 1.0));
  }
  ASSERT_GT(expected[0] + expected[1] + expected[2], 0.3f);  // not a black or clipped image

  auto engine = RenderEngine::create();
  for (DemosaicQuality q : {DemosaicQuality::fast, DemosaicQuality::high}) {
    SCOPED_TRACE(q == DemosaicQuality::fast ? "fast" : "high");
    SourceResult r = engine->makeSource(m, q, /*highlights=*/true);
    ASSERT_EQ(r.texture->width(), m.height);  // orientation 6 turns it
    ASSERT_EQ(r.texture->height(), m.width);
    EXPECT_EQ(r.texture->pixelFormat(), PixelFormat::rgba16Unorm);
    const auto px = r.texture->readFloats();
    float worst = 0;
    for (std::size_t i = 0; i < px.size() / 4; ++i)
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(px[4 * i + c] - expected[c]));
    EXPECT_LT(worst, 3e-3f);
  }
  // The mosaic texture and the green plane went back to the pool: a third
  // demosaic takes both from it.
  const auto allocations = engine->pool().allocations();
  auto async = engine->makeSourceAsync(MosaicView{false, m.width, m.height, m.pixels, {}, {}, m.whiteLevel, mul,
                                                  m.cameraToSRGB, 1, m.cfa6, m.blackLevel6},
                                       DemosaicQuality::high)
                   .get();
  EXPECT_EQ(async->width(), m.width);
  EXPECT_EQ(engine->pool().allocations(), allocations);
}

}  // namespace
}  // namespace zelto
