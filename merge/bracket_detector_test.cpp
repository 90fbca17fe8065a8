/*
 * Table-driven checks of how the detector splits a list of frames into exposure brackets. The
 * helpers build candidates from a start time and a shutter time, so a test can state its input in
 * seconds or in EV stops. The detector's groups are reduced to plain index lists for comparison,
 * and those indices are positions in the input list. Separate tests cover the EV offsets and the
 * check for a single bracket.
 */
#include "merge/bracket_detector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace zelto {
namespace {

// Near 1.7e9 a double resolves about 0.24 microseconds, so fractional offsets such as 0.2 are
// close but not exact, while whole seconds such as 5 are exact.
TimePoint at(double seconds) {
  return TimePoint{} + std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(seconds + 1.7e9));
}

BracketCandidate shot(double time, double shutter, double focal = 24, double aperture = 8) {
  return {at(time), shutter, 100, aperture, focal, 6000, 4000, "Zelto", "One"};
}

// Back-to-back frames at the given EV offsets from 1/100 s.
std::vector<BracketCandidate> sequence(const std::vector<double>& stops, double step = 0.2) {
  std::vector<BracketCandidate> out;
  // Each stop doubles the time: +2 gives 0.04 s and -2 gives 0.0025 s.
  for (std::size_t i = 0; i < stops.size(); ++i) out.push_back(shot(step * static_cast<double>(i), 0.01 * std::exp2(stops[i])));
  return out;
}

std::vector<std::vector<std::int64_t>> indices(const std::vector<BracketGroup>& groups) {
  std::vector<std::vector<std::int64_t>> out;
  for (const auto& g : groups) out.push_back(g.indices);
  return out;
}

TEST(BracketDetector, FindsTheWorkedBrackets) {
  using Groups = std::vector<std::vector<std::int64_t>>;
  struct Case {
    const char* name;
    std::vector<BracketCandidate> candidates;
    Groups groups;
  } cases[] = {
      {"empty", {}, {}},
      {"one frame", sequence({0}), {}},
      {"three", {shot(0, 0.01), shot(0.2, 0.04), shot(0.4, 0.0025)}, {{0, 1, 2}}},
      {"repeated bracket", sequence({-2, 0, 2, -2, 0, 2}), {{0, 1, 2}, {3, 4, 5}}},
      {"eleven distinct", sequence({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), {{0, 1, 2, 3, 4, 5, 6, 7, 8}, {9, 10}}},
      {"0.1 stop apart", sequence({0, 0.1, 0.2}), {}},
      {"span 0.4", sequence({0, 0.2, 0.4}), {}},
      {"span 0.6", sequence({0, 0.3, 0.6}), {{0, 1, 2}}},
      {"span above 12", sequence({0, 12.5}), {}},
      {"gap exactly maxGap", {shot(0, 1), shot(5, 4)}, {{0, 1}}},
      {"gap beyond maxGap", {shot(0, 1), shot(5.1, 4)}, {}},
      {"focal 24.5", {shot(0, 0.01, 24), shot(0.2, 0.04, 24.5)}, {}},
      {"focal 24.4", {shot(0, 0.01, 24), shot(0.2, 0.04, 24.4)}, {{0, 1}}},
      {"aperture 0 matches", {shot(0, 0.01, 24, 0), shot(0.2, 0.04, 24, 11)}, {{0, 1}}},
      {"aperture differs", {shot(0, 0.01, 24, 8), shot(0.2, 0.04, 24, 11)}, {}},
      {"same date in input order", {shot(0, 0.04), shot(0, 0.01)}, {{0, 1}}},
      {"undated and shutterless ignored",
       {shot(0, 0.01), {std::nullopt, 0.02, 100, 8, 24, 6000, 4000, "Zelto", "One"}, shot(0.2, 0), shot(0.4, 0.04)},
       {{0, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The two maxGap cases show that the gap runs from the end of an exposure: a 1 s frame at 0
    // and the next at 5 leave exactly 4, which still groups, while 5.1 leaves 4.1.
    EXPECT_EQ(indices(BracketDetector::detect(c.candidates, 4)), c.groups);
  }
}

TEST(BracketDetector, OffsetsAgainstTheLowerMedian) {
  // Sorted, the shutter times are 0.0025, 0.01 and 0.04, so the median is the first frame and 0.04
  // lies log2(4) = 2 stops above it.
  auto groups = BracketDetector::detect({shot(0, 0.01), shot(0.2, 0.04), shot(0.4, 0.0025)}, 4);
  ASSERT_EQ(groups.size(), 1u);
  ASSERT_EQ(groups[0].evOffsets.size(), 3u);
  EXPECT_NEAR(groups[0].evOffsets[0], 0, 1e-12);
  EXPECT_NEAR(groups[0].evOffsets[1], 2, 1e-12);
  EXPECT_NEAR(groups[0].evOffsets[2], -2, 1e-12);
  EXPECT_NEAR(groups[0].evSpan(), 4, 1e-12);
  auto pair = BracketDetector::detect(sequence({0, 2}), 4);
  EXPECT_NEAR(pair[0].evOffsets[1], 2, 1e-12);  // even count: the lower middle value
  EXPECT_EQ(BracketGroup{}.evSpan(), 0);
  // A lone offset spans nothing, even when it is not zero itself.
  EXPECT_EQ((BracketGroup{{1}, {0.7}}).evSpan(), 0);
}

TEST(BracketDetector, SingleBracketNeedsEveryCandidate) {
  auto three = sequence({-2, 0, 2});
  EXPECT_TRUE(BracketDetector::isSingleBracket(three, 30));
  // One undated frame is enough to fail the check, though detect would merely skip it.
  three.push_back({std::nullopt, 0.02, 100, 8, 24, 6000, 4000, "Zelto", "One"});
  EXPECT_FALSE(BracketDetector::isSingleBracket(three, 30));
  EXPECT_FALSE(BracketDetector::isSingleBracket(sequence({-2, 0, 2, -2, 0, 2}), 30));
}

}  // namespace
}  // namespace zelto
