#include "recipe/upright_estimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace zelto {
namespace {

using UprightEstimator::estimate;

// A width x height image with value(x', y') at each pixel, positions
// normalised as the estimator does (centre 0, longer half side 1).
std::vector<float> render(int width, int height, const std::function<float(double, double)>& value) {
  std::vector<float> img(static_cast<std::size_t>(width * height));
  const double half = std::max(width, height) / 2.0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      img[static_cast<std::size_t>(y * width + x)] =
          value((x - width / 2.0) / half, (y - height / 2.0) / half);
  return img;
}

float stripes(double u) { return static_cast<float>(0.5 + 0.5 * std::sin(u * 40)); }

TEST(UprightEstimator, RefusesUnusableImages) {
  EXPECT_FALSE(estimate(std::vector<float>(15 * 100, 0.0f), 15, 100, UprightMode::full));
  EXPECT_FALSE(estimate(std::vector<float>(16 * 16, 0.3f), 16, 16, UprightMode::full));
  const auto img = render(64, 64, [](double, double y) { return stripes(y); });
  EXPECT_FALSE(estimate(std::span(img).first(img.size() - 1), 64, 64, UprightMode::full));
  EXPECT_FALSE(estimate(img, 64, -64, UprightMode::full));
  // Every edge at 45 degrees falls between level and plumb.
  const auto diagonal = render(64, 64, [](double x, double y) { return stripes(x + y); });
  EXPECT_FALSE(estimate(diagonal, 64, 64, UprightMode::full));
}

TEST(UprightEstimator, NeedsFortyVotes) {
  // A full-width step gives 2 x 19 level votes; each bright pixel on the left
  // border adds one plumb vote (its other neighbours are at 45 degrees).
  auto image = [](std::initializer_list<int> borderRows) {
    std::vector<float> img(21 * 20, 0.0f);
    for (int y = 11; y < 20; ++y)
      for (int x = 0; x < 21; ++x) img[static_cast<std::size_t>(y * 21 + x)] = 1;
    for (int row : borderRows) img[static_cast<std::size_t>(row * 21)] = 1;
    return img;
  };
  EXPECT_FALSE(estimate(image({3}), 21, 20, UprightMode::level));
  const auto forty = estimate(image({3, 7}), 21, 20, UprightMode::level);
  ASSERT_TRUE(forty);
  EXPECT_EQ(forty->edgeCount, 40);
}

TEST(UprightEstimator, TiltedStripesGiveTheCounterRotation) {
  const double tilt = std::tan(2 * M_PI / 180);  // falling to the right on screen
  const auto img = render(128, 96, [&](double x, double y) { return stripes(y - x * tilt); });
  const auto r = estimate(img, 128, 96, UprightMode::level);
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->angle, -2, 0.15);
  EXPECT_GT(r->confidence, 0.95);
  EXPECT_EQ(r->vertical, 0);
  EXPECT_EQ(r->horizontal, 0);
}

TEST(UprightEstimator, LevelEdgesLandInTheMiddleBin) {
  const auto level = render(64, 64, [](double, double y) { return stripes(y); });
  const auto plumb = render(64, 64, [](double x, double) { return stripes(x); });
  for (const auto* img : {&level, &plumb}) {
    const auto r = estimate(*img, 64, 64, UprightMode::full);
    ASSERT_TRUE(r);
    EXPECT_FLOAT_EQ(r->angle, -0.125f);
    EXPECT_FLOAT_EQ(r->confidence, 1);
    EXPECT_NEAR(r->vertical, 0, 1e-3);
    EXPECT_NEAR(r->horizontal, 0, 1e-3);
  }
}

TEST(UprightEstimator, PlumbVotesAtOneColumnGiveNoKeystone) {
  // Only column 1 sees the bright border column: every plumb vote has the
  // same x, so the slope is undetermined.
  std::vector<float> img(20 * 50, 0.0f);
  for (int y = 0; y < 50; ++y) img[static_cast<std::size_t>(y * 20)] = 1;
  const auto r = estimate(img, 20, 50, UprightMode::vertical);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->edgeCount, 48);
  EXPECT_EQ(r->vertical, 0);
  EXPECT_FLOAT_EQ(r->angle, -0.125f);
}

TEST(UprightEstimator, ConvergingLinesGiveKeystone) {
  // Lines converging as a keystone with row coefficient b: the fitted slope
  // of tilt against position is about b, reported as b / -0.35 x 100.
  const double b = 0.1;
  const auto verticals =
      render(160, 160, [&](double x, double y) { return stripes(x / (1 - b * y)); });
  const auto rv = estimate(verticals, 160, 160, UprightMode::full);
  ASSERT_TRUE(rv);
  EXPECT_NEAR(rv->vertical, b / -0.35 * 100, 4);
  EXPECT_EQ(estimate(verticals, 160, 160, UprightMode::level)->vertical, 0);

  const auto horizontals =
      render(160, 160, [&](double x, double y) { return stripes(y / (1 - b * x)); });
  const auto rh = estimate(horizontals, 160, 160, UprightMode::full);
  ASSERT_TRUE(rh);
  EXPECT_NEAR(rh->horizontal, -b / 0.35 * 100, 4);
  EXPECT_EQ(estimate(horizontals, 160, 160, UprightMode::vertical)->horizontal, 0);
}

TEST(UprightMode, RawText) {
  EXPECT_EQ(uprightModeFromString("vertical"), UprightMode::vertical);
  EXPECT_EQ(toString(UprightMode::full), "full");
  EXPECT_FALSE(uprightModeFromString("Full"));
}

}  // namespace
}  // namespace zelto
