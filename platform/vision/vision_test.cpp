/*
 * Checks the vision code on pictures made in memory, whose right answer is known beforehand. The
 * segmentation tests share one path: segmenterScene paints the image and its truth in a single
 * pass, the code under test returns a mask, and segmenterOverlap scores that mask against the
 * truth. Scores are held to bounds because the masks are estimates. Random input starts from fixed
 * seeds, so a failure can be repeated. The test of unusable models brings its own paths, while the
 * last test skips its people half when the shared detector has no model.
 */
#include <gtest/gtest.h>

#include "platform/vision/face_detector_data.h"
#include "platform/vision/face_landmark_detector.h"
#include "platform/vision/grey_image.h"
#include "platform/vision/horizon_detector.h"
#include "platform/vision/image_segmenter.h"
#include "platform/vision/pixel_buffer.h"
#include "platform/vision/vision_error.h"
#include "tests/support/horizon_scene.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/serialize.h>

namespace zelto {
namespace {

// Writes the three colour bytes and leaves the fourth byte of the pixel as Image::make set it.
std::shared_ptr<Image> filled(std::int64_t w, std::int64_t h, std::uint8_t r, std::uint8_t g,
                              std::uint8_t b) {
  auto image = Image::make(w, h);
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      std::uint8_t* p = image->pixel(x, y);
      p[0] = r, p[1] = g, p[2] = b;
    }
  }
  return image;
}

TEST(GreyImage, ScalesRegionsAndRefusesOnesOutsideTheImage) {
  auto image = filled(40, 20, 255, 0, 0);
  const auto grey = greyScaled(*image, fullRect(*image), 80, 40);
  ASSERT_EQ(grey.size(), 80u * 40u);
  // 0.299 × 255 = 76.2, so the tolerance of 1 leaves room for either rounding.
  EXPECT_NEAR(grey[0], 76, 1);  // Rec. 601 luma of pure red
  EXPECT_EQ(greyScaled(*image, {10, 5, 10, 10}, 5, 5).size(), 25u);
  // The region would end at column 35 + 10 = 45 of a 40-pixel-wide image; it is refused with an
  // empty result, not clipped.
  EXPECT_TRUE(greyScaled(*image, {35, 0, 10, 10}, 5, 5).empty());
  EXPECT_TRUE(greyScaled(*image, fullRect(*image), 0, 5).empty());
  EXPECT_EQ(rgbScaled(*image, 4, 2).size(), 4u * 2u * 3u);
}

TEST(HorizonDetector, FindsTheTiltOfAClearHorizonOverTexturedGround) {
  // The tilts cover both directions, exact level and 28 degrees, close to the detector's limit of
  // 30.
  for (const double tilt : {-7.5, 0.0, 2.3, 12.0, 28.0}) {
    SCOPED_TRACE(tilt);
    const auto angle = HorizonDetector::detect(horizonScene(640, 427, tilt), 640, 427);
    ASSERT_TRUE(angle);
    EXPECT_NEAR(*angle, -tilt, 0.2) << "the straighten angle counters the tilt";
  }
  auto huge = horizonScene(320, 200, -3);
  // The largest float is about 3.4e38, so a single pixel still fits, but the sum of two bright
  // ones does not.
  for (float& v : huge) v *= 3e38f;  // gradients of these would overflow
  const auto scaled = HorizonDetector::detect(huge, 320, 200);
  ASSERT_TRUE(scaled);
  EXPECT_NEAR(*scaled, 3, 0.2) << "any brightness scale";
  // In a portrait image the long edge is the height, so the reduction and the half-width rule work
  // on different sides.
  const auto portrait = HorizonDetector::detect(horizonScene(300, 600, 4), 300, 600);
  ASSERT_TRUE(portrait);
  EXPECT_NEAR(*portrait, -4, 0.2);
}

