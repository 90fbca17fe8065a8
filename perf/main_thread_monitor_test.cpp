/*
 * Drives the monitor with a fake clock and reads the outcome from a fresh recorder: first the
 * exact limits for stalls, hangs, budget and slow list, then that time outside an open stretch is
 * not counted.
 */
#include "perf/main_thread_monitor.h"

#include <gtest/gtest.h>

#include "platform/dispatch/test_support/fake_clock.h"

namespace zelto {
namespace {

constexpr std::int64_t ms = 1'000'000;

TEST(MainThreadMonitor, StretchThresholds) {
  struct Case {
    std::int64_t stretch;  // ns
    std::int64_t stalls;
    std::int64_t hangs;
    std::int64_t overBudget;
    size_t slow;
  };
  // One nanosecond short of 16 ms or 250 ms must not count as a stall or hang, while the exact
  // value must. 60 ms exceeds just the 50 ms budget; 101 ms is also past twice the budget and so
  // enters the slow list.
  const Case cases[] = {
      {15 * ms, 0, 0, 0, 0},  {16 * ms - 1, 0, 0, 0, 0}, {16 * ms, 1, 0, 0, 0},
      {20 * ms, 1, 0, 0, 0},  {60 * ms, 1, 0, 1, 0},     {101 * ms, 1, 0, 1, 1},
      {250 * ms - 1, 1, 0, 1, 1}, {250 * ms, 1, 1, 1, 1}, {300 * ms, 1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stretch);
    PerfRecorder recorder;
    FakeClock clock{1'000'000'000};
    MainThreadMonitor monitor(recorder, &clock);
    monitor.loopWoke();
    clock.advance(c.stretch);
    monitor.loopAboutToWait();
    PerfSnapshot s = recorder.snapshot(false);
    ASSERT_EQ(static_cast<std::int64_t>(s.metrics.size()), c.stalls);
    if (c.stalls) {
      EXPECT_EQ(s.metrics[0].name, "main.stall");
      EXPECT_FALSE(s.metrics[0].tag);
      EXPECT_EQ(s.metrics[0].unit, "ms");
      // The histogram keeps whole microseconds: 249,999,999 ns reads back as 249.999 ms.
      EXPECT_DOUBLE_EQ(s.metrics[0].max, static_cast<double>(c.stretch / 1000) / 1000);
      EXPECT_EQ(s.metrics[0].overBudget, c.overBudget);
    }
    EXPECT_EQ(s.counters.count("main.hang") ? s.counters.at("main.hang") : 0, c.hangs);
    EXPECT_EQ(recorder.slowOperations().size(), c.slow);
  }
}

TEST(MainThreadMonitor, OnlyOpenStretchesCount) {
  PerfRecorder recorder;
  FakeClock clock{1'000'000'000};
  MainThreadMonitor monitor(recorder, &clock);
  clock.advance(500 * ms);
  monitor.loopAboutToWait();  // no wake-up seen yet
  EXPECT_TRUE(recorder.snapshot(false).isEmpty());

  monitor.loopWoke();
  clock.advance(30 * ms);
  monitor.loopAboutToWait();
  clock.advance(500 * ms);  // asleep: not main-thread work
  monitor.loopAboutToWait();
  monitor.loopWoke();
  clock.advance(40 * ms);
  monitor.loopAboutToWait();
  PerfSnapshot s = recorder.snapshot(false);
  ASSERT_EQ(s.metrics.size(), 1u);
  // The 30 ms and 40 ms stretches; the 500 ms asleep adds no sample.
  EXPECT_EQ(s.metrics[0].count, 2);
  EXPECT_DOUBLE_EQ(s.metrics[0].max, 40);
}

}  // namespace
}  // namespace zelto
