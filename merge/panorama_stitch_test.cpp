#include "merge/panorama_stitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "merge/merge_test_support.h"
#include "merge/merge_tool_support.h"
#include "merge/panorama_render.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using Projection = PanoramaOptions::Projection;

constexpr std::int64_t W = 240, H = 160;

// A frame of a camera turned by `yaw` radians, normalised focal `f`, looking
// at a scene painted on the sphere of directions.
RawMosaic rotatedView(double yaw, double f, bool portrait = false) {
  RawMosaic::Init init;
  init.isBayer = true;
  init.width = W;
  init.height = H;
  init.cfa = {0, 1, 1, 2};
  init.libRawCFA = {0, 1, 3, 2};
  init.blackLevel = {0, 0, 0, 0};
  init.whiteLevel = 4095;
  init.cameraMultipliers = {1, 1, 1, 1};
  init.cameraToSRGB = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  init.make = "Zelto";
  init.model = "Pano";
  const double R = W / 2.0, cx = (W - 1) / 2.0, cy = (H - 1) / 2.0;
  // Held in portrait (orientation 6), the camera turns about the sensor's rows.
  MergeMatrix O = portrait ? MergeMatrix{{1, 0, 0, 0, std::cos(yaw), -std::sin(yaw), 0,
                                          std::sin(yaw), std::cos(yaw)}}
                           : MergeMatrix::yawRotation(yaw);
  init.orientation = portrait ? 6 : 1;
  for (std::int64_t y = 0; y < H; ++y) {
    for (std::int64_t x = 0; x < W; ++x) {
      double d[3] = {(static_cast<double>(x) - cx) / R, (static_cast<double>(y) - cy) / R, f};
      double w[3];
      for (int i = 0; i < 3; ++i) w[i] = O[static_cast<std::size_t>(3 * i)] * d[0] + O[static_cast<std::size_t>(3 * i + 1)] * d[1] + O[static_cast<std::size_t>(3 * i + 2)] * d[2];
      double a = std::atan2(w[0], w[2]), p = std::atan2(w[1], std::hypot(w[0], w[2]));
      double v = testing::texture(a * 90 + 500, p * 90 + 500);
      init.pixels.push_back(static_cast<std::uint16_t>(std::round(v * 4095)));
    }
  }
  return RawMosaic(std::move(init));
}

// A flat subject seen from positions shifted sideways by `dx` pixels.
RawMosaic shiftedView(double dx) {
  testing::SceneOptions o;
  o.width = W;
  o.height = H;
  return testing::renderMosaic([=](double x, double y, int) { return testing::texture((x + dx) / 2, y / 2); }, o);
}

TEST(PanoramaOptions, DefaultsAndTexts) {
  PanoramaOptions o;
  EXPECT_EQ(o.projection, Projection::automatic);
  EXPECT_EQ(o.blend, PanoramaOptions::Blend::multiband);
  EXPECT_TRUE(o.autoCrop && o.exposureCompensation);
  EXPECT_FALSE(o.focalLengthPixels || o.focalLength35mm);
  EXPECT_EQ(o.maxOutputPixels, 400'000'000);
  EXPECT_EQ(PanoramaOptions::rawValue(Projection::rectilinear), "Perspective");
  EXPECT_EQ(PanoramaOptions::projectionFromRaw("Cylindrical"), Projection::cylindrical);
  EXPECT_FALSE(PanoramaOptions::projectionFromRaw("Rectilinear"));
  EXPECT_EQ(PanoramaOptions::rawValue(PanoramaOptions::Blend::multiband), "Two-band (sharper seams)");
  EXPECT_EQ(PanoramaOptions::allProjections().size(), 4u);
}

TEST(PanoramaRender, TilesAndScale) {
  using Spans = std::vector<std::pair<std::int64_t, std::int64_t>>;
  EXPECT_EQ(PanoramaStitch::tileSpans(1025), (Spans{{0, 1024}, {1024, 1}}));
  EXPECT_EQ(PanoramaStitch::tileSpans(1024), (Spans{{0, 1024}}));
  EXPECT_EQ(PanoramaStitch::outputScale(5000, 4000, 400'000'000), 1);
  EXPECT_DOUBLE_EQ(PanoramaStitch::outputScale(70000, 10000, 400'000'000),
                   std::min(60000.0 / 70000, std::sqrt(400000000.0 / 700000000)));
}

