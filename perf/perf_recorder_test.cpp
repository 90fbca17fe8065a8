/*
 * Checks the recorder purely through its public calls: samples, counters and budgets go in, and
 * `snapshot` and `slowOperations` show what came of them. Each test builds its own `PerfRecorder`
 * instead of taking `shared()`, so tests cannot see one another's data. That recorder starts with
 * the default budget table, so several expected numbers depend on its entries and change with
 * them. The last two tests turn snapshots into JSON and check the key set, the round trip and the
 * errors for missing keys.
 */
#include "perf/perf_recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace zelto {
namespace {

// Compares the tags as optionals, so the default nullopt matches just an untagged summary, not one
// tagged with the empty text. The result is a copy, which lets callers pass a temporary snapshot.
std::optional<MetricSummary> find(const PerfSnapshot& s, std::string_view name,
                                  std::optional<std::string_view> tag = std::nullopt) {
  for (const MetricSummary& m : s.metrics) {
    if (m.name == name && m.tag == tag) return m;
  }
  return std::nullopt;
}

TEST(PerfRecorder, NewRecorderIsEmpty) {
  // Two clock readings bracket the constructor, so the window start can be checked without a fake
  // clock.
  auto before = std::chrono::system_clock::now();
  PerfRecorder r;
  auto after = std::chrono::system_clock::now();
  PerfSnapshot s = r.snapshot(false);
  EXPECT_TRUE(s.isEmpty());
  EXPECT_GE(s.startedAt, before);
  EXPECT_LE(s.startedAt, after);
  // A snapshot without reset must leave the window start where it was.
  EXPECT_EQ(r.snapshot(false).startedAt, s.startedAt);
  EXPECT_TRUE(r.slowOperations().empty());
}

TEST(PerfRecorder, BudgetChecksAgainstDefaults) {
  // One row is one sample in a fresh recorder, so `overBudget` and `slow` can be only 0 or 1.
  struct Case {
    const char* name;
    std::optional<std::string_view> tag;
    double value;
    std::int64_t overBudget;
    size_t slow;
    std::optional<double> budget;
  };
  const Case cases[] = {
      {"catalog.query", "search", 150, 1, 0, 100},   // over, not beyond 200
      {"catalog.query", "search", 250, 1, 1, 100},
      {"catalog.query", "search", 100, 0, 0, 100},   // at the budget is within it
      {"import.throughput", {}, 20, 1, 0, 33},        // below 33, not below 16.5
      {"import.throughput", {}, 10, 1, 1, 33},
      {"import.throughput", {}, 40, 0, 0, 33},
      {"loupe.first-pixels", "step", 200, 1, 0, 150},  // tag falls back to the name's budget
      {"catalog.query", {}, 500, 0, 0, {}},             // only tagged entries exist
      {"unbudgeted.metric", {}, 1e9, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
    PerfRecorder r;
    // The unit is "ms" even for the throughput rows: whether high or low is bad comes from the
    // budget's `atLeast`, not from the unit.
    r.record(c.name, c.tag, c.value, "ms");
    PerfSnapshot s = r.snapshot(false);
    std::optional<MetricSummary> m = find(s, c.name, c.tag);
    // A failed ASSERT leaves the whole test, not just this row, which keeps the dereferences below
    // from touching an empty optional.
    ASSERT_TRUE(m);
    EXPECT_EQ(m->overBudget, c.overBudget);
    EXPECT_EQ(m->budget, c.budget);
    EXPECT_EQ(r.slowOperations().size(), c.slow);
    EXPECT_EQ(Json(*m).contains("budget"), c.budget.has_value());
    // A budget that is not finite is refused, and what was built until then
    // is freed (the asan build's leak check).
    m->budget = std::nan("");
    EXPECT_THROW(Json{*m}, JsonError);
  }
}

TEST(PerfRecorder, SlowOperationsKeepTheNewestHundred) {
  PerfRecorder r;
  // The samples run from 1000 to 1100, each beyond twice the metric's default budget. The 101st
  // pushes out the oldest, 1000, so 1001 to 1100 remain.
  for (int i = 0; i < 101; ++i) r.record("main.stall", std::nullopt, 1000 + i, "ms");
  std::vector<SlowOperation> slow = r.slowOperations();
  ASSERT_EQ(slow.size(), 100u);
  EXPECT_EQ(slow.front().value, 1001);
  EXPECT_EQ(slow.back().value, 1100);
  EXPECT_EQ(slow.back().name, "main.stall");
  EXPECT_EQ(slow.back().unit, "ms");
  EXPECT_FALSE(slow.back().tag);
}

TEST(PerfRecorder, InvalidSamplesAreDroppedWhole) {
  // Against an at-least budget a negative or NaN rate would otherwise count
  // as a gross breach and put a number JSON cannot hold into the slow list.
  PerfRecorder r;
  for (double bad : {-1.0, std::nan(""), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
    r.record("import.throughput", std::nullopt, bad, "images/s");
    // The duration path multiplies by 1000 first, which leaves a negative, NaN or infinite value
    // just as invalid.
    r.recordDuration(StaticName("launch.first-frame"), std::nullopt, bad);
  }
  EXPECT_TRUE(r.snapshot(false).isEmpty());
  EXPECT_TRUE(r.slowOperations().empty());
  // −0.0 < 0 is false although its sign bit is set, so a check by sign bit would wrongly drop this
  // sample.
  r.record("import.throughput", std::nullopt, -0.0, "images/s");  // −0 is a valid 0
  EXPECT_EQ(find(r.snapshot(false), "import.throughput")->count, 1);
}

TEST(PerfRecorder, SnapshotResetWindows) {
  PerfRecorder r;
  r.record("main.stall", std::nullopt, 300, "ms");
  r.increment("main.hang", 1);
  PerfSnapshot first = r.snapshot(true);
  EXPECT_EQ(first.metrics.size(), 1u);
  EXPECT_EQ(first.counters, (std::map<std::string, std::int64_t>{{"main.hang", 1}}));
  PerfSnapshot second = r.snapshot(false);
  EXPECT_TRUE(second.isEmpty());
  // Consecutive windows must meet exactly, with no time lost or counted twice between them.
  EXPECT_EQ(second.startedAt, first.endedAt);
  EXPECT_EQ(r.slowOperations().size(), 1u);  // survives snapshots

  // Puts a second entry in the slow list, so the checks after `reset` show that it clears the
  // list, which `snapshot(true)` does not.
  r.record("main.stall", std::nullopt, 300, "ms");
  r.reset();
  EXPECT_TRUE(r.snapshot(false).isEmpty());
  EXPECT_TRUE(r.slowOperations().empty());
}

TEST(PerfRecorder, FirstSampleFixesTheUnit) {
  PerfRecorder r;
  r.record("copy.rate", std::nullopt, 5, "ms");
  // The differing unit neither opens a second slot nor rejects the sample: 7 is counted
  // unconverted under "ms".
  r.record("copy.rate", std::nullopt, 7, "MB/s");
  PerfSnapshot s = r.snapshot(false);
  ASSERT_EQ(s.metrics.size(), 1u);
  EXPECT_EQ(s.metrics[0].unit, "ms");
  EXPECT_EQ(s.metrics[0].count, 2);
}

TEST(PerfRecorder, SettingAndRemovingABudget) {
  PerfRecorder r;
  r.record("xmp.write", std::nullopt, 50, "ms");
  // The sample of 50 taken before this is not judged again. Of the next two, 50 is above 10 and
  // also above 20, while 5 is within budget, so the count is 1 and the slow list gains one entry.
  r.setBudget(Budget{10, false}, "xmp.write");
  r.record("xmp.write", std::nullopt, 50, "ms");  // over and gross
  r.record("xmp.write", std::nullopt, 5, "ms");
  EXPECT_EQ(find(r.snapshot(false), "xmp.write")->overBudget, 1);
  EXPECT_EQ(find(r.snapshot(false), "xmp.write")->budget, 10);
  // Removal must reach the slot that already exists; otherwise the next 50 would raise the count
  // to 2 and add a second slow operation.
  r.setBudget(std::nullopt, "xmp.write");
  r.record("xmp.write", std::nullopt, 50, "ms");
  std::optional<MetricSummary> m = find(r.snapshot(false), "xmp.write");
  EXPECT_EQ(m->overBudget, 1);  // the count reached stays
  EXPECT_FALSE(m->budget);
  EXPECT_EQ(r.slowOperations().size(), 1u);

  r.setBudget(Budget{std::nan(""), false}, "xmp.write");  // ignored
  EXPECT_FALSE(find(r.snapshot(false), "xmp.write")->budget);
}

TEST(PerfRecorder, SummariesSortByNameThenTag) {
  PerfRecorder r;
  // The keys arrive out of order, and "a" appears both untagged and with an empty tag, which must
  // stay two slots.
  const std::pair<const char*, std::optional<std::string_view>> keys[] = {
      {"b", "x"}, {"a", "b"}, {"b", std::nullopt}, {"a", "a"}, {"a", std::nullopt}, {"a", ""}};
  for (const auto& [name, tag] : keys) r.record(name, tag, 1, "ms");
  std::vector<std::pair<std::string, std::optional<std::string>>> order;
  for (const MetricSummary& m : r.snapshot(false).metrics) order.emplace_back(m.name, m.tag);
  using P = decltype(order)::value_type;
  EXPECT_EQ(order, (decltype(order){P{"a", std::nullopt}, P{"a", ""}, P{"a", "a"}, P{"a", "b"},
                                    P{"b", std::nullopt}, P{"b", "x"}}));
}

TEST(PerfRecorder, SummaryCarriesHistogramStatistics) {
  PerfRecorder r;
  // Dividing by 1000 undoes the conversion to milliseconds, so the histogram receives about 1, 2
  // and 3; the rounding is why the checks use tolerances.
  for (double v : {1.0, 2.0, 3.0}) r.recordDuration("develop.slider-to-pixels", std::nullopt, v / 1000);
  std::optional<MetricSummary> m = find(r.snapshot(false), "develop.slider-to-pixels");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->unit, "ms");
  EXPECT_EQ(m->count, 3);
  EXPECT_NEAR(m->mean, 2, 1e-9);
  // The exact median is 2, but percentiles are estimated from buckets, hence 1.878. This number
  // and the bucket indices below change if the histogram's bucket layout does.
  EXPECT_NEAR(m->p50, 1.878, 1e-3);
  EXPECT_NEAR(m->p99, 3, 1e-9);
  EXPECT_EQ(m->buckets, (std::vector<std::int64_t>{39, 1, 43, 1, 46, 1}));
}

TEST(PerfRecorder, ConstantNamesShareTheSlotOfRuntimeNames) {
  PerfRecorder r;
  // `StaticName` has a consteval constructor, so the array needs static storage for its address to
  // be a constant expression. The loop then passes the same address each time and exercises the
  // cached key.
  static constexpr char name[] = "loupe.step";
  for (int i = 0; i < 3; ++i) r.recordDuration(StaticName(name), std::nullopt, 0.001);
  r.recordDuration(std::string("loupe.step"), std::nullopt, 0.001);
  r.recordDuration(StaticName("loupe.step"), "tagged", 0.001);
  r.reset();  // the name cache survives a reset
  r.recordDuration(StaticName(name), std::nullopt, 0.001);
  // A bare literal picks the `const char*` overload; without it the call would be ambiguous
  // between `std::string_view` and `StaticName`. With the cached call above it makes the count of
  // 2, and the tagged slot is gone since the reset.
  r.recordDuration("loupe.step", std::nullopt, 0.001);
  PerfSnapshot s = r.snapshot(false);
  ASSERT_EQ(s.metrics.size(), 1u);
  EXPECT_EQ(s.metrics[0].count, 2);
}

TEST(PerfRecorder, ConcurrentRecordsAllArrive) {
  PerfRecorder r;
  constexpr int threads = 8, perThread = 2000;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&r, t] {
      for (int i = 0; i < perThread; ++i) {
        r.recordDuration(StaticName("render.frame"), std::nullopt, 0.001);
        // Odd threads write "a" and even ones "b", so four threads compete for each slot and the
        // two counts must add up to 8 × 2000 = 16000.
        r.record("copy.rate", t % 2 ? "a" : "b", 1, "MB/s");
        r.increment("frames", 1);
        // Reads while others write; as it does not reset, it must not cost any sample.
        if (i % 100 == 0) (void)r.snapshot(false);
      }
    });
  }
  for (std::thread& t : pool) t.join();
  PerfSnapshot s = r.snapshot(false);
  EXPECT_EQ(find(s, "render.frame")->count, threads * perThread);
  EXPECT_EQ(find(s, "copy.rate", "a")->count + find(s, "copy.rate", "b")->count, threads * perThread);
  EXPECT_EQ(s.counters.at("frames"), threads * perThread);
}

