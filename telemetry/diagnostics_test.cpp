// telemetry/diagnostics_test.cpp: the reporter, crash capture, the hang watchdog and the export.
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <limits>

#include "telemetry/crash_capture.h"
#include "telemetry/diagnostics_export.h"
#include "telemetry/diagnostics_hub.h"
#include "telemetry/diagnostics_reporter.h"
#include "telemetry/hang_watchdog.h"
#include "platform/net/test_support/local_http_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

using namespace std::chrono_literals;

// One call of the reporter's sink, kept by value so that a test can inspect it after the reporter
// is gone.
struct Sunk {
  std::string name;
  JSONObject properties;
};

// Stands in for the telemetry client. The mutex covers `events` because the hang test fills it
// from another thread; tests that call `handle` directly read it without the lock.
struct Collector {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Sunk> events;
  // The returned function captures `this`, so the collector must outlive every reporter that holds
  // the sink and must not be moved meanwhile.
  DiagnosticsReporter::Sink sink() {
    return [this](const std::string& name, JSONObject p) {
      std::lock_guard lock(mutex);
      events.push_back({name, std::move(p)});
      arrived.notify_all();
    };
  }
  // Returns true as soon as n events are there, including those that came before the call, and
  // false when the time limit passes first. More than n also counts, so callers check the exact
  // size afterwards.
  bool waitFor(std::size_t n) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, testing_support::kWaitLimit, [&] { return events.size() >= n; });
  }
};

const TimePoint end = *parseISO8601("2025-06-01T12:00:00Z");

// Builds the smallest payload that leads to exactly one sink call, so the number of collected
// events tells whether the payload was skipped.
DiagnosticPayload hangPayload(TimePoint at) {
  DiagnosticPayload p;
  p.timeStampEnd = at;
  p.hangDiagnostics.push_back({"1.0", "{}", 2500ms});
  return p;
}

TEST(DiagnosticsReporter, SkipsPayloadsThatEndedBeforeTheCutOff) {
  struct Case {
    std::optional<TimePoint> since;
    std::size_t calls;
  };
  // The cut-off is inclusive: a payload that ended exactly at `since` is still reported, and one
  // that ended a second before it is dropped. Without a cut-off nothing is skipped.
  const Case cases[] = {{std::nullopt, 1}, {end, 1}, {end - 1s, 1}, {end + 1s, 0}};
  for (const Case& c : cases) {
    Collector collected;
    DiagnosticsReporter(collected.sink(), c.since).handle({hangPayload(end)});
    EXPECT_EQ(collected.events.size(), c.calls);
  }
}

