#include "archive/archive_tracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// Sixty files of 120,000 bytes to a share that moves 1,200,000 bytes a
// second in all, shared evenly by the transfers in flight: at most two
// copies at once and, as each copy is written, its read-back (one or two at
// once, four waiting). While copies run the read-backs get part of the
// share; when the copies end they have it to themselves, so a stage's own
// pace so far says little of what is left. The whole run's pace keeps the
// estimate within a fifth of the real time left after the first tenth of
// the work, to the last second.
TEST(ArchiveTracker, OnASteadyShareTheEstimateStaysWithinAFifth) {
  constexpr int files = 60;
  constexpr std::int64_t fileSize = 120'000, perStep = 12'000;  // bytes in 10 ms
  for (std::size_t readBacks : {1u, 2u}) {
    SCOPED_TRACE(readBacks == 1 ? "one read-back at a time" : "two read-backs at once");
    FakeTime t;
    double now = 0;
    struct Seen {
      double at;
      std::optional<double> eta;
      std::int64_t done;
    };
    std::vector<Seen> seen;
    ArchiveTracker tracker(
        2 * files * fileSize, files,
        [&](const ArchiveProgress& p) { seen.push_back({now, p.etaSeconds, p.bytesDone}); }, t.clock());
    std::vector<std::int64_t> copying, reading;  // bytes left of each transfer
    int started = 0, waiting = 0, finished = 0;
    while (finished < files) {
      while (copying.size() < 2 && waiting < 4 && started < files) copying.push_back(fileSize), ++started;
      while (reading.size() < readBacks && waiting > 0) reading.push_back(fileSize), --waiting;
      const std::int64_t share = perStep / static_cast<std::int64_t>(copying.size() + reading.size());
      auto move = [&](std::vector<std::int64_t>& transfers) {
        for (auto& left : transfers) {
          const std::int64_t bytes = std::min(share, left);
          left -= bytes;
          tracker.add(bytes, "f.cr2", false);
        }
      };
      move(copying);
      move(reading);
      waiting += static_cast<int>(std::erase(copying, 0));
      const auto read = std::erase(reading, 0);
      for (std::size_t k = 0; k < read; ++k) ++finished, tracker.fileFinished();
      t.advance(0.01);
      now += 0.01;
    }
    const double end = now;
    double worst = 0;
    for (const Seen& s : seen) {
      const double truth = end - s.at;
      if (s.done < 2 * files * fileSize / 10 || truth < 1) continue;
      ASSERT_TRUE(s.eta.has_value()) << "at " << s.at << " s";
      worst = std::max(worst, std::abs(*s.eta - truth) / truth);
    }
    EXPECT_LE(worst, 0.2) << "the estimate's largest error, in parts of the real time left";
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
