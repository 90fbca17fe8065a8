#include "render/xtrans_demosaic.h"

#include <gtest/gtest.h>

#include <cmath>

#include "render/render_engine.h"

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

}  // namespace
}  // namespace zelto
