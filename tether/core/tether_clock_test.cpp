/*
 * Checks the manual clock by starting sleeps in tasks, waiting until they are listed and only then
 * moving time, so no result depends on thread scheduling. The real clock gets one short sleep and
 * one cancelled long one.
 */
#include "tether/core/tether_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "tether/core/task.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

TEST(ManualTetherClock, AdvanceEndsEverySleepWhoseDeadlineIsReached) {
  ManualTetherClock clock;
  std::atomic<int> ended{0};
  Task a([&] { clock.sleep(5); ++ended; });
  // A sleep counts from the clock's time when it is listed. Waiting here keeps all three starting
  // at 0, with deadlines 5, 1 and 1.
  ASSERT_TRUE(clock.waitForSleepers(1, testing_support::kWaitLimitSeconds));
  Task b([&] { clock.sleep(1); ++ended; });
  ASSERT_TRUE(clock.waitForSleepers(2, testing_support::kWaitLimitSeconds));
  Task c([&] { clock.sleep(1); ++ended; });
  ASSERT_TRUE(clock.waitForSleepers(3, testing_support::kWaitLimitSeconds));
  clock.advance(0.5);
  EXPECT_EQ(clock.sleeperCount(), 3u);
  // 0.5 + 0.5 equals the deadline of b and c; a stays listed until 1 + 4 reaches 5.
  clock.advance(0.5);  // reaching the deadline exactly is enough
  b.wait();
  c.wait();
  EXPECT_EQ(clock.sleeperCount(), 1u);
  EXPECT_DOUBLE_EQ(clock.now(), 1.0);
  clock.advance(4);
  a.wait();
  EXPECT_EQ(ended.load(), 3);
  clock.advance(-10);  // moves back, resumes nothing
  EXPECT_DOUBLE_EQ(clock.now(), -5.0);
}

TEST(ManualTetherClock, CancellingASleepRemovesIt) {
  ManualTetherClock clock;
  std::atomic<bool> cancelled{false};
  Task t([&] {
    try {
      clock.sleep(10);
    } catch (const Cancelled&) {
      cancelled = true;
    }
  });
  ASSERT_TRUE(clock.waitForSleepers(1, testing_support::kWaitLimitSeconds));
  t.cancel();
  t.wait();
  EXPECT_TRUE(cancelled);
  // The sleeper takes itself off the list before it throws, so the count is settled once the task
  // is done.
  EXPECT_EQ(clock.sleeperCount(), 0u);
  clock.advance(20);
}

TEST(ManualTetherClock, AlreadyCancelledTaskNeverRegistersButZeroSleepsReturn) {
  ManualTetherClock clock;
  SystemTetherClock system;
  std::atomic<int> outcome{0};
  Task t([&] {
    while (!currentCancellation().stop_requested()) std::this_thread::yield();
    // Sleeps of zero or less return before looking at the token, so they do not throw although the
    // task is already cancelled.
    clock.sleep(0);
    clock.sleep(-1);
    system.sleep(0);
    try {
      clock.sleep(1);
    } catch (const Cancelled&) {
      // 1 means Cancelled came with nothing listed, 2 that an entry was left behind; 0 would mean
      // no throw at all.
      outcome = clock.sleeperCount() == 0 ? 1 : 2;
    }
  });
  t.cancel();
  t.wait();
  EXPECT_EQ(outcome.load(), 1);
}

TEST(ManualTetherClock, WaitForSleepersTimesOut) {
  ManualTetherClock clock;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(clock.waitForSleepers(1, 0.05));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));
  EXPECT_TRUE(clock.waitForSleepers(0, 0));
}

TEST(SystemTetherClock, SleepsAndIsCancellable) {
  SystemTetherClock clock;
  const double t0 = clock.now();
  clock.sleep(0.02);
  EXPECT_GE(clock.now() - t0, 0.019);
  std::atomic<bool> cancelled{false};
  Task t([&] {
    try {
      clock.sleep(30);
    } catch (const Cancelled&) {
      cancelled = true;
    }
  });
  // This may land before or during the sleep; the token is checked on both sides of the wait, so
  // either way ends in Cancelled.
  t.cancel();
  t.wait();
  EXPECT_TRUE(cancelled);
}

}  // namespace
}  // namespace zelto
