#include "archive/archive_tracker.h"

#include <gtest/gtest.h>

#include <vector>

namespace zelto {

namespace {

struct FakeTime {
  ArchiveTracker::Clock::time_point now{};
  void advance(double seconds) {
    now += std::chrono::duration_cast<ArchiveTracker::Clock::duration>(std::chrono::duration<double>(seconds));
  }
  std::function<ArchiveTracker::Clock::time_point()> clock() {
    return [this] { return now; };
  }
};

}  // namespace

TEST(ArchiveTracker, ThrottlesAndComputesRateAndEstimate) {
  FakeTime t;
  t.now += std::chrono::hours(1);
  std::vector<ArchiveProgress> records;
  ArchiveTracker tracker(2000, 2, [&](const ArchiveProgress& p) { records.push_back(p); }, t.clock());
  tracker.add(100, "a.jpg", false);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].bytesPerSecond, 0);
  EXPECT_EQ(records[0].etaSeconds, std::nullopt);
  EXPECT_EQ(records[0].currentFile, "a.jpg");
  EXPECT_EQ(records[0].phase, ArchiveProgress::Phase::copying);

  t.advance(0.05);
  tracker.add(100, "a.jpg", false);  // throttled, still counted
  EXPECT_EQ(records.size(), 1u);
  tracker.fileFinished();  // forced
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].bytesDone, 200);
  EXPECT_EQ(records[1].filesDone, 1);
  EXPECT_EQ(records[1].currentFile, std::nullopt);

  t.advance(0.95);  // 1 s after the first sample
  tracker.add(800, "b.jpg", false);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_DOUBLE_EQ(records[2].bytesPerSecond, 900.0 * 0.5);  // (1000 − 100) units in 1 s, halved
  EXPECT_DOUBLE_EQ(*records[2].etaSeconds, 1000.0 / 900.0);

  t.advance(10);  // a stall: the window holds only the new sample
  tracker.add(1500, std::nullopt, false);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_DOUBLE_EQ(records[3].bytesPerSecond, 450.0);  // previous rate kept
  EXPECT_EQ(*records[3].etaSeconds, 0.0);                // done beyond total
}

TEST(ArchiveTracker, SlowRatesGiveNoEstimate) {
  FakeTime t;
  std::vector<ArchiveProgress> records;
  ArchiveTracker tracker(100, 1, [&](const ArchiveProgress& p) { records.push_back(p); }, t.clock());
  tracker.add(0, std::nullopt, false);
  t.advance(2);
  tracker.add(1, std::nullopt, false);
  EXPECT_DOUBLE_EQ(records.back().bytesPerSecond, 0.25);
  EXPECT_EQ(records.back().etaSeconds, std::nullopt);
}

TEST(PhaseClock, CountsTheUnionOfBusyIntervals) {
  FakeTime t;
  PhaseClock clock(t.clock());
  clock.enter(0);
  t.advance(5);
  clock.enter(0);
  t.advance(5);
  clock.leave(0);
  t.advance(5);
  clock.leave(0);
  EXPECT_DOUBLE_EQ(clock.seconds(0), 15);
  EXPECT_THROW(clock.time(1, [&]() -> int {
    t.advance(2);
    throw std::runtime_error("x");
  }),
               std::runtime_error);
  EXPECT_DOUBLE_EQ(clock.seconds(1), 2);
  EXPECT_EQ(clock.time(1, [] { return 7; }), 7);
}

}  // namespace zelto
