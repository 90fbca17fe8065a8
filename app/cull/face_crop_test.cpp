/*
 * Runs faceCrop over a table of boxes and compares whole rectangles, so that position and size are
 * checked together.
 */
#include "app/cull/face_crop.h"

#include <gtest/gtest.h>

namespace zelto {
namespace {

TEST(FaceCrop, SquareAroundTheFaceInsideTheImage) {
  struct Case {
    const char* what;
    int width, height;
    Rect2D box;
    std::optional<FaceCropRect> crop;
  };
  // The bottom right row has a side of 1.7 × 100 = 170: x would be 950 - 85 = 865 and is pulled
  // back to 1000 - 170 = 830, y would be 656.5 and becomes 630.
  const Case cases[] = {
      // 1.7 × 100 px; centred on x, 0.55 of the side above the centre; y rounded outward.
      {"middle", 1000, 800, {0.4, 0.3, 0.1, 0.1}, FaceCropRect{365, 186, 170, 171}},
      {"tall box uses its height", 1000, 1000, {0.45, 0.4, 0.05, 0.2}, FaceCropRect{305, 313, 340, 340}},
      {"touching the top left", 1000, 800, {0.0, 0.0, 0.1, 0.1}, FaceCropRect{0, 0, 170, 170}},
      {"touching the bottom right", 1000, 800, {0.9, 0.875, 0.1, 0.125}, FaceCropRect{830, 630, 170, 170}},
      {"larger than the short side", 1000, 800, {0.1, 0.1, 0.8, 0.8}, FaceCropRect{100, 0, 800, 800}},
      {"empty box", 1000, 800, {0.5, 0.5, 0, 0}, std::nullopt},
      {"empty image", 0, 800, {0.4, 0.3, 0.1, 0.1}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(faceCrop(c.width, c.height, c.box), c.crop) << c.what;
}

}  // namespace
}  // namespace zelto
