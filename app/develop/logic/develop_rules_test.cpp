/*
 * The expectations here pin the pure rules of the develop view: how large a proxy is made, how a
 * crop ratio lands in source coordinates, how an upright analysis becomes recipe values and which
 * recipe is shown. Expected sizes and crops are worked out by hand from small inputs, so a changed
 * rounding or clamp shows up as a changed number. The upright analysis tests run on synthetic
 * luminance images and first assert how confident the estimator is, because that decides which
 * source the analysis must report. The display test feeds one edit through combinations of flags
 * and checks which parts survive.
 */
#include "app/develop/logic/develop_rules.h"

#include <gtest/gtest.h>

#include "tests/support/horizon_scene.h"

namespace zelto {
namespace {

TEST(DevelopRules, ProxySizes) {
  struct Case {
    std::int64_t w, h;
    std::optional<std::pair<int, int>> proxy;
  };
  // The long edge is brought to 3840 and the other follows: 4000 * 3840 / 6000 = 2560. A photo
  // already at 3840 gets no proxy, a 100000 x 1 strip keeps a short edge of 1 instead of rounding
  // to 0, and a zero side gives none.
  const Case cases[] = {{6000, 4000, std::pair{3840, 2560}},
                        {3840, 2160, std::nullopt},
                        {100000, 1, std::pair{3840, 1}},
                        {5184, 3456, std::pair{3840, 2560}},
                        {0, 10, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_EQ(proxySize(c.w, c.h), c.proxy);
  }
  // A software rasteriser's proxy is smaller.
  EXPECT_EQ(proxyLongEdge("llvmpipe (LLVM 15.0.6, 256 bits)"), 1920);
  EXPECT_EQ(proxyLongEdge("AMD Radeon RX 6600 (radeonsi)"), 3840);
  // The third argument replaces the default long edge: 2348 * 1920 / 3522 = 1280.
  EXPECT_EQ(proxySize(3522, 2348, proxyLongEdge("llvmpipe")), (std::pair{1920, 1280}));
}

// The result is the size of the whole photo at the scale where its cropped output fits the view.
// For 5184 x 3456 in 1280 x 1000 the smaller scale is 1280 / 5184, which makes the height 853.33,
// and that is rounded up to 854.
TEST(DevelopRules, ViewProxySizes) {
  struct Case {
    std::int64_t outW, outH;
    double viewW, viewH;
    std::optional<std::pair<int, int>> size;
  };
  // A 5184 x 3456 photo with its 1920 x 1280 proxy.
  const Case cases[] = {
      {5184, 3456, 1280, 853, std::pair{1280, 853}},   // the whole photo fills the view one to one
      {5184, 3456, 1280, 1000, std::pair{1280, 854}},  // the width decides
      {2592, 3456, 1280, 853, std::pair{1280, 853}},   // half the width cropped: the height decides
      {2592, 1728, 1280, 853, std::nullopt},           // a quarter crop needs more than the proxy
      {5184, 3456, 1800, 1200, std::nullopt},          // hardly smaller than the proxy
      {5184, 3456, 0, 853, std::nullopt},
      {0, 3456, 1280, 853, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.outW) + "x" + std::to_string(c.outH) + " in " + std::to_string(c.viewW));
    // The quarter crop needs a scale of about 0.49, so the whole photo would be some 2560 wide,
    // beyond the 1920 proxy. At 1800 the saving over 1920 is too small to be worth another proxy.
    EXPECT_EQ(viewProxySize(5184, 3456, c.outW, c.outH, c.viewW, c.viewH, 1920, 1280), c.size);
  }
}

TEST(DevelopRules, LongEdgeSizes) {
  EXPECT_EQ(scaledToLongEdge(100, 4000, 640, 16), (std::pair{16, 640}));
  // 4000 * 512 / 6000 is 341.33 and becomes 341, so this rule does not round up as the view proxy
  // does.
  EXPECT_EQ(scaledToLongEdge(6000, 4000, 512), (std::pair{512, 341}));
  EXPECT_EQ(scaledToLongEdge(0, 4000, 512), std::nullopt);
}

TEST(DevelopRules, DecodeTagsAndSummary) {
  // Tags are lower case with hyphens for spaces, and the parentheses vanish without leaving a
  // doubled or trailing hyphen.
  EXPECT_EQ(decodeMetricTag("GPU demosaic (prefetched)"), "gpu-demosaic-prefetched");
  EXPECT_EQ(decodeMetricTag("GPU demosaic"), "gpu-demosaic");
  EXPECT_EQ(decodeMetricTag("CPU decode"), "cpu-decode");
  EXPECT_EQ(loadSummary("IMG_1.CR2", 5184, 3456, "GPU demosaic", 41.6), "IMG_1.CR2 \u2014 5184\u00d73456, GPU demosaic 42 ms");
}

TEST(DevelopRules, AspectCrops) {
  struct Case {
    const char* name;
    float a;
    std::optional<float> ratio;
    Orientation o;
    CropRect crop;
  };
  const float a43 = 4.0f / 3;
  // A wider ratio keeps the full width and centres the height: (4/3) / 1.5 = 0.8889, leaving
  // 0.0556 above. A narrower one keeps the full height. The ratio is meant as displayed, so 16:9
  // on a photo turned left is 9:16 in the source: 0.5625 / 1.5 = 0.375 of the width.
  const Case cases[] = {{"3:2 on 4:3", a43, 1.5f, Orientation::up, {0, 0.0556f, 1, 0.8889f}},
                        {"square on 4:3", a43, 1.0f, Orientation::up, {0.125f, 0, 0.75f, 1}},
                        {"2:1 on 4:3", a43, 2.0f, Orientation::up, {0, 0.1667f, 1, 0.6667f}},
                        {"free", a43, std::nullopt, Orientation::up, CropRect::full()},
                        {"16:9 turned left", 1.5f, 16.0f / 9, Orientation::left, {0.3125f, 0, 0.375f, 1}},
                        {"zero ratio", a43, 0.0f, Orientation::up, CropRect::full()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CropRect r = aspectCrop(c.a, c.ratio, c.o);
    EXPECT_NEAR(r.x, c.crop.x, 1e-3);
    EXPECT_NEAR(r.y, c.crop.y, 1e-3);
    EXPECT_NEAR(r.width, c.crop.width, 1e-3);
    EXPECT_NEAR(r.height, c.crop.height, 1e-3);
  }
}

TEST(DevelopRules, InitialAspectAndTurns) {
  Geometry turned;
  turned.orientation = Orientation::right;
  // A quarter turn swaps the sides, so 1.5 becomes 1 / 1.5.
  EXPECT_NEAR(initialCropAspect(1.5f, turned), 4000.0 / 6000, 1e-4);
  Geometry cropped;
  cropped.crop = {0, 0, 0.5f, 1};
  // Half the width is cropped away, hence 1.5 * 0.5.
  EXPECT_NEAR(initialCropAspect(1.5f, cropped), 0.75, 1e-6);
  EXPECT_EQ(rotatedOrientation(Orientation::up, true), Orientation::right);
  EXPECT_EQ(rotatedOrientation(Orientation::up, false), Orientation::left);
  EXPECT_EQ(rotatedOrientation(Orientation::left, true), Orientation::up);
  EXPECT_EQ(sourceAspect(100, 1), 100.0f);
  EXPECT_EQ(sourceAspect(0, 10), std::nullopt);
}

TEST(DevelopRules, UprightApplication) {
  EditRecipe earlier;
  earlier.geometry.perspective.vertical = -12;
  // Level mode takes only the angle, rounded to a tenth of a degree. The vertical value must end
  // at 0 although both the earlier recipe and the analysis hold -12.
  const EditRecipe level = uprightRecipe(earlier, {1.04f, -12, 5, "line analysis"}, UprightMode::level);
  EXPECT_FLOAT_EQ(level.geometry.angle, 1.0f);
  EXPECT_EQ(level.geometry.perspective.vertical, 0);
  EXPECT_EQ(uprightAppliedText(level, UprightMode::level, "line analysis"),
            "Applied level: +1.0\u00b0, vertical +0, horizontal +0 (line analysis)");

  EditRecipe turned;
  turned.geometry.orientation = Orientation::right;
  // The analysis speaks of the photo as displayed. After a quarter turn its vertical correction
  // belongs to the horizontal field, rounded from 7.6 to 8, and the analysed horizontal 3 is not
  // applied in vertical mode.
  const EditRecipe v = uprightRecipe(turned, {-2.26f, 7.6f, 3, "line analysis"}, UprightMode::vertical);
  EXPECT_EQ(v.geometry.perspective.vertical, 0);
  EXPECT_EQ(v.geometry.perspective.horizontal, 8);
  EXPECT_NEAR(v.geometry.angle, -2.3f, 1e-5);
}

// Confident lines are taken as they are; weak or missing ones give way to
// the horizon; with neither the analysis has nothing to offer.
TEST(DevelopRules, UprightAnalysisFallsBackToTheHorizon) {
  const int w = 640, h = 427;
  const std::vector<float> landscape = horizonScene(w, h, 3);
  const auto lines = UprightEstimator::estimate(landscape, w, h, UprightMode::full);
  // Without this precondition the call below could succeed through the line analysis and the
  // horizon branch would go untested.
  ASSERT_TRUE(!lines || lines->confidence < 0.3f) << "the grain hides the tilt from the line analysis";
  const auto outcome = analyzeUpright(landscape, w, h, UprightMode::full);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->method, "horizon detection");
  EXPECT_NEAR(outcome->angle, -3, 0.2);
  EXPECT_EQ(outcome->vertical, lines ? lines->vertical : 0) << "the keystone stays the estimate's";

  std::vector<float> stripes(std::size_t(w) * h);
  // Brightness is constant along y = x * tan(2°), so the stripes drop by two degrees to the right
  // and the correction is -2.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      stripes[std::size_t(y) * w + x] = 0.5f + 0.5f * std::sin(0.3f * (y - x * std::tan(2 * 3.14159265f / 180)));
  const auto confident = analyzeUpright(stripes, w, h, UprightMode::level);
  ASSERT_TRUE(confident);
  EXPECT_EQ(confident->method, "line analysis");
  EXPECT_NEAR(confident->angle, -2, 0.2);

  const int groundRows = h - 240;  // below the horizon: grain only
  // The image is stored row by row, so the last 187 * 640 values are the bottom rows.
  const std::vector<float> ground(landscape.end() - std::ptrdiff_t(groundRows) * w, landscape.end());
  const auto weak = UprightEstimator::estimate(ground, w, groundRows, UprightMode::level);
  ASSERT_TRUE(weak);
  // This is the third branch: a weak estimate and no horizon to replace it. The estimate must then
  // come through unchanged, which is why the angles are compared exactly.
  ASSERT_LT(weak->confidence, 0.3f);
  const auto asItIs = analyzeUpright(ground, w, groundRows, UprightMode::level);
  ASSERT_TRUE(asItIs);
  EXPECT_EQ(asItIs->method, "line analysis");
  EXPECT_EQ(asItIs->angle, weak->angle);

  // A flat grey image yields neither lines nor a horizon.
  EXPECT_FALSE(analyzeUpright(std::vector<float>(64 * 48, 0.5f), 64, 48, UprightMode::level));
}

TEST(DevelopRules, DisplayRecipe) {
  // Exposure, crop, angle and perspective all differ from their defaults, so each check can tell
  // the edit's value from a reset one.
  EditRecipe edit;
  edit.exposure = 1;
  edit.geometry.crop = {0.1f, 0.1f, 0.5f, 0.5f};
  edit.geometry.angle = 3;
  edit.geometry.perspective.vertical = 10;
  EditRecipe hover = edit;
  hover.exposure = 2;

  const EditRecipe beforeKept = displayRecipe({&edit, &hover, true, true, false});
  EXPECT_EQ(beforeKept.exposure, 0) << "the before view never shows the hovered preset";
  EXPECT_EQ(beforeKept.geometry, edit.geometry);

  // With the fourth flag off, the before view drops the edit's geometry too.
  const EditRecipe beforeFull = displayRecipe({&edit, nullptr, true, false, false});
  EXPECT_EQ(beforeFull.geometry, Geometry{});

  // While cropping, the full frame is shown so the crop can be adjusted, but the edit's angle
  // stays.
  const EditRecipe croppingBefore = displayRecipe({&edit, nullptr, true, false, true});
  EXPECT_TRUE(croppingBefore.geometry.crop.isFull());
  EXPECT_EQ(croppingBefore.geometry.angle, 3);
  EXPECT_EQ(croppingBefore.geometry.perspective, Perspective{}) << "the perspective is the default recipe's";

  EXPECT_EQ(displayRecipe({&edit, &hover, false, true, false}).exposure, 2);
}

}  // namespace
}  // namespace zelto
