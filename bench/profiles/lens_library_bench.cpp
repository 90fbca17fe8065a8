// bench/profiles/lens_library_bench.cpp: the lens database's first load
// and one automatic lookup, over the installed lensfun database.
//
// Goals: load of the full database under 150 ms (it happens once, when a
// lens feature is first used); one lookup under 10 µs (the develop session
// runs it whenever a photo opens for lens correction).
#include <benchmark/benchmark.h>

#include "bench/support/bench_goals.h"

#include "profiles/lens_library.h"

namespace {

const std::filesystem::path installed = "/usr/share/lensfun/version_1";

void LensDatabaseLoad(benchmark::State& state) {  // goal: < 150 ms
  for (auto _ : state) {
    zelto::LensLibrary library({installed});
    benchmark::DoNotOptimize(library.database().lenses.size());
  }
}
BENCHMARK(LensDatabaseLoad)->Unit(benchmark::kMillisecond);

void LensLookup(benchmark::State& state) {  // goal: < 10 µs
  zelto::LensLibrary library({installed});
  (void)library.database();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        library.profile("Canon", "Canon EOS 5D Mark IV", "EF50mm f/1.8 STM", 50, 2.8f));
  }
}
BENCHMARK(LensLookup)->Unit(benchmark::kMicrosecond);

}  // namespace

ZELTO_BENCHMARK_MAIN()
