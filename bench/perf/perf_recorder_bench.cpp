// bench/perf/perf_recorder_bench.cpp: the cost of recording on hot paths.
// Goals: one sample into an existing slot < 100 ns uncontended (runtime
// name, constant name, tagged name, and a whole measured block); with 8
// threads recording into one recorder, each sample still completes (no
// figure beyond staying far below a frame); a snapshot of 200 slots < 1 ms.
// Runtime and constant names cost the same here: a view lookup allocates
// nothing either way, and the constant-name cache only saves hashing a
// short name.
#include <benchmark/benchmark.h>

#include "bench/support/bench_goals.h"

#include <string>

#include "perf/perf.h"
#include "perf/perf_recorder.h"

namespace {

using zelto::PerfRecorder;
using zelto::StaticName;

PerfRecorder& benchRecorder() {
  static PerfRecorder* recorder = new PerfRecorder();
  return *recorder;
}

void BM_RecordRuntimeName(benchmark::State& state) {
  PerfRecorder& r = benchRecorder();
  std::string name = "render.frame";
  double v = 1;
  for (auto _ : state) {
    r.record(name, std::nullopt, v, "ms");
    v += 0.37;
  }
}
BENCHMARK(BM_RecordRuntimeName);

void BM_RecordConstantName(benchmark::State& state) {
  PerfRecorder& r = benchRecorder();
  double s = 0.001;
  for (auto _ : state) {
    r.recordDuration(StaticName("render.stage"), std::nullopt, s);
    s += 0.00037;
  }
}
BENCHMARK(BM_RecordConstantName);

// Within the 100 ms budget of "catalog.query|search": the common path.
void BM_RecordTagged(benchmark::State& state) {
  PerfRecorder& r = benchRecorder();
  double v = 1;
  for (auto _ : state) {
    r.record("catalog.query", "search", v, "ms");
    v = v > 90 ? 1 : v + 0.37;
  }
}
BENCHMARK(BM_RecordTagged);

// Every sample beyond twice its budget: the slow list is full and turns over.
// Rare by nature; goal < 1 µs.
void BM_RecordGrosslySlow(benchmark::State& state) {
  PerfRecorder& r = benchRecorder();
  double v = 1000;
  for (auto _ : state) {
    r.record("main.stall", std::nullopt, v, "ms");
    v += 0.37;
  }
}
BENCHMARK(BM_RecordGrosslySlow);

void BM_MeasureEmptyBlock(benchmark::State& state) {
  for (auto _ : state) zelto::Perf::measure("bench.block", [] { benchmark::ClobberMemory(); });
}
BENCHMARK(BM_MeasureEmptyBlock);

// Every thread records into the same slot: the worst case for the lock.
void BM_RecordContended(benchmark::State& state) {
  PerfRecorder& r = benchRecorder();
  double v = 1 + state.thread_index();
  for (auto _ : state) {
    r.record("render.frame", std::nullopt, v, "ms");
    v += 0.37;
  }
}
BENCHMARK(BM_RecordContended)->Threads(8)->UseRealTime();

void BM_Snapshot200Slots(benchmark::State& state) {
  PerfRecorder r;
  for (int i = 0; i < 200; ++i) {
    std::string name = "metric." + std::to_string(i % 50);
    for (int k = 0; k < 100; ++k) r.record(name, std::to_string(i / 50), 0.5 + k * 3.1, "ms");
  }
  for (auto _ : state) benchmark::DoNotOptimize(r.snapshot(false));
}
BENCHMARK(BM_Snapshot200Slots)->Unit(benchmark::kMicrosecond);

}  // namespace

ZELTO_BENCHMARK_MAIN()
