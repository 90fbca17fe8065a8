#include <gtest/gtest.h>

#include "platform/vision/face_landmark_detector.h"
#include "platform/vision/grey_image.h"
#include "platform/vision/vision_error.h"
#include "tests/support/temp_dir.h"

#include <fstream>

namespace zelto {
namespace {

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
  EXPECT_NEAR(grey[0], 76, 1);  // Rec. 601 luma of pure red
  EXPECT_EQ(greyScaled(*image, {10, 5, 10, 10}, 5, 5).size(), 25u);
  EXPECT_TRUE(greyScaled(*image, {35, 0, 10, 10}, 5, 5).empty());
  EXPECT_TRUE(greyScaled(*image, fullRect(*image), 0, 5).empty());
  EXPECT_EQ(rgbScaled(*image, 4, 2).size(), 4u * 2u * 3u);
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
    FaceLandmarkDetector detector(c.path);
    EXPECT_NE(detector.unavailableReason().find(c.says), std::string::npos)
        << detector.unavailableReason();
    try {
      (void)detector.detect(*image);
      ADD_FAILURE() << "expected VisionError";
    } catch (const VisionError& e) {
      EXPECT_EQ(e.kase, VisionError::Case::modelUnavailable);
      EXPECT_NE(std::string(e.what()).find(c.path.string()), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace zelto
