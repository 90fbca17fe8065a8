// bench/archive/archive_bench.cpp: archiving between two local folders,
// with the cache-free SHA-256 read-back, against the open tools.
//
// Goals:
//   BM_ArchiveLarge (64 × 32 MiB)   ≥ 0.6 × BM_CpThenSync/large, ≥ 4 × BM_RsyncThenSha256sum/large
//   BM_ArchiveSmall (2,000 × 100 KiB) ≥ 0.5 × BM_CpThenSync/small
//   BM_Plan100k                     ≤ 1.5 × BM_FindPrintf
//   BM_OpensslSha256                the hash limit, for reference
// Throughput is bytes of file data per second ("bytes_per_second"); the
// archive benchmarks also show the report's copy and verify rates, the
// figures recorded as "archive.copy-rate" and "archive.verify-rate".
#include <benchmark/benchmark.h>

#include "bench/support/bench_goals.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "archive/archive_engine.h"
#include "archive/archive_planner.h"
#include "archive/testing/archive_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zelto;
namespace fs = std::filesystem;

struct Source {
  TempDir dir;
  fs::path root = dir.path() / "src";
  std::int64_t bytes = 0;
  Source(int files, std::int64_t size) {
    for (int i = 0; i < files; ++i) {
      writeSizedFile(root / ("d" + std::to_string(i % 20)) / ("f" + std::to_string(i)), size,
                     static_cast<std::uint32_t>(i));
      bytes += size;
    }
  }
};

Source& large() {
  static Source s(64, 32 << 20);
  return s;
}
Source& small() {
  static Source s(2000, 100 << 10);
  return s;
}
Source& many() {
  static Source s(100'000, 0);
  return s;
}

int shell(const std::string& command) { return std::system(command.c_str()); }

void archive(benchmark::State& state, Source& source) {
  TempDir out;
  const std::int64_t p = state.range(0);
  double copyRate = 0, verifyRate = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out.path() / "dest");
    ArchivePlan plan = ArchivePlanner::plan(localJob(source.root, out.path() / "dest"));
    ArchiveControl control;
    state.ResumeTiming();
    ArchiveReport r = ArchiveEngine(std::make_shared<RealArchiveIO>())
                          .run(plan, ArchiveOptions(ArchiveVerification::sizeAndHash, p, 4 << 20), control, nullptr);
    if (!r.isClean()) state.SkipWithError("the archive run was not clean");
    copyRate = r.copyBytesPerSecond().value_or(0) / 1e6;
    verifyRate = r.verifyBytesPerSecond().value_or(0) / 1e6;
  }
  state.SetBytesProcessed(state.iterations() * source.bytes);
  state.counters["copy_MBps"] = copyRate;
  state.counters["verify_MBps"] = verifyRate;
}

void BM_ArchiveLarge(benchmark::State& state) { archive(state, large()); }
void BM_ArchiveSmall(benchmark::State& state) { archive(state, small()); }

Source& sourceOf(benchmark::State& state) { return state.range(0) == 0 ? large() : small(); }

void BM_CpThenSync(benchmark::State& state) {
  Source& source = sourceOf(state);
  TempDir out;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out.path() / "dest");
    state.ResumeTiming();
    shell("cp -r '" + source.root.string() + "' '" + (out.path() / "dest").string() + "' && sync");
  }
  state.SetBytesProcessed(state.iterations() * source.bytes);
}

void BM_RsyncThenSha256sum(benchmark::State& state) {
  Source& source = sourceOf(state);
  TempDir out;
  std::string dest = (out.path() / "dest").string();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dest);
    state.ResumeTiming();
    shell("rsync -a '" + source.root.string() + "/' '" + dest + "/' && sync && (cd '" + source.root.string() +
          "' && find . -type f -exec sha256sum {} + | sort -k2) > '" + out.path().string() +
          "/a.txt' && (cd '" + dest + "' && find . -type f -exec sha256sum {} + | sort -k2) > '" +
          out.path().string() + "/b.txt' && cmp -s '" + out.path().string() + "/a.txt' '" + out.path().string() +
          "/b.txt'");
  }
  state.SetBytesProcessed(state.iterations() * source.bytes);
}

void BM_Plan100k(benchmark::State& state) {
  Source& source = many();
  for (auto _ : state) {
    ArchivePlan plan = ArchivePlanner::plan(localJob(source.root, "/mnt/nas/dest"));
    benchmark::DoNotOptimize(plan.entries.data());
  }
  state.SetItemsProcessed(state.iterations() * 100'000);
}

void BM_FindPrintf(benchmark::State& state) {
  Source& source = many();
  for (auto _ : state) shell("find '" + source.root.string() + "' -printf '%s %T@\\n' > /dev/null");
  state.SetItemsProcessed(state.iterations() * 100'000);
}

void BM_OpensslSha256(benchmark::State& state) {
  for (auto _ : state) shell("openssl speed -evp sha256 -seconds 1 -bytes 4194304 2>/dev/null | tail -1");
}

BENCHMARK(BM_ArchiveLarge)->Arg(2)->Arg(4)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArchiveSmall)->Arg(2)->Arg(4)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CpThenSync)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RsyncThenSha256sum)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Plan100k)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindPrintf)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpensslSha256)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

ZELTO_BENCHMARK_MAIN()
