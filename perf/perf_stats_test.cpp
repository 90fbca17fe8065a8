/*
 * Checks window trimming and the three derived figures with numbers that can be worked out by
 * hand.
 */
#include "perf/perf_stats.h"

#include <gtest/gtest.h>

namespace zelto {
namespace {

TEST(PerfStats, KeepsTheNewestWindow) {
  PerfStats stats(3);
  for (double t : {1.0, 2.0, 3.0, 4.0}) stats.recordFrame(t);
  EXPECT_EQ(stats.frameTimes, (std::deque<double>{2, 3, 4}));
  EXPECT_DOUBLE_EQ(*stats.averageFrameTime(), 3);
  EXPECT_DOUBLE_EQ(*stats.framesPerSecond(), 1.0 / 3);

  // With a window of 0 each frame is dropped as soon as it is added, so the averages must be
  // absent, not a division by a count of 0.
  PerfStats none(0);
  none.recordFrame(1);
  EXPECT_TRUE(none.frameTimes.empty());
  EXPECT_FALSE(none.averageFrameTime());
  EXPECT_FALSE(none.framesPerSecond());
}

TEST(PerfStats, ZeroFrameTimesGiveZeroRate) {
  PerfStats stats(4);
  stats.recordFrame(0);
  stats.recordFrame(0);
  EXPECT_EQ(stats.averageFrameTime(), 0.0);
  EXPECT_EQ(stats.framesPerSecond(), 0.0);
}

TEST(PerfStats, CacheHitRate) {
  PerfStats stats(1);
  EXPECT_FALSE(stats.cacheHitRate());
  for (bool hit : {true, true, false, true}) stats.recordCache(hit);
  // Three hits in four lookups give 0.75.
  EXPECT_EQ(stats.cacheHits, 3);
  EXPECT_EQ(stats.cacheMisses, 1);
  EXPECT_DOUBLE_EQ(*stats.cacheHitRate(), 0.75);
}

}  // namespace
}  // namespace zelto
