// bench/platform/defaults_bench.cpp: what a settings change costs the
// thread that makes it (the GUI thread: the grid's column slider writes once
// per column it passes, a window's frame once half a second after a move or
// a resize ends, a scroll never), and what the file write it queues costs.
// The file is a real one in a folder on disk, holding as much as a used
// copy of the program keeps (window frames, archive and export settings,
// recent names: 60 keys, about 16 KB).
//
// BM_DefaultsWrite: one `set` of a changed value, then waiting until the
// file holds it. Counters: set_ms_p50, set_ms_p95: the `set` alone (the
// GUI thread's cost: the write itself runs on the settings' write queue);
// write_ms_p50, write_ms_p95: from the `set` until the file holds the
// value; read_ms_p50: reading and parsing the file once (what merging
// another copy's changes into a write costs), for the record.
// BM_DefaultsWriteAfterOther: the same while another copy of the program
// writes a key of its own between our writes (its key must stay).
//
// Goals: a `set` at most 0.1 ms at the median and 0.5 ms at the 95th
// percentile (a slider step spends its frame on drawing, not on settings);
// the write at most 2 ms at the median and 8 ms at the 95th percentile, so
// that a burst of changes is on disk within a frame or two.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench/support/bench_goals.h"
#include "platform/core/json.h"
#include "platform/defaults/user_defaults.h"
#include "platform/fs/atomic_file.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// A settings file as a used copy of the program holds.
void fillSettings(JsonFileDefaults& d) {
  for (int i = 0; i < 60; ++i) {
    Json v = Json::object();
    for (int k = 0; k < 6; ++k) v["field" + std::to_string(k)] = "a value of some length, number " + std::to_string(i * k);
    d.set("key." + std::to_string(i), std::move(v));
  }
}

double readCost(const std::filesystem::path& file) {
  const auto start = Clock::now();
  benchmark::DoNotOptimize(parseJSON(readFile(file)));
  return ms(Clock::now() - start);
}

void run(benchmark::State& state, bool otherWrites) {
  TempDir dir;
  const auto file = dir.path() / "Zelto" / "defaults.json";
  JsonFileDefaults ours(file);
  fillSettings(ours);
  ours.waitUntilWritten(std::chrono::seconds(10));
  std::vector<double> writes, reads;
  std::int64_t column = 2;
  std::vector<double> sets;
  for (auto _ : state) {
    if (otherWrites) JsonFileDefaults(file).set("other.copy", column);  // its end waits for its write
    const auto start = Clock::now();
    ours.set("grid.columns", ++column);
    sets.push_back(ms(Clock::now() - start));
    if (!ours.waitUntilWritten(std::chrono::seconds(10))) state.SkipWithError("the write did not end");
    writes.push_back(ms(Clock::now() - start));
    reads.push_back(readCost(file));
  }
  if (otherWrites && !JsonFileDefaults(file).value("other.copy")) state.SkipWithError("the other copy's key was lost");
  state.counters["set_ms_p50"] = percentile(sets, 0.5);
  state.counters["set_ms_p95"] = percentile(sets, 0.95);
  state.counters["write_ms_p50"] = percentile(writes, 0.5);
  state.counters["write_ms_p95"] = percentile(writes, 0.95);
  state.counters["read_ms_p50"] = percentile(reads, 0.5);
}

void BM_DefaultsWrite(benchmark::State& state) { run(state, false); }
void BM_DefaultsWriteAfterOther(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_DefaultsWrite)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DefaultsWriteAfterOther)->Iterations(200)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const bool kGoals = bench::declareGoals({
    {"BM_DefaultsWrite", "set_ms_p50", bench::atMost(0.1)},
    {"BM_DefaultsWrite", "set_ms_p95", bench::atMost(0.5)},
    {"BM_DefaultsWrite", "write_ms_p50", bench::atMost(2)},
    {"BM_DefaultsWrite", "write_ms_p95", bench::atMost(8)},
    {"BM_DefaultsWrite", "read_ms_p50", bench::noGoal()},
    {"BM_DefaultsWriteAfterOther", "set_ms_p50", bench::atMost(0.1)},
    {"BM_DefaultsWriteAfterOther", "set_ms_p95", bench::atMost(0.5)},
    {"BM_DefaultsWriteAfterOther", "write_ms_p50", bench::atMost(2)},
    {"BM_DefaultsWriteAfterOther", "write_ms_p95", bench::atMost(8)},
    {"BM_DefaultsWriteAfterOther", "read_ms_p50", bench::noGoal()},
});

}  // namespace
}  // namespace zelto

ZELTO_BENCHMARK_MAIN()
