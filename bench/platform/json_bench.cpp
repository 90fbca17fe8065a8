// bench/platform/json_bench.cpp: the cost of the stored-JSON primitives that
// recipe hashing leans on. Goal: FNV-1a ≥ 1 GB/s; one float encoded ≤ 100 ns.
#include <benchmark/benchmark.h>

#include "bench/support/bench_goals.h"

#include <string>

#include "platform/core/fnv1a.h"
#include "platform/core/json.h"

namespace {

void BM_Fnv1a64(benchmark::State& state) {
  std::string bytes(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(zelto::fnv1a64(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Fnv1a64)->Arg(64)->Arg(4096);

void BM_JsonFloat(benchmark::State& state) {
  float f = 0.1f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zelto::jsonFloat(f));
    f += 0.37f;
  }
}
BENCHMARK(BM_JsonFloat);

}  // namespace

ZELTO_BENCHMARK_MAIN()
