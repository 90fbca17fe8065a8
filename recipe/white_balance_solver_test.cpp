/*
 * Exercises `solve` and `gains` as plain float functions. The first test covers which samples are
 * refused, the second feeds solved settings back through `gains` to show that the two are
 * inverses, the third covers clamping, and the last pins the gain model itself. Most samples are
 * judged against the bounds 0.004 and 0.985; two calls widen them to reach the positivity check.
 */
#include "recipe/white_balance_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zelto {
namespace {

namespace wb = WhiteBalanceSolver;

TEST(WhiteBalanceSolver, RejectsUntrustworthySamples) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    float r, g, b;
    bool accepted;
  };
  // The cases equal to a bound use the same float literal as the bound, so the comparison is
  // exact.
  const Case cases[] = {
      {"mid grey", 0.2f, 0.2f, 0.2f, true},
      {"green below the minimum", 0.2f, 0.003f, 0.2f, false},
      {"red above the maximum", 0.99f, 0.5f, 0.5f, false},
      {"channel equal to the minimum", 0.004f, 0.2f, 0.2f, true},
      {"channel equal to the maximum", 0.2f, 0.985f, 0.2f, true},
      {"not a number", 0.2f, nan, 0.2f, false},
      {"infinite", inf, 0.2f, 0.2f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wb::solve(c.r, c.g, c.b, 0.004f, 0.985f).has_value(), c.accepted);
  }
  // With no lower bound a black channel still cannot be neutralised.
  EXPECT_FALSE(wb::solve(0.0f, 0.2f, 0.2f, -1.0f, 1.0f));
  // A minimum of -1 lets this sample past the brightness check, so the refusal comes from `v <=
  // 0`; log2 of a negative ratio would be NaN.
  EXPECT_FALSE(wb::solve(-0.1f, 0.2f, 0.2f, -1.0f, 1.0f));
}

TEST(WhiteBalanceSolver, SolvedGainsNeutraliseTheSample) {
  const auto grey = wb::solve(0.3f, 0.3f, 0.3f, 0.004f, 0.985f);
  ASSERT_TRUE(grey);
  EXPECT_FLOAT_EQ(grey->temperature, 5500);
  EXPECT_FLOAT_EQ(grey->tint, 0);

  const std::array<float, 3> samples[] = {
      {0.4f, 0.3f, 0.25f}, {0.3f, 0.35f, 0.33f}, {0.25f, 0.24f, 0.28f}, {0.5f, 0.45f, 0.45f}};
  // Blue-to-red ratios between about 0.48 and 1.25 keep the answer inside
  // the temperature range, where the model inverts exactly.
  for (const auto& s : samples) {
    SCOPED_TRACE(s[0]);
    const auto sol = wb::solve(s[0], s[1], s[2], 0.004f, 0.985f);
    ASSERT_TRUE(sol);
    const auto g = wb::gains(sol->temperature, sol->tint);
    // Red and blue gains are reciprocals, so red * blue is preserved and the shared grey level is
    // its square root. The first sample solves to about 2596 K with a red gain of 0.79: 0.4 * 0.79
    // = 0.316 = sqrt(0.4 * 0.25).
    const float mean = std::sqrt(s[0] * s[2]);
    EXPECT_NEAR(g[0] * s[0], mean, 1e-4f);
    EXPECT_NEAR(g[1] * s[1], mean, 1e-4f);
    EXPECT_NEAR(g[2] * s[2], mean, 1e-4f);
  }
}

TEST(WhiteBalanceSolver, ExtremeSamplesAreHeldToTheRanges) {
  // Blue four times red puts the mired value below 1: the warmest answer.
  const auto blue = wb::solve(0.1f, 0.2f, 0.4f, 0.004f, 0.985f);
  ASSERT_TRUE(blue);
  EXPECT_EQ(blue->temperature, wb::temperatureRangeMax);
  // The channels stay within the bounds so that clamping is reached: the mired value is about
  // 2429, or 412 K, and is raised to 2000.
  const auto red = wb::solve(0.9f, 0.2f, 0.005f, 0.004f, 0.985f);
  ASSERT_TRUE(red);
  EXPECT_EQ(red->temperature, wb::temperatureRangeMin);
  const auto green = wb::solve(0.005f, 0.9f, 0.005f, 0.004f, 0.985f);
  ASSERT_TRUE(green);
  EXPECT_EQ(green->tint, wb::tintRangeMax);
}

TEST(WhiteBalanceSolver, GainsModel) {
  const auto neutral = wb::gains(5500, 0);
  EXPECT_FLOAT_EQ(neutral[0], 1);
  EXPECT_FLOAT_EQ(neutral[1], 1);
  EXPECT_FLOAT_EQ(neutral[2], 1);
  // The shift is 181.8 - 125 = 56.8 mireds, giving gains of about 1.07, 0.93 and 0.94.
  const auto warm = wb::gains(8000, 30);
  EXPECT_GT(warm[0], 1);
  EXPECT_LT(warm[2], 1);
  EXPECT_LT(warm[1], 1);
  EXPECT_EQ(wb::gains(500, 0), wb::gains(1000, 0));
  const auto nanGains = wb::gains(std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(nanGains, neutral);
}

}  // namespace
}  // namespace zelto
