/*
 * Tests the eye ratio and its thresholds, the path from observations to face records, the
 * sharpness crop, the photo-wide verdict and the JSON form. Most cases use generated textures and
 * outlines whose numbers can be worked out by hand. The last test runs the shared detector and is
 * skipped where that is unavailable.
 */
#include "cull/face_analyzer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "cull/cull_test_support.h"

namespace zelto {
namespace {

using testing_support::solid;
using testing_support::texture;

// An eye outline six points wide and `ratio` of that high, in fractions of
// a face box of `faceW` × `faceH` pixels.
std::vector<NormalizedPoint> eye(double ratio, double faceW, double faceH) {
  const double w = 0.2 * faceW;
  const double h = ratio * w;
  std::vector<NormalizedPoint> points;
  for (int i = 0; i < 6; ++i) {
    const double x = 0.3 * faceW + w * (i % 3) / 2.0;
    // The two corner columns lie at half height in both rows; only the middle points reach 0 and
    // h. The x values step through 0, w/2 and w, so the bounding box is exactly w by h and the
    // ratio comes out as asked.
    const double y = 0.6 * faceH + (i < 3 ? 0 : h) + (i % 3 == 1 ? 0 : h / 2 * (i < 3 ? 1 : -1));
    points.push_back({x / faceW, y / faceH});
  }
  return points;
}

TEST(EyeAspect, RatioOfTheOutlineBoundingBox) {
  EXPECT_FLOAT_EQ(*EyeAspect::ratio({{0, 0}, {1, 0.5}, {0.5, 0.25}, {0.25, 0.1}}, 100, 100), 0.5f);
  EXPECT_FLOAT_EQ(*EyeAspect::ratio(eye(0.3, 120, 100), 120, 100), 0.3f);
  EXPECT_FALSE(EyeAspect::ratio({{0, 0}, {1, 1}, {0.5, 0.5}}, 100, 100)) << "three points";
  EXPECT_FALSE(EyeAspect::ratio({{0, 0}, {0.004, 1}, {0.002, 0.5}, {0, 0.3}}, 100, 100)) << "half a pixel wide";
  EXPECT_FALSE(EyeAspect::ratio(eye(0.3, 1, 1), 0, 100));
  EXPECT_FLOAT_EQ(*EyeAspect::combine(0.1f, 0.3f), 0.2f);
  EXPECT_EQ(EyeAspect::combine(std::nullopt, 0.3f), 0.3f);
  EXPECT_EQ(EyeAspect::combine(std::nullopt, std::nullopt), std::nullopt);
}

TEST(EyeAspect, ClassifyAtTheThresholds) {
  struct Case { std::optional<float> ratio; std::optional<float> yaw; double w, h; std::optional<bool> closed; };
  // An empty brace means no value, not zero. The rows sit on both sides of each limit: 0.12 is no
  // longer closed, 0.18 is already open, 59 × 80 fails by its short side, a yaw of 0.6 is still
  // judged, and -0.61 is refused by its magnitude.
  const Case cases[] = {
      {0.119f, {}, 60, 60, true},   {0.12f, {}, 60, 60, {}},     {0.179f, {}, 60, 60, {}},
      {0.18f, {}, 60, 60, false},   {0.05f, {}, 59, 80, {}},     {0.05f, 0.6f, 100, 100, true},
      {0.05f, -0.61f, 100, 100, {}}, {{}, {}, 100, 100, {}},     {0.3f, {}, 500, 500, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ratio.value_or(-1) << " " << c.w << "x" << c.h);
    EXPECT_EQ(EyeAspect::classify(c.ratio, c.yaw, c.w, c.h, {}), c.closed);
  }
}

TEST(FaceAnalyzer, TurnsObservationsIntoFaces) {
  auto image = texture(800, 600, 3);
  FaceObservation closed;
  closed.boundingBox = {0.125, 0.5, 0.25, 0.375};  // bottom-left origin
  closed.hasLandmarks = true;
  // The box covers 0.25 × 800 by 0.375 × 600 pixels, so the outline is built for 200 × 225;
  // another size would change the measured ratio.
  closed.rightEye = eye(0.05, 200, 225);
  closed.confidence = 0.9f;
  FaceObservation oneEye = closed;
  oneEye.leftEye = std::nullopt;
  oneEye.rightEye = eye(0.3, 200, 225);
  // Keeps the closed eye's outline, so the absent ratio expected below can come only from the
  // cleared flag.
  FaceObservation noLandmarks = closed;
  noLandmarks.hasLandmarks = false;

  const auto faces = FaceAnalyzer().faces(*image, {closed, oneEye, noLandmarks});
  ASSERT_EQ(faces.size(), 3u);
  // The top edge is 1 - (0.5 + 0.375). These fractions are exact in binary, so the box can be
  // compared without a tolerance.
  EXPECT_EQ(faces[0].box, (Rect2D{0.125, 0.125, 0.25, 0.375}));
  EXPECT_EQ(faces[0].pixelSize, (FaceSize{200, 225}));
  EXPECT_EQ(faces[0].eyesClosed, true);
  EXPECT_NEAR(*faces[1].eyesOpenRatio, 0.3f, 1e-5);
  EXPECT_EQ(faces[1].eyesClosed, false);
  EXPECT_EQ(faces[2].eyesOpenRatio, std::nullopt);
  EXPECT_EQ(faces[2].eyesClosed, std::nullopt);
  EXPECT_EQ(faces[0].confidence, 0.9f);
  EXPECT_GT(faces[0].sharpness, 0.3f);
  EXPECT_EQ(FaceAnalysis{faces}.hasClosedEyes(), true);
}

TEST(FaceAnalyzer, FaceSharpnessClipsTheCropAndNeedsEightPixels) {
  const FaceAnalyzer analyzer;
  auto image = texture(400, 300, 9);
  // With its margins the crop would end past the right and bottom borders; clipping leaves about
  // 48 × 36 pixels, enough to measure.
  EXPECT_GT(analyzer.faceSharpness(*image, {0.9, 0.9, 0.2, 0.2}), 0) << "box over the border";
  // 6 pixels high at the top edge: 6.6 with the lower margin, 7 rounded outwards.
  EXPECT_EQ(analyzer.faceSharpness(*image, {0.4, 0.0, 0.2, 6.0 / 300}), 0) << "clipped crop 7 high";
  EXPECT_GT(analyzer.faceSharpness(*image, {0.4, 0.0, 0.2, 8.0 / 300}), 0) << "clipped crop 9 high";
  // The crop is about 60 × 60 pixels, so the zero comes from the score and not from the size
  // limit.
  EXPECT_EQ(analyzer.faceSharpness(*solid(100, 100, 80, 80, 80), {0.2, 0.2, 0.5, 0.5}), 0) << "flat face";
  EXPECT_EQ(analyzer.faceSharpness(*image, {2, 2, 0.1, 0.1}), 0) << "outside the image";
}

TEST(FaceAnalysis, ClosedEyesOfAPhoto) {
  const auto with = [](std::vector<std::optional<bool>> eyes) {
    return testing_support::analysis(1, 0.5f, std::nullopt, std::move(eyes)).faces.hasClosedEyes();
  };
  // No faces and only unjudged faces both give no verdict; one judged face is enough to give one.
  EXPECT_EQ(with({}), std::nullopt);
  EXPECT_EQ(with({std::nullopt}), std::nullopt);
  EXPECT_EQ(with({false, std::nullopt}), false);
  EXPECT_EQ(with({true, false}), true);
}

TEST(FaceInfo, JsonLeavesOutAbsentValues) {
  FaceInfo f{{0.125, 0.125, 0.25, 0.375}, {200, 225}, std::nullopt, std::nullopt, 0.5f, std::nullopt, 0.75f};
  const Json j = f;
  EXPECT_EQ(j.dump(), R"({"box":[[0.125,0.125],[0.25,0.375]],"confidence":0.75,"pixelSize":[200.0,225.0],"sharpness":0.5})");
  EXPECT_EQ(j.get<FaceInfo>(), f);
  // An eye state of false is a value, so it must be written and not treated as absent.
  f.eyesOpenRatio = 0.3f, f.eyesClosed = false, f.yaw = -0.25f;
  EXPECT_EQ(Json(f).get<FaceInfo>(), f);
  // A number that is not finite is refused, and what was built until then
  // is freed (the asan build's leak check).
  f.yaw = std::nanf("");
  EXPECT_THROW(Json{f}, JsonError);
  f.yaw = -0.25f;
  Json nulls = j;
  nulls["yaw"] = nullptr;
  EXPECT_EQ(nulls.get<FaceInfo>().yaw, std::nullopt);
  Json missing = j;
  missing.erase("confidence");
  EXPECT_THROW(missing.get<FaceInfo>(), JsonError);
}

TEST(FaceAnalyzer, RealDetectorRunsOnThePhotoAndFindsNothingInTexture) {
  const auto& detector = FaceLandmarkDetector::shared();
  if (!detector.unavailableReason().empty()) GTEST_SKIP() << detector.unavailableReason();
  EXPECT_TRUE(FaceAnalyzer().analyze(*texture(640, 480, 2)).empty());
  EXPECT_TRUE(FaceAnalyzer().analyze(*solid(1, 1, 0, 0, 0)).empty());
  if (auto photo = testing_support::cr2Preview()) {
    // Nothing is asserted about the number of faces, so a photo without any passes too.
    for (const FaceInfo& f : FaceAnalyzer().analyze(*photo)) {
      EXPECT_GE(f.box.x, 0);
      EXPECT_LE(f.box.x + f.box.width, 1.0 + 1e-9);
      EXPECT_GT(f.confidence, 0.5f);
    }
  }
}

}  // namespace
}  // namespace zelto
