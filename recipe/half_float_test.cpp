#include "recipe/half_float.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zelto {
namespace {

TEST(HalfFloat, EveryHalfSurvivesTheRoundTripAndNaNStaysNaN) {
  for (std::uint32_t h = 0; h <= 0xFFFF; ++h) {
    const auto bits = static_cast<std::uint16_t>(h);
    const float f = floatFromHalfBits(bits);
    if (std::isnan(f)) {
      EXPECT_TRUE(std::isnan(floatFromHalfBits(halfBitsFromFloat(f)))) << h;
    } else {
      EXPECT_EQ(halfBitsFromFloat(f), bits) << h;
    }
  }
}

TEST(HalfFloat, NarrowingRoundsToNearestEvenAndOverflowsToInfinity) {
  struct Case {
    float in;
    std::uint16_t out;
  };
  const Case cases[] = {
      {1.0f + 0x1p-11f, 0x3C00},            // tie between 1 and the next half: even (1)
      {1.0f + 3 * 0x1p-11f, 0x3C02},        // tie: even (the upper one)
      {1.0f + 0x1p-11f + 0x1p-20f, 0x3C01}, // just above the tie
      {65504.0f, 0x7BFF},
      {65519.0f, 0x7BFF},
      {65520.0f, 0x7C00},
      {1e10f, 0x7C00},
      {-1e10f, 0xFC00},
      {std::numeric_limits<float>::infinity(), 0x7C00},
      {0x1p-25f, 0x0000},                   // half the smallest subnormal: ties to 0
      {0x1.8p-25f, 0x0001},
      {0x1.8p-24f, 0x0002},                 // 1.5 units: tie to even 2
      {0x1p-14f - 0x1p-30f, 0x0400},        // rounds up into the smallest normal
      {-0.0f, 0x8000},
      {1e-30f, 0x0000},
  };
  for (const Case& c : cases) EXPECT_EQ(halfBitsFromFloat(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace zelto