TEST(HorizonDetector, FindsNothingWithoutALongLevelEdge) {
  struct Case {
    const char* name;
    int width, height;
    std::function<float(int, int)> value;
  };
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> noise(0, 1);
  // Each case lacks one condition. The short edge runs over columns 91 to 159, 69 pixels where
  // half the width is 128; the plumb edges stand 90 degrees from level; 15 pixels is one below the
  // smallest side accepted. The grain case draws from `rng` on each call, so its picture depends
  // on the order in which the pixels are filled.
  const Case cases[] = {
      {"flat", 64, 48, [](int, int) { return 0.4f; }},
      {"a smooth sky ramp", 256, 160, [](int, int y) { return y / 160.0f; }},
      {"grain only", 256, 160, [&](int, int) { return noise(rng); }},
      {"a short edge", 256, 160, [](int x, int y) { return x > 90 && x < 160 && y > 80 ? 1.0f : 0.0f; }},
      {"only plumb edges", 256, 160, [](int x, int) { return (x / 16) % 2 ? 1.0f : 0.0f; }},
      {"too small", 15, 100, [](int, int y) { return y > 50 ? 1.0f : 0.0f; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> img(static_cast<std::size_t>(c.width) * c.height);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) img[static_cast<std::size_t>(y) * c.width + x] = c.value(x, y);
    EXPECT_FALSE(HorizonDetector::detect(img, c.width, c.height));
  }
  const auto scene = horizonScene(64, 48, 0);
  // 64 × 48 needs 3072 values and the span holds 3071.
  EXPECT_FALSE(HorizonDetector::detect(std::span(scene).first(scene.size() - 1), 64, 48)) << "short list";
  EXPECT_FALSE(HorizonDetector::detect(scene, 64, -48));
  auto holes = horizonScene(320, 200, 0);
  // Indices are row-major over 320 columns: 330 is row 1, column 10, and 40000 is row 125, column
  // 0. A single NaN let through would spread to its neighbours in the blur.
  for (const int i : {330, 5000, 12345, 40000}) holes[static_cast<std::size_t>(i)] = NAN;
  holes[7000] = INFINITY;
  const auto kept = HorizonDetector::detect(holes, 320, 200);
  ASSERT_TRUE(kept) << "non-finite pixels count as 0, the horizon stays";
  EXPECT_NEAR(*kept, 0, 0.2);
}

TEST(FaceLandmarkDetector, TheFaceDetectorTheBuildDecodedIsDlibsOwn) {
  std::ostringstream dlibs;
  // Both sides are compared as serialized bytes, so a difference in length or in a single byte
  // fails the test.
  dlib::serialize(dlib::get_frontal_face_detector(), dlibs);
  const std::span<const char> built = faceDetectorData();
  EXPECT_EQ(std::string(built.begin(), built.end()), dlibs.str());
}

TEST(FaceLandmarkDetector, MissingOrDamagedModelGivesItsReason) {
  TempDir dir;
  const auto damaged = dir.path() / "damaged.dat";
  std::ofstream(damaged) << "not a shape predictor";
  struct Case { std::filesystem::path path; std::string_view says; };
  const Case cases[] = {{dir.path() / "missing.dat", "is not installed"}, {damaged, "is damaged"}};
  auto image = filled(64, 64, 128, 128, 128);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    // Building a detector on an unusable path must not throw; the failure shows in
    // unavailableReason and then in detect.
    FaceLandmarkDetector detector(c.path);
    EXPECT_NE(detector.unavailableReason().find(c.says), std::string::npos)
        << detector.unavailableReason();
    // An exception of another type is not caught here and fails the test as well.
    try {
      (void)detector.detect(*image);
      ADD_FAILURE() << "expected VisionError";
    } catch (const VisionError& e) {
      EXPECT_EQ(e.kase, VisionError::Case::modelUnavailable);
      EXPECT_NE(std::string(e.what()).find(c.path.string()), std::string::npos);
    }
  }
  // The model is read only when a face needs its landmarks: an image
  // without faces is answered without it, until it is known to be damaged.
  FaceLandmarkDetector unread(damaged);
  // The order of these three checks matters. The first detect must run before unavailableReason,
  // which reads the file and makes the damage known; after that the same call on the same image
  // throws.
  EXPECT_TRUE(unread.detect(*image).empty());
  EXPECT_NE(unread.unavailableReason().find("is damaged"), std::string::npos);
  EXPECT_THROW((void)unread.detect(*image), VisionError);
}

// ---- segmentation on synthetic scenes with a known subject ----

/// A scene of `w` × `h`: `paint` gives each pixel's colour and whether it
/// belongs to the known subject; a fixed speckle keeps the ground textured.
struct SegmenterScene {
  std::shared_ptr<Image> image;
  // Row-major like the masks, so pixel (x, y) is entry y × w + x in both.
  std::vector<bool> truth;
};