TEST(PanoramaStitch, RotatingCameraSweep) {
  TempDir dir;
  const double f = 1.5;  // 180 sensor pixels
  std::vector<MergeFrame> frames;
  const double yaws[] = {-0.6, -0.3, 0, 0.3, 0.6};
  for (int i = 0; i < 5; ++i) frames.push_back(testing::frameOf("P" + std::to_string(i), rotatedView(yaws[i], f)));
  std::vector<MergeProgress> seen;
  auto control = MergeControl::make([&](const MergeProgress& p) { seen.push_back(p); });
  PanoramaResult r = PanoramaStitch::stitch(frames, {}, (dir.path() / "pano.dng").string(), *control);
  EXPECT_FALSE(r.planar);
  EXPECT_EQ(r.referenceIndex, 2);
  EXPECT_NEAR(r.focalLengthPixels, 180, 1.8);  // within 1 %
  ASSERT_EQ(r.orientations.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(r.orientations[static_cast<std::size_t>(i)][0], yaws[i] * 180 / std::numbers::pi, 0.1);
    EXPECT_NEAR(r.orientations[static_cast<std::size_t>(i)][1], 0, 0.1);
    EXPECT_NEAR(r.orientations[static_cast<std::size_t>(i)][2], 0, 0.1);
  }
  // 69 degrees of turn plus a 67-degree view: too wide for a perspective plane.
  EXPECT_EQ(r.projection, Projection::cylindrical);
  EXPECT_EQ(r.pairs.size(), 4u);
  EXPECT_EQ(seen.back(), (MergeProgress{1, "Done"}));
  std::uint32_t w = 0, h = 0;
  auto px = testing::linearDecode(r.output.url, w, h);
  EXPECT_EQ(static_cast<std::int64_t>(w), r.output.width);
  EXPECT_GT(w, 400u);  // about 180 px × 2.38 rad of view, less the crop
  EXPECT_TRUE(r.cropped);
}

TEST(PanoramaStitch, PortraitHeldSweepIsStitchedInSensorOrientation) {
  // The stitch works in sensor coordinates and ignores the frames'
  // orientation: a sweep with the camera held in portrait turns about the
  // sensor's horizontal axis, so it comes out as pitch, the projection is
  // chosen from that pitch reach (spherical here, where the same sweep held
  // in landscape gets cylindrical), and the reference's orientation 6 is
  // written so viewers turn the tall result into a wide one.
  TempDir dir;
  std::vector<MergeFrame> frames;
  const double turns[] = {-0.6, -0.3, 0, 0.3, 0.6};
  for (int i = 0; i < 5; ++i) frames.push_back(testing::frameOf("V" + std::to_string(i), rotatedView(turns[i], 1.5, true)));
  auto control = MergeControl::make();
  PanoramaResult r = PanoramaStitch::stitch(frames, {}, (dir.path() / "portrait.dng").string(), *control);
  EXPECT_FALSE(r.planar);
  EXPECT_NEAR(r.focalLengthPixels, 180, 1.8);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(r.orientations[static_cast<std::size_t>(i)][0], 0, 0.1);
    EXPECT_NEAR(std::abs(r.orientations[static_cast<std::size_t>(i)][1]), std::abs(turns[i]) * 180 / std::numbers::pi, 0.1);
  }
  EXPECT_EQ(r.projection, Projection::spherical);
  EXPECT_GT(r.output.height, r.output.width);
  std::string file = readTestFile(r.output.url);
  EXPECT_EQ(testing::readIfd(file, 8).at(274).u(), 6u);
}

