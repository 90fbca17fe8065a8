#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/dispatch/cancellation.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/exit_deadline.h"
#include "platform/dispatch/parallel_for.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/dispatch/timer_service.h"
#include "platform/dispatch/worker_pool.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

using namespace std::chrono_literals;

TEST(WorkerPool, RunsEveryTaskAndDrainsOnDestruction) {
  std::atomic<int> done{0};
  {
    WorkerPool pool(4);
    EXPECT_EQ(pool.threadCount(), 4u);
    for (int i = 0; i < 1000; ++i) pool.submit([&] { ++done; });
  }
  EXPECT_EQ(done, 1000);
  EXPECT_GE(WorkerPool::shared().threadCount(), 1u);
  EXPECT_FALSE(WorkerPool::sizeShared(2));  // too late: the shared pool exists
}

TEST(WorkerPool, HigherPriorityRunsFirst) {
  WorkerPool pool(1);
  std::latch blocked(1);
  std::latch release(1);
  pool.submit([&] {
    blocked.count_down();
    release.wait();
  });
  blocked.wait();
  std::vector<int> order;
  std::mutex m;
  auto record = [&](int v) {
    return [&, v] {
      std::lock_guard l(m);
      order.push_back(v);
    };
  };
  pool.submit(record(3), Priority::background);
  pool.submit(record(2), Priority::utility);
  pool.submit(record(0), Priority::userInteractive);
  pool.submit(record(1), Priority::userInteractive);
  release.count_down();
  while (true) {
    std::lock_guard l(m);
    if (order.size() == 4) break;
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST(ParallelFor, RunsEveryIndexOnceAndRethrows) {
  std::vector<std::atomic<int>> hits(1000);
  parallelFor(hits.size(), [&](std::size_t i) { hits[i]++; });
  for (auto& h : hits) EXPECT_EQ(h.load(), 1);
  parallelFor(0, [](std::size_t) { FAIL(); });
  EXPECT_THROW(parallelFor(50, [](std::size_t i) { if (i == 7) throw std::runtime_error("x"); }),
               std::runtime_error);
}

TEST(ParallelFor, BoundLimitsIterationsInFlight) {
  for (std::size_t bound : {0u, 1u, 3u}) {
    SCOPED_TRACE(bound);
    std::atomic<int> inside{0}, most{0}, total{0};
    parallelFor(200, [&](std::size_t) {
      const int now = ++inside;
      for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      std::this_thread::yield();
      --inside;
      ++total;
    }, bound);
    EXPECT_EQ(total.load(), 200);
    EXPECT_LE(most.load(), static_cast<int>(std::max<std::size_t>(bound, 1)));
  }
}

TEST(ParallelFor, CallerRunsAloneWhenEveryWorkerIsBusy) {
  // Every worker of the shared pool runs a parallel loop at once; none may
  // wait for a helper that cannot start.
  WorkerPool& pool = WorkerPool::shared();
  std::size_t n = pool.threadCount();
  std::latch started(static_cast<std::ptrdiff_t>(n));
  std::atomic<int> total{0};
  std::latch finished(static_cast<std::ptrdiff_t>(n));
  for (std::size_t t = 0; t < n; ++t) {
    pool.submit([&] {
      started.arrive_and_wait();
      parallelFor(64, [&](std::size_t) { total++; });
      finished.count_down();
    });
  }
  finished.wait();
  EXPECT_EQ(total.load(), static_cast<int>(64 * n));
}

// Iterations that wait meet side by side up to the bound, while every
// worker of the shared pool is held: each of the first four waits for the
// other three, which only threads of the loop's own can bring.
TEST(ParallelFor, BlockingIterationsWaitSideBySideBesideABusyPool) {
  WorkerPool& pool = WorkerPool::shared();
  const std::size_t n = pool.threadCount();
  std::latch held(static_cast<std::ptrdiff_t>(n)), release(1), left(static_cast<std::ptrdiff_t>(n));
  for (std::size_t t = 0; t < n; ++t) {
    pool.submit([&] {
      held.count_down();
      release.wait();
      left.count_down();
    });
  }
  held.wait();
  std::mutex mutex;
  std::condition_variable arrived;
  int meeting = 0;
  std::atomic<int> inside{0}, most{0}, total{0}, alone{0};
  parallelForBlocking(12, [&](std::size_t i) {
    const int now = ++inside;
    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    if (i < 4) {
      std::unique_lock lock(mutex);
      ++meeting;
      arrived.notify_all();
      if (!arrived.wait_for(lock, testing_support::kWaitLimit, [&] { return meeting >= 4; })) ++alone;
    }
    --inside;
    ++total;
  }, 4);
  release.count_down();
  left.wait();
  EXPECT_EQ(alone.load(), 0) << "the first four iterations ran side by side";
  EXPECT_EQ(total.load(), 12);
  EXPECT_EQ(most.load(), 4);
  EXPECT_THROW(parallelForBlocking(9, [](std::size_t i) { if (i == 5) throw std::runtime_error("x"); }, 3),
               std::runtime_error);
}

TEST(SerialQueue, RunsInOrderOneAtATime) {
  WorkerPool pool(4);
  SerialQueue q(pool, "zelto.test");
  std::vector<int> order;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  for (int i = 0; i < 200; ++i) {
    q.async([&, i] {
      if (++inside > 1) overlapped = true;
      order.push_back(i);
      --inside;
    });
  }
  q.waitUntilIdle();
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
}

TEST(Timer, OneShotFiresOnceAndCancelPreventsIt) {
  WorkerPool pool(2);
  TimerService timers(pool);
  std::atomic<int> fired{0}, cancelledFired{0};
  std::int64_t start = monotonicNanos();
  std::atomic<std::int64_t> firedAt{0};
  Timer t = timers.after(20ms, [&] {
    firedAt = monotonicNanos();
    ++fired;
  });
  Timer c = timers.after(20ms, [&] { ++cancelledFired; });
  c.cancel();
  EXPECT_FALSE(c.isActive());
  {
    Timer dropped = timers.after(10ms, [&] { ++cancelledFired; });
  }
  ASSERT_TRUE(testing_support::pollUntil([&] { return fired > 0; }));
  std::this_thread::sleep_for(testing_support::kQuietPeriod);  // no second firing, nor a cancelled one
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(cancelledFired, 0);
  EXPECT_GE(firedAt - start, 20'000'000);
  EXPECT_FALSE(t.isActive());
}

TEST(Timer, RepeatingTicksUntilCancelledOnItsQueue) {
  WorkerPool pool(2);
  TimerService timers(pool);
  SerialQueue q(pool, "zelto.test.timer");
  std::atomic<int> ticks{0};
  Timer t = timers.every(5ms, [&] { ++ticks; }, &q);
  ASSERT_TRUE(testing_support::pollUntil([&] { return ticks >= 3; }));
  t.cancel();
  q.waitUntilIdle();
  int after = ticks;
  std::this_thread::sleep_for(testing_support::kQuietPeriod);
  EXPECT_EQ(ticks, after);
}

TEST(Cancellation, TokenSeesCancel) {
  CancellationSource source;
  CancellationToken token = source.token();
  EXPECT_FALSE(token.stop_requested());
  source.cancel();
  EXPECT_TRUE(token.stop_requested());
  EXPECT_TRUE(source.isCancelled());
}

// A process held past its deadline ends with its status and note, however
// its thread is held (here in the open of a named pipe nobody writes),
// having let go first of what the next start needs; one whose deadline is
// disarmed in time goes on.
TEST(ExitDeadline, EndsAHeldProcessAndSparesOneThatFinished) {
  // Its watch ends with it, long before its deadline (a deadline of a few
  // milliseconds could pass on a busy machine before the block ends).
  { ExitDeadline spared(std::chrono::minutes(1), 9, "never"); }
  const std::string pipe = ::testing::TempDir() + "exit_deadline_pipe_" + std::to_string(::getpid());
  ::unlink(pipe.c_str());
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EXIT(
      {
        ExitDeadline deadline(std::chrono::milliseconds(200), 3, "ending without waiting",
                              [] { (void)!::write(STDERR_FILENO, "lock let go\n", 12); });
        ::open(pipe.c_str(), O_RDONLY);  // waits for a writer that never comes
      },
      ::testing::ExitedWithCode(3), "ending without waiting\nlock let go");
  ::unlink(pipe.c_str());
}

TEST(MonotonicClock, NeverGoesBack) {
  MonotonicClock clock;
  std::int64_t last = clock.nowNanos();
  for (int i = 0; i < 1000; ++i) {
    std::int64_t now = clock.nowNanos();
    EXPECT_GE(now, last);
    last = now;
  }
}

}  // namespace
}  // namespace zelto
