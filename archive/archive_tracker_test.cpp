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

// Twelve files of 25,000 bytes to a share whose writes go fast and whose
// reads take a second each: the copies run ahead as far as the read-back
// queue lets them (six files), then wait for the read-backs, two at a
// time, 1,000 bytes a second each. The estimate follows the read-back.
TEST(ArchiveTracker, TheEstimateFollowsTheSlowerStageThroughStalls) {
  using Stage = ArchiveTracker::Stage;
  FakeTime t;
  constexpr std::int64_t fileSize = 25'000, bytes = 12 * fileSize;
  struct Seen {
    double at;
    std::optional<double> eta;
    double trueSecondsLeft;
  };
  std::vector<Seen> seen;
  std::int64_t copied = 0, readBack = 0;
  double now = 0;
  ArchiveTracker tracker(
      2 * bytes, 12,
      [&](const ArchiveProgress& p) { seen.push_back({now, p.etaSeconds, double(bytes - readBack) / 2000.0}); },
      t.clock(), bytes);
  for (int step = 0; readBack < bytes; ++step) {  // steps of 10 ms
    if (copied < bytes && copied + 1000 <= readBack + 6 * fileSize) {
      copied += 1000;  // 100,000 bytes a second while it may
      tracker.add(1000, "f.cr2", false, Stage::copy);
    }
    if (step >= 50 && step % 50 == 0 && readBack + 1000 <= copied) {
      readBack += 1000;  // each read takes a second, two at a time
      tracker.add(1000, "f.cr2", false, Stage::readBack);
      if (readBack % fileSize == 0) tracker.fileFinished();
    }
    t.advance(0.01);
    now += 0.01;
  }
  ASSERT_GT(seen.size(), 100u);
  for (const Seen& s : seen) {
    if (s.at < 0.5) {
      EXPECT_EQ(s.eta, std::nullopt) << "at " << s.at << " s nothing is read back yet";
    } else if (s.at > 3 && s.trueSecondsLeft > 5) {
      ASSERT_TRUE(s.eta.has_value()) << "at " << s.at << " s";
      EXPECT_NEAR(*s.eta, s.trueSecondsLeft, 0.2 * s.trueSecondsLeft) << "at " << s.at << " s";
    }
  }
}

TEST(ArchiveTracker, AStallCountsInTheEstimate) {
  FakeTime t;
  std::vector<ArchiveProgress> records;
  ArchiveTracker tracker(10'000, 1, [&](const ArchiveProgress& p) { records.push_back(p); }, t.clock());
  for (int i = 0; i < 10; ++i) {
    tracker.add(100, "a.cr2", false);  // 1,000 a second
    t.advance(0.1);
  }
  EXPECT_NEAR(*records.back().etaSeconds, 9.0, 0.5);
  t.advance(20);  // nothing moves for 20 s
  tracker.add(100, "a.cr2", false);
  // 1,000 more in 21 s: the 8,900 left take about 3 minutes, not 9 s.
  EXPECT_GT(*records.back().etaSeconds, 150.0);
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