// `paint` is called row by row with a colour preset to black; it fills the colour in and returns
// whether the pixel belongs to the subject.
template <class Paint>
SegmenterScene segmenterScene(std::int64_t w, std::int64_t h, Paint paint) {
  SegmenterScene scene{Image::make(w, h), std::vector<bool>(static_cast<std::size_t>(w * h))};
  std::uint32_t seed = 12345;
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      // Unsigned arithmetic wraps by definition, and the seed restarts with each scene, so scenes
      // of equal size carry the same speckle.
      seed = seed * 1664525u + 1013904223u;
      // The top eight bits modulo 25 give 0 to 24, shifted to −12 to 12. One value serves all
      // three channels, so speckle changes brightness far more than hue.
      const int speckle = static_cast<int>((seed >> 24) % 25) - 12;
      std::array<int, 3> rgb{};
      scene.truth[static_cast<std::size_t>(y * w + x)] = paint(x, y, rgb);
      std::uint8_t* p = scene.image->pixel(x, y);
      // Without the clamp a channel of 250 with speckle 12 would wrap from 262 to 6.
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::clamp(rgb[c] + speckle, 0, 255));
    }
  }
  return scene;
}

/// Intersection over union of the mask (selected from 128) and the truth,
/// and the share of the pixels outside the truth that the mask selects.
std::pair<double, double> segmenterOverlap(const std::vector<std::uint8_t>& mask, const std::vector<bool>& truth) {
  // With 100 true pixels, of which the mask selects 90 plus 10 others, `both` is 90 and `either`
  // 110, an overlap of 0.82. The mask must be at least as long as the truth, which callers assert
  // first, and the truth needs pixels of both kinds or a division by 0 can follow.
  double both = 0, either = 0, stray = 0, outside = 0;
  for (std::size_t i = 0; i < truth.size(); ++i) {
    const bool m = mask[i] >= 128;
    both += m && truth[i];
    either += m || truth[i];
    stray += m && !truth[i];
    outside += !truth[i];
  }
  return {both / either, stray / outside};
}

bool segmenterInDisc(std::int64_t x, std::int64_t y, double cx, double cy, double r) {
  return std::hypot(static_cast<double>(x) - cx, static_cast<double>(y) - cy) <= r;
}

TEST(ImageSegmenter, FindsTheSubjectThatStandsOut) {
  struct Case { const char* name; double cx, cy, r; std::array<int, 3> subject, ground; };
  // The smallest disc, of radius 22, covers about 1520 of 120000 pixels, or 1.3%, which is above
  // the segmenter's lower limit of 0.5%.
  for (const Case& c : {Case{"red disc off centre", 250, 140, 55, {200, 40, 35}, {105, 120, 100}},
                        Case{"dark disc on a light wall", 170, 160, 70, {40, 45, 60}, {200, 195, 185}},
                        Case{"small yellow disc", 110, 90, 22, {230, 200, 40}, {70, 90, 120}}}) {
    SCOPED_TRACE(c.name);
    const auto scene = segmenterScene(400, 300, [&](std::int64_t x, std::int64_t y, std::array<int, 3>& rgb) {
      const bool in = segmenterInDisc(x, y, c.cx, c.cy, c.r);
      rgb = in ? c.subject : c.ground;
      return in;
    });
    const auto mask = ImageSegmenter::subject(*scene.image);
    ASSERT_TRUE(mask);
    // The working copy of this scene is 240 × 180, or 43200 pixels, so a mask that was not scaled
    // back fails here.
    ASSERT_EQ(mask->size(), 400u * 300u) << "the image's size, not the working copy's";
    const auto [iou, stray] = segmenterOverlap(*mask, scene.truth);
    EXPECT_GT(iou, 0.8);
    // This bound matters for the large discs. For the smallest one the overlap is stricter: above
    // 0.8 it allows fewer than 380 stray pixels, while 2% of the ground would be about 2370.
    EXPECT_LT(stray, 0.02);
  }
}

