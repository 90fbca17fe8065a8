/*
 * Drives the tracker with a clock set by hand, so window, throttle and rates come out as exact
 * numbers, and collects each emitted value for inspection. Totals and clamping are checked through
 * a snapshot as well. The last test uses IngestControl alone, with real threads that wait at its
 * checkpoint.
 */
#include "ingest/progress_tracker.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/dispatch/test_support/fake_clock.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

using namespace std::chrono_literals;

// The tracker is declared last because it keeps references to the control and the clock and its
// callback fills the vector; all three must be built before it and destroyed after it.
struct Fixture {
  explicit Fixture(std::int64_t bytes, bool verify, int files = 1)
      : tracker(files, bytes, verify, [this](IngestProgress p) { emitted.push_back(p); }, control, clock) {}
  IngestControl control;
  FakeClock clock{0};
  std::vector<IngestProgress> emitted;
  ProgressTracker tracker;
};

TEST(ProgressTrackerTest, FractionSpeedAndEstimateFollowTheWindow) {
  Fixture f(1000, true);
  f.clock.setSeconds(100.0);
  f.tracker.recordBytes(100, false);
  ASSERT_EQ(f.emitted.size(), 1u) << "the first report always emits";
  EXPECT_EQ(f.emitted[0].bytesPerSecond, 0) << "one sample gives no speed";
  EXPECT_FALSE(f.emitted[0].estimatedSecondsRemaining);
  f.clock.setSeconds(100.05);
  f.tracker.recordBytes(100, false);
  EXPECT_EQ(f.emitted.size(), 1u) << "at most one value per 0.1 s";
  f.clock.setSeconds(101.0);
  f.tracker.recordBytes(800, false);
  ASSERT_EQ(f.emitted.size(), 2u);
  const auto& p = f.emitted[1];
  EXPECT_DOUBLE_EQ(p.fractionCompleted, 0.5) << "all written, nothing read back";
  // The first sample already holds 100 bytes, so the speed is (1000 - 100) / 1 s.
  EXPECT_DOUBLE_EQ(p.bytesPerSecond, 900.0);
  ASSERT_TRUE(p.estimatedSecondsRemaining);
  EXPECT_DOUBLE_EQ(*p.estimatedSecondsRemaining, 1000.0 / 900.0);

  f.clock.setSeconds(102.0);
  f.tracker.recordBytes(1000, true);  // read-back: no copy speed, but work done
  // The samples from 100 s to 102 s are all still in the window: 900 bytes copied over 2 s.
  EXPECT_DOUBLE_EQ(f.emitted.back().bytesPerSecond, 900.0 / 2.0);
  EXPECT_FALSE(f.emitted.back().estimatedSecondsRemaining) << "no work left";
  f.clock.setSeconds(106.5);  // samples older than 4 s are dropped
  // Work reaches 2500 of 2000, and only this new sample is left in the window, so there is no
  // speed.
  f.tracker.recordBytes(500, true);
  EXPECT_DOUBLE_EQ(f.emitted.back().fractionCompleted, 1.0) << "capped";
  EXPECT_DOUBLE_EQ(f.emitted.back().bytesPerSecond, 0.0);

  f.tracker.fileFinished(ProgressTracker::Outcome::completed, 0, 0);
  EXPECT_EQ(f.emitted.back().completedFiles, 1) << "a finished file always emits";
}

TEST(ProgressTrackerTest, EmptyImportsAreCompleteAndFinishedFilesFillTheTotals) {
  Fixture empty(0, false, 0);
  EXPECT_DOUBLE_EQ(empty.tracker.snapshot().fractionCompleted, 1.0);

  Fixture f(100, false, 3);
  f.tracker.fileFinished(ProgressTracker::Outcome::skipped, 40, 40);
  // The negative amounts count as zero, which leaves 40 + 0 + 60 = 100 bytes copied.
  f.tracker.fileFinished(ProgressTracker::Outcome::failed, -5, -5);
  f.control.pause();
  f.tracker.fileFinished(ProgressTracker::Outcome::completed, 60, 60);
  auto p = f.tracker.snapshot();
  EXPECT_EQ(p.skippedFiles, 1);
  EXPECT_EQ(p.failedFiles, 1);
  EXPECT_EQ(p.completedFiles, 1);
  EXPECT_EQ(p.bytesCopied, 100);
  EXPECT_TRUE(p.isPaused);
}

TEST(IngestControlTest, PauseTwiceResumeOnceAndCancelWhilePaused) {
  IngestControl c;
  EXPECT_FALSE(c.checkpoint()) << "neither paused nor cancelled: at once";
  c.pause();
  c.pause();
  c.resume();
  // Pauses are not counted: if they were, this call would block after the single resume.
  EXPECT_FALSE(c.checkpoint());
  c.pause();
  std::atomic<int> stopped{0};
  std::vector<std::thread> copies;
  for (int i = 0; i < 3; ++i) copies.emplace_back([&] { stopped += c.checkpoint() ? 1 : 0; });
  std::this_thread::sleep_for(testing_support::kQuietPeriod);
  // A thread let through too early would add 0 here, but the final count of 3 would then fail.
  EXPECT_EQ(stopped.load(), 0);
  c.cancel();
  for (auto& t : copies) t.join();
  EXPECT_EQ(stopped.load(), 3);
  EXPECT_TRUE(c.isPaused() && c.isCancelled() && c.wasPausedAtSomePoint());
}

}  // namespace
}  // namespace zelto