TEST(PanoramaStitch, ShiftedViewsOfAFlatSubjectMakeAPlanarMosaic) {
  TempDir dir;
  std::vector<MergeFrame> frames;
  for (int i = 0; i < 3; ++i) frames.push_back(testing::frameOf("F" + std::to_string(i), shiftedView(70.0 * i)));
  auto control = MergeControl::make();
  PanoramaOptions options;
  options.blend = PanoramaOptions::Blend::feather;
  options.autoCrop = false;
  PanoramaResult r = PanoramaStitch::stitch(frames, options, (dir.path() / "flat.dng").string(), *control);
  EXPECT_TRUE(r.planar);
  EXPECT_EQ(r.projection, Projection::rectilinear);
  EXPECT_TRUE(r.rotations.empty());
  EXPECT_EQ(r.centreYaw, 0);
  for (const auto& o : r.orientations) EXPECT_EQ(o, (std::array<double, 3>{0, 0, 0}));
  EXPECT_NEAR(r.pairs[0].shiftX, -70, 0.5);
  EXPECT_NEAR(static_cast<double>(r.output.width), W + 140, 2);
}

// Frames of one view stitch, and the result says in one sentence which
// frames show that view and that they add nothing to each other, as a
// sweep's frames would.
TEST(PanoramaStitch, FramesOfOneViewAreSaidToAddNothing) {
  TempDir dir;
  auto control = MergeControl::make();
  const std::vector<std::pair<int, std::string>> cases{
      {3, "S0, S1 and S2 show one view (% overlap or more): all but the first add almost nothing; a panorama's "
          "frames should overlap by about a third"},
      {2, "S0 and S1 show one view (% overlap): the second adds almost nothing; a panorama's frames should "
          "overlap by about a third"}};
  for (const auto& [count, said] : cases) {
    SCOPED_TRACE(count);
    std::vector<MergeFrame> frames;
    for (int i = 0; i < count; ++i) frames.push_back(testing::frameOf("S" + std::to_string(i), shiftedView(0)));
    PanoramaResult r = PanoramaStitch::stitch(frames, {}, (dir.path() / ("same" + std::to_string(count) + ".dng")).string(), *control);
    std::vector<std::string> same;
    for (std::string w : r.output.warnings) {
      if (w.find("one view") == std::string::npos) continue;
      // The overlap's figure: 90 % or more.
      const std::size_t open = w.find('('), percent = w.find('%');
      ASSERT_NE(percent, std::string::npos) << w;
      EXPECT_GE(std::stoi(w.substr(open + 1, percent - open - 1)), 90) << w;
      same.push_back(w.erase(open + 1, percent - open - 1));
    }
    EXPECT_EQ(same, std::vector<std::string>{said}) << "one warning for the frames of one view";
  }
  // A sweep's neighbours overlap by less and draw no such warning.
  std::vector<MergeFrame> sweep;
  for (int i = 0; i < 3; ++i) sweep.push_back(testing::frameOf("F" + std::to_string(i), shiftedView(70.0 * i)));
  PanoramaResult wide = PanoramaStitch::stitch(sweep, {}, (dir.path() / "wide.dng").string(), *control);
  for (const std::string& w : wide.output.warnings) EXPECT_EQ(w.find("one view"), std::string::npos) << w;
}

TEST(PanoramaStitch, FramesThatDoNotOverlapFail) {
  TempDir dir;
  // Vertical stripes against horizontal ones: no shift brings them into register.
  testing::SceneOptions o;
  o.width = W;
  o.height = H;
  auto stripes = [&](bool vertical) {
    return testing::renderMosaic(
        [=](double x, double y, int) { return 0.3 + 0.2 * std::sin((vertical ? x : y) / 3); }, o);
  };
  std::vector<MergeFrame> frames = {testing::frameOf("A", stripes(true)), testing::frameOf("B", stripes(false))};
  auto control = MergeControl::make();
  try {
    PanoramaStitch::stitch(frames, {}, (dir.path() / "x.dng").string(), *control);
    FAIL();
  } catch (const MergeError& e) {
    EXPECT_EQ(e.kase, MergeError::Case::alignmentFailed);
    EXPECT_EQ(e.text.rfind("A and B do not overlap enough (overlap ", 0), 0u) << e.text;
  }
  EXPECT_THROW(PanoramaStitch::stitch({frames[0]}, {}, (dir.path() / "x.dng").string(), *control), MergeError);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace zelto
