// Library model benchmarks over a catalog of 100,000 photos.
//
// Goals:
//   BM_FirstScreen       applyIDs of 100,000 ids plus the first screen of
//                        60 cells: <= 8 ms of GUI-thread time.
//   BM_Rate1000          rating 1,000 selected photos end to end (catalog
//                        and sidecars): <= 100 ms.
//   BM_SearchKeystroke   a search keystroke to the new list (includes the
//                        0.2 s typing pause by design).
//   BM_ReloadStall       the longest GUI-thread stretch while 100,000 ids
//                        are reloaded: <= 16 ms (counter "stall_ms").
//   BM_PrefetchStall     the longest GUI-thread stretch while the previews
//                        of 10,000 rows around the cursor are warmed (their
//                        summaries cached, their requests sent, each row's
//                        volume looked at): <= 16 ms (counter "stall_ms").
#include <benchmark/benchmark.h>

#include "bench/support/bench_goals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "app/library/library_model.h"
#include "app/library/mosaic_cache.h"
#include "catalog/catalog_store.h"
#include "files/xmp_sidecar.h"
#include "bench/library/library_bench_support.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

using namespace bench_support;

constexpr int kPhotos = 100'000;
constexpr int kRated = 1000;

struct World {
  TempHome home;
  std::filesystem::path photos = home.path() / "photos";
  MosaicCache mosaics{320'000'000, [](const std::filesystem::path&) { return RawMosaic{}; }};
  std::unique_ptr<LibraryModel> model;

  std::filesystem::path photo(int i) const { return photos / ("IMG_" + std::to_string(i) + ".dng"); }

  World() {
    {
      CatalogStore store(home.path() / "data" / "catalog.sqlite");
      insertGenerated(store, kPhotos, [&](int i) {
        NewImage n;
        n.absolutePath = photo(i).string();
        if (i < kRated) writeTestFile(n.absolutePath, "raw");
        n.contentHash = "h" + std::to_string(i);
        n.captureDate = timeFromSeconds(1.7e9 + i * 2.0);
        n.make = i % 3 ? "Alpha" : "Beta";
        n.width = 600;
        n.height = 400;
        return n;
      });
    }
    model = openLibrary(home.path(), mosaics, kPhotos);
    waitUntil([&] { return model->missingCount() > 0; });  // the start-up check has run
  }
};

World& world() {
  static World* w = new World;
  return *w;
}

void BM_FirstScreen(benchmark::State& state) {
  LibraryModel& m = *world().model;
  std::vector<ImageID> ids = m.ids();
  std::int64_t offset = 0;
  for (auto _ : state) {
    std::vector<ImageID> copy = ids;
    std::swap(copy[0], copy[1]);  // a new list each time
    std::swap(ids, copy);
    QElapsedTimer t;
    t.start();
    m.applyIDs(ids);
    for (int i = 0; i < 60; ++i) benchmark::DoNotOptimize(m.cell(ids[static_cast<std::size_t>((offset + i) % kPhotos)]));
    state.SetIterationTime(t.nsecsElapsed() / 1e9);
    offset += 60;
    state.PauseTiming();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_Rate1000(benchmark::State& state) {
  World& w = world();
  LibraryModel& m = *w.model;
  std::unordered_set<ImageID> selection;
  for (int i = 1; i <= kRated; ++i) selection.insert(ImageID{i});
  m.setSelection(selection);
  const auto targets = m.targetIDs();
  const auto last = w.photo(static_cast<int>(targets.back().rawValue - 1));
  int rating = 1;
  for (auto _ : state) {
    rating = rating % 5 + 1;
    m.setRating(rating);
    waitUntil([&] {
      auto v = XMPSidecar::read(last);
      return v && v->rating == rating;
    });
  }
}
BENCHMARK(BM_Rate1000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_SearchKeystroke(benchmark::State& state) {
  LibraryModel& m = *world().model;
  int k = 0;
  for (auto _ : state) {
    const auto revision = m.idsRevision();
    m.setSearchText(++k % 2 ? "Beta" : "Alpha");
    waitUntil([&] { return m.idsRevision() > revision; });
  }
  m.setSearchText("");
  waitUntil([&] { return m.ids().size() == kPhotos; });
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ReloadStall(benchmark::State& state) {
  LibraryModel& m = *world().model;
  double worst = 0;
  for (auto _ : state) {
    const auto revision = m.idsRevision();
    m.setAscending(!m.ascending());
    worst = std::max(worst, waitUntil([&] { return m.idsRevision() > revision; }));
  }
  state.counters["stall_ms"] = worst;
}
BENCHMARK(BM_ReloadStall)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_PrefetchStall(benchmark::State& state) {
  LibraryModel& m = *world().model;
  constexpr std::int64_t kDistance = 5000;  // 10,000 rows, as far to each side
  const std::vector<ImageID> ids = m.ids();
  double worst = 0;
  std::size_t at = 2 * kDistance;
  for (auto _ : state) {
    m.select(ids[at], false, false);
    m.prefetchNeighbours(kDistance);
    const ImageID first = ids[at - kDistance], last = ids[at + kDistance];
    worst = std::max(worst, waitUntil([&] { return m.isCached(first) && m.isCached(last); }));
    at += 2 * kDistance + 1;  // rows not cached yet
  }
  state.counters["stall_ms"] = worst;
}
BENCHMARK(BM_PrefetchStall)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

[[maybe_unused]] const bool kGoals = bench::declareGoals({
    {"BM_PrefetchStall", "stall_ms", bench::atMost(16)},
});

}  // namespace
}  // namespace zelto

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int status = zelto::bench::runBenchmarks(argc, argv);
  return status;
}
