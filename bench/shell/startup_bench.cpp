// Start-up benchmarks: the real zelto program, from the moment it is
// started to the first frame of its library window.
//
// Each iteration starts a new process (Qt offscreen, a fresh HOME kept
// across iterations) and times until the program prints "first-frame",
// which it does once the frame is out and the start-up work has begun
// (ZELTO_QUIT_AFTER_FIRST_FRAME). The counter "inside_ms" is the program's
// own figure for the same span, from the kernel's record of the process
// start (10 ms steps).
//
// Goals:
//   BM_ColdStart/empty          an empty data folder: <= 400 ms to the first frame
//   BM_ColdStart/catalog10000   a catalog of 10,000 photos with cached
//                               previews: <= 400 ms to the first frame
//   (the product's budget, "launch.first-frame", is 1000 ms)
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "catalog/catalog_store.h"
#include "files/disk_preview_cache.h"
#include "photo/catalog_locator.h"
#include "platform/imageio/image.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace zelto {
namespace {

constexpr int kPhotos = 10'000;

// A home whose data folder holds a catalog of `photos` photos, each with a
// thumbnail in the disk preview cache.
struct Home {
  explicit Home(int photos) {
    if (photos == 0) return;
    const auto catalog = CatalogLocator::resolveActiveCatalog(CatalogLocator::applicationSupportDirectory());
    std::filesystem::create_directories(catalog);
    const auto folder = home.path() / "photos";
    {
      CatalogStore store(catalog / "catalog.sqlite");
      std::vector<NewImage> batch;
      for (int i = 0; i < photos; ++i) {
        NewImage n;
        n.absolutePath = (folder / ("IMG_" + std::to_string(i) + ".CR2")).string();
        n.contentHash = "h" + std::to_string(i);
        n.captureDate = timeFromSeconds(1.7e9 + i * 2.0);
        n.make = "Canon";
        n.width = 3504;
        n.height = 2336;
        batch.push_back(std::move(n));
        if (batch.size() == 5000) {
          store.insertImages(batch);
          batch.clear();
        }
      }
    }
    DiskPreviewCache disk(DiskPreviewCache::defaultDirectory());
    auto thumb = Image::make(160, 107);
    for (int i = 0; i < photos; ++i) {
      disk.store(*thumb, PreviewKey{ImageID{i + 1}, 0, PreviewTier::thumb}, SourceStamp{1, 1}, false);
    }
  }
  TempHome home;
};

struct Run {
  double wallMs = -1;
  double insideMs = -1;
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
  env.emplace_back("QT_QPA_PLATFORM=offscreen");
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
    if (in) std::fclose(in);
    int status = 0;
    ::waitpid(pid, &status, 0);
  } else {
    ::close(out[0]);
  }
  return run;
}

void BM_ColdStart(benchmark::State& state) {
  Home home(static_cast<int>(state.range(0)));
  startOnce();  // the first start creates the catalog or settles the files
  double inside = 0;
  for (auto _ : state) {
    Run run = startOnce();
    if (run.wallMs < 0) {
      state.SkipWithError("zelto printed no first frame");
      return;
    }
    state.SetIterationTime(run.wallMs / 1000);
    inside += run.insideMs;
  }
  state.counters["inside_ms"] = inside / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ColdStart)
    ->ArgName("photos")
    ->Arg(0)
    ->Arg(kPhotos)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace
}  // namespace zelto

BENCHMARK_MAIN();
