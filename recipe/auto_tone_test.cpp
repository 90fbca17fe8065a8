/*
 * Checks the suggestions in two ways: exact amounts for small hand-made histograms and ISO speeds,
 * and range checks over awkward histograms combined with extreme clip shares. The percentile
 * function has its own test because the exposure and tone amounts rest on it.
 */
#include "recipe/auto_tone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace zelto {
namespace {

// Bins not listed stay at 0. Each bin index must be below `size`, as the write is unchecked, and a
// bin listed twice keeps its last count.
std::vector<std::uint32_t> histogramWith(std::initializer_list<std::pair<int, std::uint32_t>> bins,
                                         std::size_t size = 256) {
  std::vector<std::uint32_t> h(size, 0);
  for (auto [bin, count] : bins) h[static_cast<std::size_t>(bin)] = count;
  return h;
}

TEST(AutoEditSuggestion, KnownHistograms) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> histogram;
    double highlightClip, shadowClip;
    AutoEdit::Suggestion expected;
  };
  // Expected values follow the field order of Suggestion. In the split case the exposure leaves
  // the tenth percentile near 0.018, so shadows is 55 * (0.22 - 0.018) / 0.22, about 50.49, which
  // rounds to 50.
  const Case cases[] = {
      {"all mid grey", histogramWith({{128, 1000}}), 0, 0, {-0.3f, 20, 0, 0, 20, -25, 15}},
      {"split shadows and highlights, clipped", histogramWith({{3, 500}, {250, 500}}), 0.5, 0.5,
       {0.4f, 0, -80, 50, 0, 15, 15}},
      {"very dark hits the exposure limit", histogramWith({{20, 1000}}), 0, 0,
       {2.5f, 20, 0, 0, 20, -25, 15}},
      {"255 bins", histogramWith({{128, 10}}, 255), 0, 0, {}},
      {"257 bins", histogramWith({{128, 10}}, 257), 0, 0, {}},
      {"all zero counts", histogramWith({}), 0, 0, {}},
      {"empty", {}, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AutoEdit::Suggestion s = AutoEdit::suggestion(c.histogram, c.highlightClip, c.shadowClip);
    EXPECT_FLOAT_EQ(s.exposure, c.expected.exposure);
    EXPECT_EQ(s.contrast, c.expected.contrast);
    EXPECT_EQ(s.highlights, c.expected.highlights);
    EXPECT_EQ(s.shadows, c.expected.shadows);
    EXPECT_EQ(s.whites, c.expected.whites);
    EXPECT_EQ(s.blacks, c.expected.blacks);
    EXPECT_EQ(s.vibrance, c.expected.vibrance);
  }
}

TEST(AutoEditSuggestion, StaysInRangesAndFiniteForAnyInput) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<std::uint32_t> spread(256);
  // Scatters counts of 0 to 100 the same way on each run; bins 0, 101 and 202 come out empty.
  for (std::size_t k = 0; k < 256; ++k) spread[k] = static_cast<std::uint32_t>((k * 7919) % 101);
  // The third histogram totals 8 000 000 000, more than a 32-bit sum can hold.
  const std::vector<std::vector<std::uint32_t>> histograms = {
      histogramWith({{0, 1000}}), histogramWith({{255, 1000}}),
      histogramWith({{0, 4000000000u}, {255, 4000000000u}}), spread};
  for (const auto& h : histograms) {
    for (double clip : {0.0, 0.02, 1.0, -3.0, 7.0, nan, inf, -inf}) {
      SCOPED_TRACE(clip);
      const AutoEdit::Suggestion s = AutoEdit::suggestion(h, clip, clip);
      EXPECT_TRUE(s.exposure >= -2 && s.exposure <= 2.5) << s.exposure;
      // Steps of 0.05 make 20 times the exposure a whole number, but values such as 0.3 are not
      // exact in float, hence the tolerant comparison.
      EXPECT_FLOAT_EQ(s.exposure * 20, std::round(s.exposure * 20));
      EXPECT_TRUE(s.contrast >= 0 && s.contrast <= 20);
      EXPECT_TRUE(s.highlights >= -80 && s.highlights <= 0);
      EXPECT_TRUE(s.shadows >= 0 && s.shadows <= 55);
      EXPECT_TRUE(s.whites >= 0 && s.whites <= 20);
      EXPECT_TRUE(s.blacks >= -25 && s.blacks <= 15);
      // Negative zero passes the `>= 0` checks above because it compares equal to 0; only the sign
      // bit shows it.
      EXPECT_FALSE(std::signbit(s.contrast) || std::signbit(s.shadows) || std::signbit(s.whites))
          << "a slider stored as -0";
    }
  }
  // A NaN shadow share is no share: the same as 0, not a NaN black point.
  EXPECT_EQ(AutoEdit::suggestion(spread, nan, nan), AutoEdit::suggestion(spread, 0, 0));
}

TEST(AutoEditPercentile, BinResolution) {
  EXPECT_EQ(AutoEdit::percentile({}, 0.5), 0.5);
  EXPECT_EQ(AutoEdit::percentile(histogramWith({}), 0.3), 0.5);
  // Even q = 0 must give bin 77, although the running count meets the target of 0 at the empty bin
  // 0.
  const auto single = histogramWith({{77, 5}});
  for (double q : {0.0, 0.01, 0.5, 0.99, 1.0}) {
    SCOPED_TRACE(q);
    EXPECT_DOUBLE_EQ(AutoEdit::percentile(single, q), 77.5 / 256);
  }
  // Of four counts, q = 0.25 asks for 1, which bin 10 holds; 0.26 asks for 1.04 and moves on to
  // bin 200; 1.5 asks for 6, which no bin reaches.
  const auto two = histogramWith({{10, 1}, {200, 3}});
  EXPECT_DOUBLE_EQ(AutoEdit::percentile(two, 0.25), 10.5 / 256);
  EXPECT_DOUBLE_EQ(AutoEdit::percentile(two, 0.26), 200.5 / 256);
  EXPECT_EQ(AutoEdit::percentile(two, 1.5), 1);
}

TEST(AutoNoiseReduction, FollowsIsoDoublings) {
  struct Case {
    std::optional<std::int64_t> iso;
    float luma, chroma;
  };
  // Each doubling above 400 adds 9 to luma and 10 to chroma until the limits: 25600 is six
  // doublings, so luma is 54 and chroma 75, cut to 70. At 401 luma still rounds to 0 while chroma
  // starts at its offset of 15.
  const Case cases[] = {{std::nullopt, 0, 0}, {-100, 0, 0},  {400, 0, 0},    {401, 0, 15},
                        {800, 9, 25},         {1600, 18, 35}, {3200, 27, 45}, {6400, 36, 55},
                        {12800, 45, 65},      {25600, 54, 70}, {51200, 55, 70}, {100000, 55, 70},
                        {INT64_MAX, 55, 70}};
  for (const Case& c : cases) {
    // The trace shows -1 for the case without an ISO speed.
    SCOPED_TRACE(c.iso ? *c.iso : -1);
    const auto [luma, chroma] = AutoNoiseReduction::suggestion(c.iso);
    EXPECT_EQ(luma, c.luma);
    EXPECT_EQ(chroma, c.chroma);
  }
}

}  // namespace
}  // namespace zelto
