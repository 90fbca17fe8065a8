// Sidebar benchmarks over a catalog of 2,000 folders and 500 collections
// (100 sets of four collections each, and 100 smart collections).
//
// Goals (GUI-thread time each):
//   BM_SidebarBuild       building every row from the library's lists: <= 10 ms.
//   BM_SidebarLiveUpdate  a collection written to the catalog, to the rows
//                         that show it (the catalog's re-read runs on the
//                         worker pool; counter "gui_ms" is the GUI thread's
//                         share, the longest single event-loop pass
//                         "stall_ms"): <= 10 ms.
//   BM_RuleEditorChange   one editor change (a condition's value) to its
//                         converted rules and the new photo count; counter
//                         "gui_ms" is the GUI thread's share (the change and
//                         the conversion), the count runs on the worker pool:
//                         <= 10 ms.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>

#include "app/sidebar/sidebar_model.h"
#include "app/sidebar/smart_rules_editor.h"
#include "bench/library/library_bench_support.h"
#include "platform/dispatch/worker_pool.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

using namespace bench_support;

constexpr int kFolders = 2000;
constexpr int kPhotos = 10'000;

struct World {
  TempHome home;
  MosaicCache mosaics{64'000'000, [](const std::filesystem::path&) { return RawMosaic{}; }};
  std::unique_ptr<LibraryModel> library;
  std::unique_ptr<SidebarModel> sidebar;

  World() {
    {
      CatalogStore store(home.path() / "data" / "catalog.sqlite");
      insertGenerated(store, kPhotos, [&](int i) {
        NewImage n;
        n.absolutePath = (home.path() / "photos" / ("f" + std::to_string(i % kFolders)) /
                          ("IMG_" + std::to_string(i) + ".dng")).string();
        n.contentHash = "h" + std::to_string(i);
        n.captureDate = timeFromSeconds(1.7e9 + i * 2.0);
        n.make = i % 3 ? "Alpha" : "Beta";
        n.rating = i % 6;
        return n;
      });
      for (int s = 0; s < 100; ++s) {
        CollectionID set = store.createCollectionSet("Set " + std::to_string(s), std::nullopt);
        for (int c = 0; c < 4; ++c) {
          CollectionID id = store.createCollection("Collection " + std::to_string(s * 4 + c), set);
          store.addToCollection({ImageID{s * 4 + c + 1}}, id);
        }
        store.createSmartCollection("Smart " + std::to_string(s),
                                    SmartRuleGroup{SmartRuleGroup::Match::all,
                                                   {SmartCondition::rating(Comparison::atLeast, s % 6)}, {}});
      }
    }
    library = openLibrary(home.path(), mosaics, kPhotos);
    waitUntil([&] { return library->folders().size() == kFolders && library->collectionTree().size() == 200; });
    sidebar = std::make_unique<SidebarModel>(*library);
  }
};

World& world() {
  static World w;
  return w;
}

void BM_SidebarBuild(benchmark::State& state) {
  World& w = world();
  SidebarViewState view;
  const SidebarInputs in{&w.library->folders(),          &w.library->folderAliases(),
                         &w.library->keywordTree(),      &w.library->collectionTree(),
                         &w.library->archiveLocations(), &w.library->collectionArchives(),
                         &w.library->disconnectedVolumes(), &w.library->lostArchiveFolders()};
  std::size_t rows = 0;
  for (auto _ : state) rows = buildSidebarRows(in, view).size();
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_SidebarBuild)->Unit(benchmark::kMillisecond);

void BM_SidebarLiveUpdate(benchmark::State& state) {
  World& w = world();
  int n = 0;
  double gui = 0, stall = 0;
  for (auto _ : state) {
    const std::size_t before = w.sidebar->rows().size();
    w.library->store()->createCollection("Live " + std::to_string(n++));
    QElapsedTimer t;
    t.start();
    double busy = 0;
    while (w.sidebar->rows().size() == before && t.elapsed() < 20000) {
      QElapsedTimer pass;
      pass.start();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      const double ms = pass.nsecsElapsed() / 1e6;
      busy += ms;
      stall = std::max(stall, ms);
      QThread::usleep(200);
    }
    gui += busy;
  }
  state.counters["gui_ms"] = gui / static_cast<double>(state.iterations());
  state.counters["stall_ms"] = stall;
}
BENCHMARK(BM_SidebarLiveUpdate)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_RuleEditorChange(benchmark::State& state) {
  World& w = world();
  SmartRulesEditor& editor = w.sidebar->editor();
  w.sidebar->beginAdd("smartRules");
  editor.addCondition(editor.rootID());
  const QString id = editor.tree()["conditions"].toList()[0].toMap()["id"].toString();
  int rating = 0;
  double gui = 0;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    editor.setValue(id, "intValue", rating++ % 6);
    const SmartRuleGroup rules = editor.root().ruleGroup();
    gui += t.nsecsElapsed() / 1e6;
    std::atomic<bool> done = false;
    std::int64_t count = 0;
    WorkerPool::shared().submit(
        [&, store = w.library->store(), rules] {
          ImageQuery q;
          q.smartRules = rules.toJSON();
          count = store->count(q);
          done = true;
        },
        Priority::userInitiated);
    waitUntil([&] { return done.load(); });
    benchmark::DoNotOptimize(count);
  }
  state.counters["gui_ms"] = gui / static_cast<double>(state.iterations());
  editor.cancel();
}
BENCHMARK(BM_RuleEditorChange)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelto

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