TEST(DiagnosticsReporter, BuildsEachReportsProperties) {
  DiagnosticPayload p;
  p.timeStampEnd = end;
  // The first crash has every optional left out and the second has every one set, which covers
  // both forms of the properties.
  p.crashDiagnostics.push_back({"1.0", "{}", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  p.crashDiagnostics.push_back({"1.1", "[1]", 1, 2, 11, "Namespace SIGNAL, Code 0xb", CrashDiagnostic::ExceptionReason{"E", "C"}});
  p.hangDiagnostics.push_back({"1.0", "{}", 2500ms});
  p.hangDiagnostics.push_back({"1.0", "{}", 3000ms});
  p.diskWriteExceptionDiagnostics.push_back({"1.0", "{}", 1'073'741'824});
  p.cpuExceptionDiagnostics.push_back({"1.0", "{}", 1500ms, 60s});
  Collector c;
  DiagnosticsReporter(c.sink(), std::nullopt).handle({p});
  ASSERT_EQ(c.events.size(), 6u);
  // Reports come out grouped by kind, in a fixed order that is not the order in which the payload
  // was filled: the disk write is added before the CPU exception but is reported after it.
  const std::vector<std::string> order{"crash_report", "crash_report", "hang_report", "hang_report", "cpu_exception",
                                       "disk_write_exception"};
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(c.events[i].name, order[i]);

  const JSONObject& bare = c.events[0].properties;
  // Missing values are sent as explicit nulls, not left out, so four of these six keys are there
  // with a null value.
  EXPECT_EQ(bare.size(), 6u);
  for (const char* key : {"exception_type", "exception_code", "signal", "termination_reason"}) {
    EXPECT_TRUE(bare.at(key).isNull()) << key;
  }
  const JSONObject& full = c.events[1].properties;
  EXPECT_EQ(full.at("signal"), JSONValue(11));
  EXPECT_EQ(full.at("termination_reason"), JSONValue("Namespace SIGNAL, Code 0xb"));
  EXPECT_EQ(full.at("objc_exception_name"), JSONValue("E"));
  EXPECT_EQ(full.at("objc_exception_class"), JSONValue("C"));
  // Durations are turned into fractional seconds: 2500 ms becomes 2.5 here and 1500 ms of CPU time
  // becomes 1.5 below.
  EXPECT_EQ(c.events[2].properties.at("hang_seconds"), JSONValue(2.5));
  EXPECT_EQ(c.events[4].properties.at("total_cpu_seconds"), JSONValue(1.5));
  // Megabytes are decimal: 1,073,741,824 bytes divided by 1,000,000 give 1073.741824, where a
  // division by 1024 twice would give 1024.
  EXPECT_EQ(c.events[5].properties.at("total_writes_mb"), JSONValue(1073.741824));

  Collector none;
  // A payload without any diagnostics is valid input and leads to no sink call.
  DiagnosticsReporter(none.sink(), std::nullopt).handle({DiagnosticPayload{}});
  EXPECT_TRUE(none.events.empty());
}

// The whole text has to match, with an upper-case namespace and a hexadecimal code whose 0x prefix
// is optional. A correct start followed by a path is refused, so that user data cannot ride along
// in a report.
TEST(DiagnosticsReporter, AcceptsOnlyTechnicalTerminationReasons) {
  const std::pair<const char*, bool> cases[] = {
      {"Namespace SIGNAL, Code 0x9", true},     {"Namespace SPRINGBOARD, Code 8badf00d", true},
      {"Namespace signal, Code 0x9", false},    {"Namespace SIGNAL, Code 0x9 in /home/ann/zelto", false},
      {"", false},                              {"Namespace SIGNAL, Code 0xg", false},
  };
  for (const auto& [text, accepted] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(acceptedTerminationReason(text).has_value(), accepted);
  }
}

TEST(DiagnosticsReporter, CutsCallStacksAtTwoHundredThousandBytes) {
  EXPECT_EQ(callStackText(std::string(250'000, 'a')), std::string(200'000, 'a'));
  EXPECT_EQ(callStackText(std::string(199'999, 'a')), std::string(199'999, 'a'));
  // "é" is two bytes: cut in half at the limit it becomes U+FFFD.
  const std::string cut = callStackText(std::string(199'999, 'a') + "\xC3\xA9");
  // The cut comes first and the repair second: the 200,001 bytes are cut to 200,000, which leaves
  // a lone C3, and its three-byte replacement makes the result 200,002 bytes long. The limit
  // therefore applies to the input, not strictly to the output.
  EXPECT_EQ(cut, std::string(199'999, 'a') + "\xEF\xBF\xBD");
}

TEST(CrashCapture, RecordsACrashThatTheNextStartReads) {
  TempDir dir;
  // The statement runs in a child process, so the crash and the installed handlers do not touch
  // the test process. The child must really die of SIGSEGV: a handler that recorded the crash and
  // then exited normally would fail here.
  EXPECT_EXIT(
      {
        CrashCapture::enable(dir.path(), "9.9.9");
        int* volatile target = nullptr;
        *target = 42;
      },
      testing::KilledBySignal(SIGSEGV), "");
  const auto payloads = CrashCapture::collect(dir.path());
  ASSERT_EQ(payloads.size(), 1u);
  // Collecting also uses up the records, so a crash is not reported again at the following start.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  const CrashDiagnostic& crash = payloads[0].crashDiagnostics.at(0);
  EXPECT_EQ(crash.signal, SIGSEGV);
  EXPECT_TRUE(crash.exceptionCode.has_value());
  EXPECT_FALSE(crash.exceptionType.has_value());
  // The code is the signal number in hexadecimal: SIGSEGV is 11, thus 0xb.
  EXPECT_EQ(crash.terminationReason, "Namespace SIGNAL, Code 0xb");
  EXPECT_EQ(crash.applicationVersion, "9.9.9");
  EXPECT_EQ(jq("[.frames[].binary] | index(\"zelto_telemetry_tests\") != null", crash.callStackTree), "true");
  // No slash may appear anywhere in the tree, which shows that binaries are given by base name and
  // no folder of the user's machine leaks into the report.
  EXPECT_EQ(crash.callStackTree.find('/'), std::string::npos);
  EXPECT_LT(std::chrono::abs(payloads[0].timeStampEnd - std::chrono::system_clock::now()), 60s);
}

TEST(HangWatchdog, ReportsLongStretchesWithTheGuiThreadsFrames) {
  TempDir dir;
  DiagnosticsHub hub(dir.path(), "2.0");
  Collector c;
  auto reporter = std::make_shared<const DiagnosticsReporter>(c.sink(), std::nullopt);
  hub.addSubscriber(reporter);
  {
    // The threshold of 100 ms lies between the two stretches below, 20 ms and 300 ms, so only the
    // second may be reported. The test thread plays the GUI thread and is the one whose frames are
    // taken.
    HangWatchdog watchdog(hub, 100ms);
    watchdog.loopWoke();
    std::this_thread::sleep_for(20ms);
    watchdog.loopAboutToWait();  // short: nothing
    watchdog.loopWoke();
    std::this_thread::sleep_for(300ms);
    watchdog.loopAboutToWait();
    // Delivery happens on the watchdog's thread after the stretch has ended, so the test has to
    // wait for it. Leaving the block then joins that thread before the events are read without the
    // lock.
    ASSERT_TRUE(c.waitFor(1));
  }
  hub.removeSubscriber(reporter);
  ASSERT_EQ(c.events.size(), 1u);
  EXPECT_EQ(c.events[0].name, "hang_report");
  // The duration covers the whole stretch from its start, not just the part beyond the threshold.
  EXPECT_GE(*c.events[0].properties.at("hang_seconds").doubleValue(), 0.3);
  EXPECT_EQ(c.events[0].properties.at("diagnostic_app_version"), JSONValue("2.0"));
  const std::string stack = *c.events[0].properties.at("call_stack_tree").stringValue();
  EXPECT_EQ(jq("[.frames[].binary] | index(\"zelto_telemetry_tests\") != null", stack), "true");
}

// Fixed device values keep the export independent of the machine that runs the test; only the
// optional GPU varies.
DeviceContext fixtureContext(bool withGpu) {
  DeviceContext c = DeviceContext::make(BundleInfo{}, "stable", "12.0.0", {"chip", "model", 4, std::nullopt}, {8ull << 30, 4});
  if (withGpu) c.gpu = "llvmpipe";
  return c;
}

TEST(DiagnosticsExport, WritesSortedPrettyJsonWithWholeSecondDates) {
  PerfRecorder recorder;
  for (bool gpu : {false, true}) {
    const std::string file = DiagnosticsExport::encode(recorder, fixtureContext(gpu));
    // An absent GPU drops its key altogether instead of writing null, hence 13 keys instead of 14.
    EXPECT_EQ(jq("keys_unsorted | length", file), gpu ? "14" : "13");
    EXPECT_EQ(jq("keys_unsorted == keys", file), "true");
    EXPECT_NE(file.find("\n  \"appVersion\""), std::string::npos);
    EXPECT_EQ(jq(".performance.metrics, .performance.counters, .slowOperations", file), "[]\n{}\n[]");
    EXPECT_EQ(jq(".generatedAt | test(\"^[0-9-]+T[0-9:]+Z$\")", file), "true");
    EXPECT_EQ(jq(".note", file), std::string("\"") + DiagnosticsExport::noteText + "\"");
    EXPECT_EQ(DiagnosticsExport::decode(file).gpu.has_value(), gpu);
  }
  recorder.record("catalog.query", "search", 500, "ms");  // grossly over budget: a slow operation
  recorder.increment("feature.export", 2);
  const auto a = DiagnosticsExport::makeReport(recorder, fixtureContext(false));
  const auto b = DiagnosticsExport::makeReport(recorder, fixtureContext(false));
  // The start time belongs to the recorder, so two reports made one after the other agree on it.
  EXPECT_EQ(a.performance.startedAt, b.performance.startedAt);
  // Making a report does not empty the recorder: the second one still has the metric.
  EXPECT_EQ(b.performance.metrics.size(), 1u);
  const std::string file = DiagnosticsExport::encode(b);
  EXPECT_EQ(jq(".slowOperations[0].at | test(\"^[0-9-]+T[0-9:]+Z$\")", file), "true");
  EXPECT_EQ(jq(".performance.metrics[0] | keys_unsorted == keys", file), "true");
}

TEST(DiagnosticsExport, FailsOnNonFiniteNumbersAndNamesFilesByMinute) {
  PerfRecorder recorder;
  recorder.record("grid.scroll-frame", std::nullopt, 8, "ms");
  auto report = DiagnosticsExport::makeReport(recorder, fixtureContext(false));
  // JSON has no form for NaN, so encoding has to throw rather than write a file with a made-up
  // value. The recorded sample above is needed for `metrics[0]` to exist.
  report.performance.metrics[0].mean = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(DiagnosticsExport::encode(report), JsonError);

  const TimePoint t = *parseDate("2025-01-31 14:05:09", "yyyy-MM-dd HH:mm:ss");
  EXPECT_EQ(DiagnosticsExport::fileName(t), "Zelto-diagnostics-2025-01-31-1405.json");
  // Seconds are dropped, not rounded: 14:05:09 and 14:05:49 both give 1405.
  EXPECT_EQ(DiagnosticsExport::fileName(t + 40s), DiagnosticsExport::fileName(t));
}

}  // namespace
}  // namespace zelto
