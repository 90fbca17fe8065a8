/*
 * Checks SensorModel and the linear windows it cuts against synthetic mosaics whose true values
 * are known. The tests render a mosaic from a scene function of position and colour, alter its
 * fields where a case needs it, then build the model and compare its numbers or a window's pixels
 * with the scene. Alterations come before the model is built, because the constructor derives its
 * values from the mosaic, and the same mosaic then goes to linearWindow.
 */
#include "merge/sensor_model.h"

#include <gtest/gtest.h>

#include "merge/merge_test_support.h"
#include "merge/merge_types.h"

namespace zelto {
namespace {

using testing::renderMosaic;
using testing::SceneOptions;

// The scene ignores position and colour. 36 × 24 is a multiple of both pattern periods, 2 and 6,
// so either layout fits a whole number of times.
RawMosaic flat(bool xtrans, double level) {
  SceneOptions o;
  o.xtrans = xtrans;
  o.width = 36;
  o.height = 24;
  return renderMosaic([=](double, double, int) { return level; }, o);
}

TEST(SensorModel, RefusesWhatCannotBeMerged) {
  RawMosaic placeholder(RawMosaic::Init{.width = 10, .height = 10, .make = "Sigma", .model = "SD14"});
  struct Case {
    const char* name;
    // Apart from the placeholder, each mosaic is a rendered one with a single field damaged, so
    // the expected text tells which check refused it.
    RawMosaic mosaic;
    std::string text;
  } cases[] = {
      {"placeholder", placeholder, "Sigma SD14: only Bayer and X-Trans RAW files can be merged"},
      {"short pixels", [] { auto m = flat(false, 0.5); m.pixels.pop_back(); return m; }(),
       "Zelto Synthetic: only Bayer and X-Trans RAW files can be merged"},
      {"no matrix", [] { auto m = flat(false, 0.5); m.cameraToSRGB.clear(); return m; }(),
       "Zelto Synthetic: only Bayer and X-Trans RAW files can be merged"},
      {"bayer", [] { auto m = flat(false, 0.5); m.blackLevel.pop_back(); return m; }(), "bad Bayer pattern"},
      {"xtrans", [] { auto m = flat(true, 0.5); m.cfa6.pop_back(); return m; }(), "bad X-Trans pattern"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      SensorModel model(c.mosaic);
      // Reached only if the constructor did not throw; without it an accepted mosaic would pass
      // unnoticed.
      ADD_FAILURE() << "accepted";
    } catch (const MergeError& e) {
      EXPECT_EQ(e, MergeError::unsupportedSource(c.text));
    }
  }
}

TEST(SensorModel, RangeHeadroomAndMultipliers) {
  RawMosaic m = flat(false, 0.5);
  m.cameraMultipliers = {2.0f, 1.0f, 1.5f, 1.0f};
  EXPECT_FLOAT_EQ(SensorModel(m).colorHeadroom, 2.0f);
  // The third multiplier, 1.5, lands in the last cell: the multipliers go by colour, posMul by
  // position in the 2 × 2 pattern.
  EXPECT_EQ(SensorModel(m).posMul, (std::vector<float>{2.0f, 1.0f, 1.0f, 1.5f}));
  m.cameraMultipliers = {1.0f, 2.0f, 1.5f, 2.0f};  // green does not count
  EXPECT_FLOAT_EQ(SensorModel(m).colorHeadroom, 1.5f);

  // Mean black is 100 from here on: 50 − 100 is negative and is held at 1, 4000 − 100 gives 3900,
  // and a nominal level of 3000 gives 2900 although the white level is still 4000.
  m.blackLevel = {100, 100, 100, 100};
  m.whiteLevel = 50;
  m.nominalWhiteLevel = 60;
  EXPECT_EQ(SensorModel(m).range, 1.0f);  // white at or below black
  m.whiteLevel = 4000;
  m.nominalWhiteLevel = 90;  // nominal below black: the white level is used
  EXPECT_EQ(SensorModel(m).range, 3900.0f);
  m.nominalWhiteLevel = 3000;
  EXPECT_EQ(SensorModel(m).range, 2900.0f);
}

TEST(LinearWindow, ClipsToTheSensor) {
  RawMosaic m = flat(false, 0.5);
  SensorModel model(m);
  LinearWindow outside = model.linearWindow(m, 40, 0, 50, 10);
  EXPECT_EQ(outside.w, 0);
  EXPECT_TRUE(outside.rgb.empty() && outside.hi.empty());
  // Columns −5 to 4 clip to 0 to 4, and rows 20 to 30 to 20 to 24 on the 24-row sensor.
  LinearWindow edge = model.linearWindow(m, -5, 20, 4, 30);
  EXPECT_EQ(edge.x0, 0);
  EXPECT_EQ(edge.y0, 20);
  EXPECT_EQ(edge.w, 4);
  EXPECT_EQ(edge.h, 4);
}

TEST(LinearWindow, UniformGreyIsGreyInBothLayouts) {
  for (bool xtrans : {false, true}) {
    SCOPED_TRACE(xtrans ? "X-Trans" : "Bayer");
    RawMosaic m = flat(xtrans, 0.4);
    SensorModel model(m);
    LinearWindow w = model.linearWindow(m, 0, 0, m.width, m.height);
    // The level rounded to a whole step of 1/4095: 0.4 × 4095 = 1638.
    float expected = static_cast<float>(std::round(0.4 * 4095) / 4095);
    for (std::size_t i = 0; i < w.rgb.size(); ++i) ASSERT_NEAR(w.rgb[i], expected, 1e-5) << i;
  }
}

TEST(LinearWindow, MarginsMirrorWithoutRepeatingTheEdge) {
  // A flat colour is exact at every edge pixel only when the margin mirrors
  // about the edge pixel (−1 → 1, keeping the pattern phase); repeating the
  // edge (−1 → 0) would put the wrong colour into the filters.
  SceneOptions o;
  o.width = 24;
  o.height = 12;
  // Three different values, so that a sample of the wrong colour shifts the result.
  const double colour[3] = {0.6, 0.3, 0.1};
  RawMosaic m = renderMosaic([&](double, double, int c) { return colour[c]; }, o);
  SensorModel model(m);
  LinearWindow w = model.linearWindow(m, 0, 0, o.width, o.height);
  for (std::int64_t y : {std::int64_t{0}, std::int64_t{1}, o.height - 1}) {
    // The filters reach two pixels, so these columns depend on mirrored samples at either side.
    for (std::int64_t x : {std::int64_t{0}, std::int64_t{1}, o.width - 2, o.width - 1}) {
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(w.rgb[static_cast<std::size_t>((y * w.w + x) * 3 + c)], colour[c], 1e-3) << x << "," << y;
      }
    }
  }
}

TEST(LinearWindow, OneClippedSampleRaisesHiInItsNeighbourhoodOnly) {
  RawMosaic m = flat(false, 0.2);
  m.pixels[static_cast<std::size_t>(10 * m.width + 12)] = 4095;
  SensorModel model(m);
  LinearWindow w = model.linearWindow(m, 4, 4, 20, 16);
  for (std::int64_t y = 0; y < w.h; ++y) {
    for (std::int64_t x = 0; x < w.w; ++x) {
      // Window coordinates start at sensor (4, 4), hence the + 4. The clipped sample at (12, 10)
      // must mark columns 10 to 14 and rows 8 to 12.
      bool near = std::abs(x + 4 - 12) <= 2 && std::abs(y + 4 - 10) <= 2;
      EXPECT_EQ(w.hi[static_cast<std::size_t>(y * w.w + x)] == 1.0f, near) << x << "," << y;
    }
  }
}

TEST(LinearWindow, BayerRecoversSmoothColourGradients) {
  // Linear ramps are reproduced exactly by the gradient-corrected filters.
  SceneOptions o;
  o.width = 40;
  o.height = 30;
  auto scene = [](double x, double y, int c) { return 0.1 + 0.004 * x + 0.003 * y + 0.05 * c; };
  RawMosaic m = renderMosaic(scene, o);
  SensorModel model(m);
  // Kept at least eight pixels from every border, since mirroring would bend the ramp there.
  LinearWindow w = model.linearWindow(m, 8, 8, 30, 22);
  for (std::int64_t y = 0; y < w.h; ++y) {
    for (std::int64_t x = 0; x < w.w; ++x) {
      for (int c = 0; c < 3; ++c) {
        double truth = scene(static_cast<double>(x + 8), static_cast<double>(y + 8), c);
        ASSERT_NEAR(w.rgb[static_cast<std::size_t>((y * w.w + x) * 3 + c)], truth, 2e-3) << x << "," << y << "," << c;
      }
    }
  }
}

}  // namespace
}  // namespace zelto
