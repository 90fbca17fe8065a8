/*
 * Calls the `Perf` facade with closures, spans, plain samples, counters and events, then reads the
 * shared recorder's window to see what was stored. The slot counts hold only if nothing else in
 * the process records meanwhile.
 */
#include "perf/perf.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace zelto {
namespace {

// These tests use the shared recorder, as the facade does; each starts from
// an empty window.
class PerfFacade : public testing::Test {
 protected:
  void SetUp() override { PerfRecorder::shared().reset(); }
  static PerfSnapshot window() { return PerfRecorder::shared().snapshot(false); }
};

TEST_F(PerfFacade, MeasureRecordsAndPassesResultsAndFailuresOn) {
  EXPECT_EQ(Perf::measure("catalog.query", "list", [] { return 7; }), 7);
  // The call that throws is timed too, which is why "catalog.query" has a count of 2 below.
  EXPECT_THROW(Perf::measure("catalog.query", "list", []() -> int { throw std::runtime_error("x"); }),
               std::runtime_error);
  int value = 0;
  int& ref = Perf::measure("preview.generate", [&]() -> int& { return value; });
  EXPECT_EQ(&ref, &value);  // references come back as references

  PerfSnapshot s = window();
  ASSERT_EQ(s.metrics.size(), 2u);
  EXPECT_EQ(s.metrics[0].name, "catalog.query");
  EXPECT_EQ(s.metrics[0].tag, "list");
  EXPECT_EQ(s.metrics[0].count, 2);
  EXPECT_EQ(s.metrics[0].unit, "ms");
  EXPECT_EQ(s.metrics[1].name, "preview.generate");
  EXPECT_FALSE(s.metrics[1].tag);
}

TEST_F(PerfFacade, SpanMeasuresUntilEachEnd) {
  Perf::Span span = Perf::begin("xmp.write", "sidecar");
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  double seconds = span.end();
  // `sleep_for` waits at least the time asked, so 5 ms is a firm lower bound; the upper one is
  // loose to allow for a busy machine.
  EXPECT_GE(seconds, 0.005);
  EXPECT_LT(seconds, 1.0);
  // A second `end` measures from the same start and records another sample, so it cannot be
  // shorter than the first.
  double again = span.end();
  EXPECT_GE(again, seconds);

  PerfSnapshot s = window();
  ASSERT_EQ(s.metrics.size(), 1u);
  const MetricSummary& m = s.metrics[0];
  EXPECT_EQ(m.tag, "sidecar");
  EXPECT_EQ(m.count, 2);
  EXPECT_NEAR(m.min, seconds * 1000, 1e-3);
  EXPECT_NEAR(m.max, again * 1000, 1e-3);

  (void)Perf::begin("never.ended");
  // A span dropped without `end` records nothing, so the one slot remains alone.
  EXPECT_EQ(window().metrics.size(), 1u);
}

TEST_F(PerfFacade, PlainValuesCountersAndEvents) {
  Perf::recordDuration("export.finish", std::nullopt, 0.25);
  Perf::record("archive.copy-rate", "internal>network", 42, "MB/s");
  Perf::count("feature.export", 1);
  Perf::count("feature.export", 1);
  Perf::event("launch.ready");

  PerfSnapshot s = window();
  ASSERT_EQ(s.metrics.size(), 2u);
  EXPECT_EQ(s.metrics[0].name, "archive.copy-rate");
  EXPECT_EQ(s.metrics[0].unit, "MB/s");
  EXPECT_DOUBLE_EQ(s.metrics[0].max, 42);
  EXPECT_EQ(s.metrics[1].name, "export.finish");
  EXPECT_EQ(s.metrics[1].unit, "ms");
  EXPECT_DOUBLE_EQ(s.metrics[1].max, 250);
  // The event shows up neither as a counter nor as a metric.
  EXPECT_EQ(s.counters, (std::map<std::string, std::int64_t>{{"feature.export", 2}}));
}

}  // namespace
}  // namespace zelto
