// Start-up benchmarks: the real zelto program, from the moment it is
// started to the first frame of its library window, and from then until
// the process has ended.
//
// Each iteration starts a new process (on the display the benchmark has,
// else offscreen; a fresh HOME kept across iterations) and times until the
// program prints "first-frame", which it does once the frame is out and
// the start-up work has begun (ZELTO_QUIT_AFTER_FIRST_FRAME); the program
// then quits, and "quit_ms" is the time from that line to the process's
// end. "inside_ms" is the program's own figure for the first frame, from
// the kernel's record of the process start (10 ms steps).
//
// The argument is the catalog's size: 0 (an empty data folder), 10,000,
// 100,000 or 1,000,000 photos (filled by bulk SQL), the first 2000 of them
// links to a copy of the sample camera file with thumbnails made from its
// embedded preview in the disk preview cache.
//
// Goals (the product's budget "launch.first-frame" is 1000 ms):
//   BM_ColdStart/photos:N     first frame <= 1000 ms at every size; quit
//                             <= 1000 ms at every size
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/bench_fixtures.h"
#include "bench/support/bench_goals.h"
#include "catalog/catalog_store.h"
#include "files/disk_preview_cache.h"
#include "photo/catalog_locator.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace zelto {
namespace {

constexpr std::int64_t kWithFiles = 2000;

// A home whose data folder holds a catalog of `photos` photos.
struct Home {
  explicit Home(std::int64_t photos) {
    if (photos == 0) return;
    const auto catalog = CatalogLocator::resolveActiveCatalog(CatalogLocator::applicationSupportDirectory());
    std::filesystem::create_directories(catalog);
    const auto folder = home.path() / "photos";
    {
      CatalogStore store(catalog / "catalog.sqlite");
      bench::fillCatalog(store, {.count = photos, .folder = folder, .secondsApart = 2});
    }
    const std::int64_t withFiles = std::min(photos, kWithFiles);
    const auto raws = bench::linkSampleRaws(folder, 0, withFiles);
    bench::SamplePreviews().copyInto(DiskPreviewCache::defaultDirectory(), PreviewTier::thumb, 1, withFiles,
                                     raws.stamp);
  }
  TempHome home;
};

struct Run {
  double wallMs = -1;
  double insideMs = -1;
  double quitMs = -1;
};

Run startOnce() {
  int out[2];
  if (::pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  if (!std::getenv("DISPLAY")) env.emplace_back("QT_QPA_PLATFORM=offscreen");
  env.emplace_back("ZELTO_QUIT_AFTER_FIRST_FRAME=1");
  env.emplace_back("ZELTO_SMOKE=1");
  std::vector<char*> envp;
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  char program[] = ZELTO_BINARY;
  char* argv[] = {program, nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  Run run;
  if (spawned == 0) {
    FILE* in = ::fdopen(out[0], "r");
    char line[128];
    while (in && std::fgets(line, sizeof line, in)) {
      double ms = 0;
      if (std::sscanf(line, "first-frame %lf", &ms) == 1) {
        run.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        run.insideMs = ms;
        break;
      }
    }
    const auto quitAsked = std::chrono::steady_clock::now();
    if (in) std::fclose(in);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (run.wallMs >= 0) {
      run.quitMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - quitAsked).count();
    }
  } else {
    ::close(out[0]);
  }
  return run;
}

void BM_ColdStart(benchmark::State& state) {
  Home home(state.range(0));
  startOnce();  // the first start creates the catalog or settles the files
  std::vector<double> inside, quit;
  for (auto _ : state) {
    Run run = startOnce();
    if (run.wallMs < 0) return state.SkipWithError("zelto printed no first frame");
    state.SetIterationTime(run.wallMs / 1000);
    inside.push_back(run.insideMs);
    quit.push_back(run.quitMs);
  }
  std::sort(inside.begin(), inside.end());
  std::sort(quit.begin(), quit.end());
  state.counters["inside_ms"] = inside[inside.size() / 2];
  state.counters["quit_ms"] = quit[quit.size() / 2];
  state.counters["quit_max_ms"] = quit.back();
}
BENCHMARK(BM_ColdStart)
    ->ArgName("photos")
    ->Arg(0)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

using bench::atMost;
[[maybe_unused]] const bool kGoals = bench::declareGoals({
    {"BM_ColdStart", "time", atMost(1000)},
    {"BM_ColdStart", "quit_ms", atMost(1000)},
    {"BM_ColdStart", "inside_ms", bench::noGoal()},
});

}  // namespace
}  // namespace zelto

int main(int argc, char** argv) { return zelto::bench::runBenchmarks(argc, argv); }