TEST(ImageSegmenter, FindsNoSubjectWhereNothingStandsOut) {
  const auto flat = filled(200, 150, 128, 128, 128);
  EXPECT_FALSE(ImageSegmenter::subject(*flat));
  const auto speckled = segmenterScene(400, 300, [](std::int64_t, std::int64_t, std::array<int, 3>& rgb) {
    rgb = {120, 130, 110};
    return false;
  });
  EXPECT_FALSE(ImageSegmenter::subject(*speckled.image)) << "texture alone is no subject";
  // Sky fills rows 0 to 159 and ground the rest, both from side to side; the sky's red climbs from
  // 110 to 149.
  const auto landscape = segmenterScene(400, 300, [](std::int64_t, std::int64_t y, std::array<int, 3>& rgb) {
    rgb = y < 160 ? std::array<int, 3>{110 + static_cast<int>(y / 4), 160, 230} : std::array<int, 3>{70, 110, 50};
    return false;
  });
  EXPECT_FALSE(ImageSegmenter::subject(*landscape.image)) << "a ground across the frame is no subject";
  // Four pixels a side is below the segmenter's minimum of 8.
  EXPECT_FALSE(ImageSegmenter::subject(*filled(4, 4, 255, 0, 0)));
}

TEST(ImageSegmenter, GrowsAFaceIntoThePerson) {
  // A head (skin, dark hair) on a blue torso that runs out of the frame, before a textured wall.
  const double cx = 200, faceTop = 70, faceW = 48, faceH = 60;
  // The head is an ellipse around (200, 100) with half axes 26.4 and 36. The torso starts at row
  // 138 and reaches 62.4 pixels to either side of the centre. The segmenter's torso seed reaches
  // 1.5 × 48 = 72 pixels, so grabCut has to trim it to the painted edge.
  const auto scene = segmenterScene(400, 300, [&](std::int64_t x, std::int64_t y, std::array<int, 3>& rgb) {
    const double dx = (static_cast<double>(x) - cx) / (faceW * 0.55), dy = (static_cast<double>(y) - faceTop - faceH / 2) / (faceH * 0.6);
    const bool head = dx * dx + dy * dy <= 1;
    const bool torso = y >= faceTop + faceH + 8 && std::abs(static_cast<double>(x) - cx) <= 1.3 * faceW;
    rgb = head ? (y < faceTop + 6 ? std::array<int, 3>{50, 35, 25} : std::array<int, 3>{215, 170, 140})
               : torso ? std::array<int, 3>{40, 70, 170} : std::array<int, 3>{170, 175, 160};
    return head || torso;
  });
  // The rectangle's origin is at the bottom left, so y is the distance of the face's lower edge
  // from the bottom: 1 − 130/300 ≈ 0.567. The pixel rows above count from the top.
  const NormalizedRect face{(cx - faceW / 2) / 400, 1 - (faceTop + faceH) / 300, faceW / 400, faceH / 300};
  const auto mask = ImageSegmenter::people(*scene.image, {face});
  ASSERT_TRUE(mask);
  ASSERT_EQ(mask->size(), 400u * 300u);
  const auto [iou, stray] = segmenterOverlap(*mask, scene.truth);
  EXPECT_GT(iou, 0.75);
  EXPECT_LT(stray, 0.03);
  EXPECT_FALSE(ImageSegmenter::people(*scene.image, {})) << "no face, no person";
}

TEST(SegmentationRequest, AnswersWithAnImageSizedByteMask) {
  const auto scene = segmenterScene(300, 200, [](std::int64_t x, std::int64_t y, std::array<int, 3>& rgb) {
    const bool in = segmenterInDisc(x, y, 150, 100, 45);
    rgb = in ? std::array<int, 3>{30, 160, 60} : std::array<int, 3>{150, 140, 150};
    return in;
  });
  const auto buffer = SegmentationRequest::perform(SegmentationKind::subject, *scene.image);
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->width, 300);
  EXPECT_EQ(buffer->height, 200);
  EXPECT_EQ(buffer->bytesPerRow, 300);
  EXPECT_EQ(buffer->pixelFormat, fourCharCode("L008"));
  EXPECT_EQ(buffer->bytes.size(), 300u * 200u);
  // The skip comes after the subject checks so that they run without a model; the people request
  // would throw VisionError instead of returning nullopt.
  if (!FaceLandmarkDetector::shared().unavailableReason().empty()) GTEST_SKIP() << "no face model";
  EXPECT_FALSE(SegmentationRequest::perform(SegmentationKind::people, *scene.image)) << "a disc has no face";
}

}  // namespace
}  // namespace zelto
