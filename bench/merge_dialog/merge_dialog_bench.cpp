// The merge dialog over a catalog of 20,000 photos whose files are small
// CFA DNGs, 2,001 of them in 667 three-shot brackets one second apart; the
// others more than 40 s apart. Each benchmark reports its figures as
// counters beside the goal.
//
// Goals:
//   BM_BracketScan20000   the scan of the 20,000 shown photos, from
//                         `findBrackets` to its result on the GUI thread,
//                         <= 0.2 x raw-identify over the same 2,001 bracket
//                         files in the same run (scan_to_peer <= 0.2);
//                         <= 200 ms of catalog time for the 20,000 ids
//                         (catalog_ms, the store's timed reads); no
//                         GUI-thread stall above 16 ms (gui_stall_ms).
//   BM_BeginToSheet16     `begin` for 16 selected photos to the first frame
//                         of the window showing the sheet <= 150 ms.
#include <benchmark/benchmark.h>

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <cstdlib>
#include <fstream>

#include "app/merge/merge_model.h"
#include "bench/library/library_bench_support.h"
#include "catalog/catalog_store.h"
#include "merge/testing/bracket_dng.h"
#include "perf/perf_recorder.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using namespace bench_support;

constexpr int kPhotos = 20'000;
constexpr int kRuns = 667;
constexpr int kShots = 3;
constexpr double kShutters[kShots] = {1.0 / 250, 1.0 / 60, 1.0 / 15};

double seconds(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e9; }

struct World {
  TempHome home;
  fs::path photos = home.path() / "photos";
  MosaicCache mosaics{320'000'000, [](const fs::path&) { return RawMosaic{}; }};
  std::unique_ptr<LibraryModel> library;
  std::vector<fs::path> bracketFiles;

  World() {
    // One file per bracket shot; the single photos share one file's bytes
    // through hard links, so the folder stays small.
    fs::create_directories(photos);
    const fs::path single = photos / "single.dng";
    writeTestFile(single, testing::bracketDng({1.0 / 125, "2024:05:01 09:00:00"}));
    CatalogStore store(home.path() / "data" / "catalog.sqlite");
    insertGenerated(store, kPhotos, [&](int i) {
      const bool inBracket = i < kRuns * kShots;
      // Brackets start a minute apart; the singles follow, a minute apart.
      const double at = inBracket ? (i / kShots) * 60.0 + i % kShots : kRuns * 60.0 + (i - kRuns * kShots) * 60.0;
      const fs::path file = photos / ("IMG_" + std::to_string(i) + ".dng");
      if (inBracket) {
        writeTestFile(file, testing::bracketDng({kShutters[i % kShots], ""}));
        bracketFiles.push_back(file);
      } else {
        fs::create_hard_link(single, file);
      }
      NewImage n;
      n.absolutePath = file.string();
      n.contentHash = "h" + std::to_string(i);
      n.captureDate = timeFromSeconds(1.7e9 + at);
      n.make = "Zelto";
      n.width = 64;
      n.height = 48;
      return n;
    });
    library = openLibrary(home.path(), mosaics, kPhotos);
  }
};

World& world() {
  static World* w = new World;
  return *w;
}

// Milliseconds of the store's timed "summaries" reads and of the RAW
// metadata reads (summed over threads) since the last call.
struct Spent {
  double catalog = 0, metadata = 0;
};
Spent spent() {
  Spent out;
  for (const auto& m : PerfRecorder::shared().snapshot(true).metrics) {
    const double total = m.mean * static_cast<double>(m.count);
    if (m.name == "catalog.query" && m.tag == "summaries") out.catalog += total;
    if (m.name == "raw.metadata") out.metadata += total;
  }
  return out;
}

double rawIdentifySeconds(const std::vector<fs::path>& files) {
  const fs::path list = world().home.path() / "bracket-files";
  {
    std::ofstream out(list);
    for (const auto& f : files) out << f.string() << '\0';
  }
  QElapsedTimer t;
  t.start();
  const std::string command = "xargs -0 raw-identify < '" + list.string() + "' > /dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return -1;
  return seconds(t);
}

void BM_BracketScan20000(benchmark::State& state) {
  World& w = world();
  MergeModel merge;
  auto scan = [&] {
    merge.findBrackets(w.library.get());
    return waitUntil([&] { return !merge.isScanning(); });
  };
  scan();  // warms the page cache and the decoder
  double scanSeconds = 0, peerSeconds = 0, stall = 0, catalog = 0, metadata = 0;
  for (auto _ : state) {
    spent();
    QElapsedTimer t;
    t.start();
    stall = std::max(stall, scan());
    const double s = seconds(t);
    const Spent used = spent();
    catalog = std::max(catalog, used.catalog);
    metadata = std::max(metadata, used.metadata);
    state.SetIterationTime(s);
    scanSeconds += s;
    peerSeconds += rawIdentifySeconds(w.bracketFiles);
    if (merge.suggestions().size() != static_cast<std::size_t>(kRuns)) state.SkipWithError("not every bracket was found");
  }
  state.counters["brackets"] = static_cast<double>(merge.suggestions().size());
  state.counters["scan_ms"] = scanSeconds * 1e3 / static_cast<double>(state.iterations());
  state.counters["peer_ms"] = peerSeconds * 1e3 / static_cast<double>(state.iterations());
  state.counters["scan_to_peer"] = scanSeconds / peerSeconds;
  state.counters["catalog_ms"] = catalog;
  state.counters["metadata_thread_ms"] = metadata;
  state.counters["gui_stall_ms"] = stall;
}
BENCHMARK(BM_BracketScan20000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BeginToSheet16(benchmark::State& state) {
  World& w = world();
  MergeModel merge;
  QQmlApplicationEngine engine;
  engine.rootContext()->setContextProperty("mergeModel", &merge);
  engine.rootContext()->setContextProperty("library", w.library.get());
  engine.loadData(R"(import QtQuick
import QtQuick.Controls
ApplicationWindow { width: 560; height: 900; visible: true
  Loader { source: "qrc:/zelto/merge/qml/MergeSheet.qml" } })");
  auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
  if (!window) return state.SkipWithError("the sheet's window did not load");
  int frames = 0;
  QObject::connect(window, &QQuickWindow::afterRendering, [&] { ++frames; });
  waitUntil([&] { return frames > 0; });
  std::unordered_set<ImageID> sixteen;
  const auto& ids = w.library->ids();
  for (std::size_t i = 0; i < 16; ++i) sixteen.insert(ids[i]);
  double worst = 0;
  for (auto _ : state) {
    merge.setIsPresented(false);
    waitUntil([&] { return frames > 0; }, 200);
    w.library->setSelection(sixteen);
    QElapsedTimer t;
    t.start();
    merge.begin(MergeKind::hdr, *w.library);
    waitUntil([&] { return merge.isPresented(); });
    frames = 0;
    window->requestUpdate();
    waitUntil([&] { return frames > 0; });
    const double s = seconds(t);
    state.SetIterationTime(s);
    worst = std::max(worst, s * 1e3);
    if (merge.sources().size() != 16) state.SkipWithError("the sheet did not hold 16 photos");
  }
  state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_BeginToSheet16)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelto

int main(int argc, char** argv) { return zelto::bench_support::runQuickBenchmarks(argc, argv); }