TEST(PerfSnapshotJson, ExactKeysAndRoundTrip) {
  PerfRecorder r;
  r.record("catalog.query", "search", 250, "ms");
  r.record("copy.rate", std::nullopt, 42, "MB/s");
  r.increment("feature.export", 2);
  PerfSnapshot s = r.snapshot(false);
  // Dates are stored to the millisecond.
  s.startedAt = std::chrono::floor<std::chrono::milliseconds>(s.startedAt);
  s.endedAt = std::chrono::floor<std::chrono::milliseconds>(s.endedAt);

  Json j = s;
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"counters", "endedAt", "metrics", "startedAt"}));
  EXPECT_TRUE(j["counters"].is_object());
  keys.clear();
  // Metrics sort by name, so index 0 is "catalog.query", which has a tag and a budget and thus
  // shows the full key set. Index 1, "copy.rate", has neither.
  for (const auto& [k, v] : j["metrics"][0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"buckets", "budget", "count", "max", "mean", "min",
                                            "name", "overBudget", "p50", "p95", "p99", "tag",
                                            "unit"}));
  EXPECT_FALSE(j["metrics"][1].contains("tag"));
  EXPECT_FALSE(j["metrics"][1].contains("budget"));
  EXPECT_EQ(parseJSON(dumpJSON(j)).get<PerfSnapshot>(), s);

  // The 250 ms query is beyond twice its 100 ms budget, so the recorder has exactly this one to
  // offer.
  SlowOperation slow = r.slowOperations().at(0);
  slow.at = std::chrono::floor<std::chrono::milliseconds>(slow.at);
  Json sj = slow;
  EXPECT_EQ(sj.size(), 5u);
  EXPECT_EQ(sj.get<SlowOperation>(), slow);
  slow.tag.reset();
  EXPECT_FALSE(Json(slow).contains("tag"));
  EXPECT_EQ(Json(slow).get<SlowOperation>(), slow);

  Json bj = Budget{33, true};
  // The value is written as 33.0, so it stays a floating-point number in the text.
  EXPECT_EQ(dumpJSON(bj), R"({"atLeast":true,"value":33.0})");
  EXPECT_EQ(bj.get<Budget>(), (Budget{33, true}));
}

