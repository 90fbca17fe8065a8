// bench/archive/archive_bench.cpp: archiving between two local folders,
// with the cache-free SHA-256 read-back, against the open tools timed in
// the same iteration over the same files.
//
// Goals (bench::declareGoals below):
//   BM_ArchiveLarge (64 × 32 MiB)      MBps ≥ 0.6 × `cp -r` + `sync`, ≥ 4 × `rsync -a` + `sync` +
//                                      `sha256sum` of both trees
//   BM_ArchiveSmall (2,000 × 100 KiB)  MBps ≥ 0.5 × `cp -r` + `sync`
//   BM_Plan100k                        plan_ms ≤ 1.5 × `find -printf '%s %T@'` of the same tree
//   BM_OpensslSha256                   the hash limit, for the record
// Throughput is megabytes (10^6 bytes) of file data per second; the
// archive benchmarks also show the report's copy and verify rates, the
// figures recorded as "archive.copy-rate" and "archive.verify-rate".
#include <benchmark/benchmark.h>

#include "bench/support/bench_goals.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

/// Seconds `command` takes, from a clean page cache of dirty pages; `made`
/// (its copy) is removed afterwards. A failed command fails the benchmark.
double timedPeer(benchmark::State& state, const std::string& command, const fs::path& made) {
  ::sync();
  const auto t0 = Clock::now();
  const int status = shell(command);
  const double t = secondsSince(t0);
  if (status != 0) state.SkipWithError(("the peer failed: " + command).c_str());
  fs::remove_all(made);
  ::sync();
  return t;
}

/// `rsync -a` + `sync`, then both trees' `sha256sum` lists compared: the
/// verified copy a user would make with the open tools.
std::string rsyncThenSha256sum(const fs::path& source, const fs::path& dest, const fs::path& lists) {
  auto sums = [](const fs::path& tree, const fs::path& list) {
    return "(cd " + quoted(tree) + " && find . -type f -exec sha256sum {} + | sort -k2) > " + quoted(list);
  };
  return "rsync -a " + quoted(source) + "/ " + quoted(dest) + "/ && sync && " + sums(source, lists / "a.txt") +
         " && " + sums(dest, lists / "b.txt") + " && cmp -s " + quoted(lists / "a.txt") + " " +
         quoted(lists / "b.txt");
}

// The archive of `source` with `parallelism` copies (and as many
// read-backs), beside `cp -r` + `sync` of the same tree in the same
// iteration, and with `rsyncPeer` the rsync + sha256sum peer too.
void archive(benchmark::State& state, Source& source, bool rsyncPeer) {
  TempDir out;
  const std::int64_t p = state.range(0);
  const double megabytes = static_cast<double>(source.bytes) / 1e6;
  double ours = 0, cp = 0, rsync = 0, copyRate = 0, verifyRate = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path peer = out.path() / "peer";
    cp += timedPeer(state, "cp -r " + quoted(source.root) + " " + quoted(peer) + " && sync", peer);
    if (rsyncPeer) rsync += timedPeer(state, rsyncThenSha256sum(source.root, peer, out.path()), peer);
    fs::remove_all(out.path() / "dest");
    ArchivePlan plan = ArchivePlanner::plan(localJob(source.root, out.path() / "dest"));
    ArchiveControl control;
    ::sync();
    state.ResumeTiming();
    const auto t0 = Clock::now();
    ArchiveReport r = ArchiveEngine(std::make_shared<RealArchiveIO>())
                          .run(plan, ArchiveOptions(ArchiveVerification::sizeAndHash, p, 4 << 20), control, nullptr);
    ours += secondsSince(t0);
    if (!r.isClean()) state.SkipWithError("the archive run was not clean");
    copyRate = r.copyBytesPerSecond().value_or(0) / 1e6;
    verifyRate = r.verifyBytesPerSecond().value_or(0) / 1e6;
  }
  const double n = static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() * source.bytes);
  state.counters["MBps"] = n * megabytes / ours;
  state.counters["cp_sync_MBps"] = n * megabytes / cp;
  if (rsyncPeer) state.counters["rsync_sha256_MBps"] = n * megabytes / rsync;
  state.counters["copy_MBps"] = copyRate;
  state.counters["verify_MBps"] = verifyRate;
}

void BM_ArchiveLarge(benchmark::State& state) { archive(state, large(), true); }
void BM_ArchiveSmall(benchmark::State& state) { archive(state, small(), false); }

// Planning a tree of 100,000 files beside `find` listing each one's size
// and modification time, the same facts the plan reads.
void BM_Plan100k(benchmark::State& state) {
  Source& source = many();
  const std::string find = "find " + quoted(source.root) + " -printf '%s %T@\\n' > /dev/null";
  double plan = 0, peer = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    ArchivePlan p = ArchivePlanner::plan(localJob(source.root, "/mnt/nas/dest"));
    plan += secondsSince(t0);
    benchmark::DoNotOptimize(p.entries.data());
    if (p.entries.size() != 100'000) state.SkipWithError("the plan did not list every file");
    t0 = Clock::now();
    if (shell(find) != 0) state.SkipWithError("find failed");
    peer += secondsSince(t0);
  }
  const double n = static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * 100'000);
  state.counters["plan_ms"] = plan / n * 1000;
  state.counters["find_ms"] = peer / n * 1000;
}

// What one core's SHA-256 can do (openssl speed over 4 MiB blocks), in MB/s.
void BM_OpensslSha256(benchmark::State& state) {
  double rate = 0;
  for (auto _ : state) {
    FILE* f = ::popen("openssl speed -evp sha256 -seconds 1 -bytes 4194304 2>/dev/null | tail -1", "r");
    char line[256] = {0};
    if (!f || !std::fgets(line, sizeof line, f)) state.SkipWithError("openssl speed gave nothing");
    if (f) ::pclose(f);
    // "sha256   1234567.89k": thousands of bytes per second.
    const char* k = std::strrchr(line, ' ');
    rate = k ? std::atof(k) / 1000 : 0;
  }
  state.counters["sha256_MBps"] = rate;
}

BENCHMARK(BM_ArchiveLarge)->Arg(2)->Arg(4)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArchiveSmall)->Arg(2)->Arg(4)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Plan100k)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpensslSha256)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

[[maybe_unused]] const bool kGoals = zelto::bench::declareGoals({
    {"BM_ArchiveLarge", "MBps", zelto::bench::atLeastPeer(0.6), "cp_sync_MBps"},
    {"BM_ArchiveLarge", "MBps", zelto::bench::atLeastPeer(4), "rsync_sha256_MBps"},
    {"BM_ArchiveSmall", "MBps", zelto::bench::atLeastPeer(0.5), "cp_sync_MBps"},
    {"BM_ArchiveLarge", "verify_MBps", zelto::bench::noGoal()},
    {"BM_ArchiveSmall", "verify_MBps", zelto::bench::noGoal()},
    {"BM_Plan100k", "plan_ms", zelto::bench::atMostPeer(1.5), "find_ms"},
    {"BM_OpensslSha256", "sha256_MBps", zelto::bench::noGoal()},
});

}  // namespace

ZELTO_BENCHMARK_MAIN()
