/*
 * Runs the scheduler on real worker threads and checks its limits, its order and its background
 * hold. Most tests fill slots with a job blocked on a Gate or set a hold, queue more work, then
 * poll for atomics that the jobs set. The last test instead narrows the CPU affinity and reads the
 * concurrency derived from it.
 */
#include "files/preview_scheduler.h"
#include "tests/support/wait_limits.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace zelto {
namespace {

using namespace std::chrono_literals;

// A job that blocks until released, so tests can fill slots.
struct Gate {
  std::promise<void> open;
  // Declared after open because members initialise in that order. A shared future lets several
  // jobs wait on one gate.
  std::shared_future<void> opened = open.get_future().share();
  // The closure keeps its own copy of the future but only a reference to started, so the counter
  // must outlive the job.
  std::function<void()> job(std::atomic<int>& started) {
    return [f = opened, &started] {
      ++started;
      f.wait();
    };
  }
};

using testing_support::pollUntil;

// Each row is the value given, then the two limits expected: 12 gives 12 / 3 = 4, 5 / 3 rounds
// down to 1, and 0 and -3 are raised to 1.
TEST(PreviewSchedulerTest, BackgroundLimitDefaults) {
  const std::vector<std::tuple<int, int, int>> cases = {
      {8, 8, 2}, {12, 12, 4}, {4, 4, 1}, {5, 5, 1}, {2, 2, 1}, {0, 1, 1}, {-3, 1, 1}};
  for (auto [given, concurrent, background] : cases) {
    PreviewScheduler s(given);
    EXPECT_EQ(s.maxConcurrent(), concurrent) << given;
    EXPECT_EQ(s.maxBackground(), background) << given;
  }
  EXPECT_EQ(PreviewScheduler(2, 5).maxBackground(), 2);
}

TEST(PreviewSchedulerTest, PriorityOrderCancelPromoteAndIds) {
  WorkerPool pool(4);
  // With one slot, held by the gated job, everything submitted later stays queued until the gate
  // opens, and then runs one job at a time in a fixed order.
  PreviewScheduler s(1, std::nullopt, pool);
  Gate gate;
  std::atomic<int> started{0};
  EXPECT_EQ(s.submit(PreviewPriority::visible, gate.job(started)), 1u);
  ASSERT_TRUE(pollUntil([&] { return started == 1; }));
  std::mutex m;
  std::vector<int> order;
  auto record = [&](int n) {
    return [&, n] {
      std::lock_guard g(m);
      order.push_back(n);
    };
  };
  const auto bg = s.submit(PreviewPriority::background, record(1));
  const auto near = s.submit(PreviewPriority::nearby, record(2));
  s.submit(PreviewPriority::visible, record(3));
  const auto gone = s.submit(PreviewPriority::selectedNeighbour, record(4));
  EXPECT_EQ(bg, 2u);
  EXPECT_TRUE(s.cancel(gone));
  EXPECT_FALSE(s.cancel(gone));
  s.promote(near, PreviewPriority::visible);  // behind job 3
  EXPECT_EQ(s.queuedQoS(near), Priority::userInitiated);
  EXPECT_EQ(s.queuedQoS(bg), Priority::utility);
  gate.open.set_value();
  ASSERT_TRUE(pollUntil([&] {
    std::lock_guard g(m);
    return order.size() == 3;
  }));
  // Job 3 was already in the visible queue when job 2 was promoted behind it; job 1 stayed in the
  // background queue and comes last.
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
  EXPECT_FALSE(s.cancel(1));  // already ran
}

TEST(PreviewSchedulerTest, HoldDelaysOnlyBackgroundAndEndsByItself) {
  WorkerPool pool(4);
  PreviewScheduler s(4, std::nullopt, pool);
  s.holdBackground(0.15);
  s.holdBackground(0.05);  // never shortens
  std::atomic<bool> nearbyRan{false}, visibleRan{false}, nearbyRanFirst{false};
  const auto t0 = std::chrono::steady_clock::now();
  std::atomic<std::int64_t> nearbyAfterMs{0};
  s.submit(PreviewPriority::nearby, [&] {
    nearbyAfterMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - t0).count();
    nearbyRan = true;
  });
  s.submit(PreviewPriority::visible, [&] {
    // Read inside the visible job, so the order is captured as it happened and not when the test
    // thread gets to look.
    nearbyRanFirst = nearbyRan.load();
    visibleRan = true;
  });
  EXPECT_TRUE(pollUntil([&] { return visibleRan.load(); }));
  EXPECT_FALSE(nearbyRanFirst) << "the held job ran before the visible one";
  ASSERT_TRUE(pollUntil([&] { return nearbyRan.load(); }));
  // The clock starts just after the 150 ms hold is set, so the measured wait can come out a little
  // shorter; 140 allows for that, yet is far above the 50 ms of the second call.
  EXPECT_GE(nearbyAfterMs, 140);
}

// Scrolling keeps the hold on; a visible cell that asks for a photo whose
// prefetch is queued behind it must not wait for the hold to end.
TEST(PreviewSchedulerTest, APromotedJobStartsDuringTheHold) {
  WorkerPool pool(4);
  PreviewScheduler s(4, std::nullopt, pool);
  // Ten times the wait limit, so the end of the hold cannot be what lets the job run.
  s.holdBackground(10 * testing_support::kWaitLimitSeconds);
  std::atomic<bool> ran{false};
  const auto id = s.submit(PreviewPriority::nearby, [&] { ran = true; });
  s.promote(id, PreviewPriority::visible);
  EXPECT_TRUE(pollUntil([&] { return ran.load(); })) << "the promoted job waited for the hold";
}

TEST(PreviewSchedulerTest, BackgroundSlotsAreCapped) {
  WorkerPool pool(4);
  // Three slots, one of them for background: the second gated job must wait although two slots are
  // free, and the visible job takes one of those.
  PreviewScheduler s(3, 1, pool);
  Gate gate;
  std::atomic<int> bgStarted{0};
  s.submit(PreviewPriority::background, gate.job(bgStarted));
  s.submit(PreviewPriority::background, gate.job(bgStarted));
  std::atomic<bool> fg{false};
  s.submit(PreviewPriority::visible, [&] { fg = true; });
  EXPECT_TRUE(pollUntil([&] { return fg.load(); }));
  // Gives a wrongly started second job time to show up in the count before it is checked.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(bgStarted, 1);
  gate.open.set_value();
  EXPECT_TRUE(pollUntil([&] { return bgStarted == 2; }));
}

// A process limited to some cores (taskset, a container) decodes on those
// cores only: more decodes than cores would slow the visible ones.
TEST(PreviewScheduler, ConcurrencyFollowsTheCoresTheProcessMayUse) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  cpu_set_t two;
  CPU_ZERO(&two);
  // Picks the first two CPUs the process may already use, or one if that is all it has, so the
  // narrowed mask is always permitted.
  for (int cpu = 0, picked = 0; cpu < CPU_SETSIZE && picked < 2; ++cpu) {
    if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &two), ++picked;
  }
  const int allowed = CPU_COUNT(&two);
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
  const auto usable = WorkerPool::usableCores();
  const auto decodes = PreviewScheduler::previewConcurrency();
  // The full mask is restored before the results are compared, so a mismatch does not leave later
  // tests confined to two cores.
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(usable, static_cast<std::size_t>(allowed));
  EXPECT_EQ(decodes, std::max(1, allowed - 1));
}

}  // namespace

}  // namespace zelto