TEST(PerfSnapshotJson, MissingRequiredKeysAreErrors) {
  PerfRecorder r;
  r.record("a", std::nullopt, 1, "ms");
  Json snapshot = r.snapshot(false);
  for (const char* key : {"startedAt", "endedAt", "metrics", "counters"}) {
    SCOPED_TRACE(key);
    // Each pass starts from a fresh copy, so exactly one key is missing at a time.
    Json j = snapshot;
    j.erase(key);
    EXPECT_THROW((void)j.get<PerfSnapshot>(), JsonError);
  }
  for (const char* key : {"name", "unit", "count", "mean", "p50", "p95", "p99", "min", "max",
                          "overBudget", "buckets"}) {
    SCOPED_TRACE(key);
    Json j = snapshot;
    j["metrics"][0].erase(key);
    // Caught by hand because `EXPECT_THROW` checks only the type, while here the error must also
    // name the erased key.
    try {
      (void)j.get<PerfSnapshot>();
      ADD_FAILURE() << "decoded";
    } catch (const JsonError& e) {
      EXPECT_EQ(e.kase, JsonError::Case::missingKey);
      EXPECT_EQ(e.key, key);
    }
  }
  Json slow = SlowOperation{"a", std::nullopt, 1, "ms", {}};
  for (const char* key : {"name", "value", "unit", "at"}) {
    SCOPED_TRACE(key);
    Json j = slow;
    j.erase(key);
    EXPECT_THROW((void)j.get<SlowOperation>(), JsonError);
  }
  // A missing `atLeast` is an error; the struct's default of false is not assumed.
  EXPECT_THROW((void)Json({{"value", 1}}).get<Budget>(), JsonError);
  Json badDate = snapshot;
  badDate["endedAt"] = "yesterday";
  EXPECT_THROW((void)badDate.get<PerfSnapshot>(), JsonError);
}

}  // namespace
}  // namespace zelto
