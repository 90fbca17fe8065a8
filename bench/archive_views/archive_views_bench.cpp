// bench/archive_views/archive_views_bench.cpp: the archive sheet on the
// results of a large run, one of its groups opened, and the sheet during a
// run, with the real QML and models over a temporary catalog and a local
// folder standing for the NAS (offscreen, software Qt Quick).
//
// The world archives one event folder of 10,000 small files once (every
// file lands in the group "Copied to the NAS, still on this computer"),
// then each benchmark measures from the user's action to the first frame
// drawn after it.
//
// Goals:
//   BM_ResultsShown   the sheet made and drawn on those finished results:
//                     <= 50 ms.
//   BM_OpenGroup      the 10,000-file group opened and drawn: <= 1.5 x
//                     BM_BareListView, the peer, measured in the same run: a
//                     bare QML ListView of the same 10,000 names, the size of
//                     the sheet's results, given its model and drawn.
//   BM_ProgressValue  a real run with the sheet open on its progress, about
//                     10 progress values a second: <= 2 ms of GUI-thread CPU
//                     time per progress value (counter cpu_ms_per_value; the
//                     time between the first and the last value, over their
//                     number, so it holds bindings, layout and drawing).
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <numeric>

#include "app/archive/archive_model.h"
#include "app/archive/archive_sheet_model.h"
#include "app/archive/archive_status_model.h"
#include "app/library/library_model_test_support.h"
#include "archive/testing/archive_fixtures.h"
#include "library_bench_support.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using testing_support::settle;
using testing_support::waitUntil;

constexpr int kFiles = 10'000;

using bench_support::threadCpuMs;

double elapsedMs(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

/// The first shown item named `name` below `parent`.
QQuickItem* findShownItem(QQuickItem* parent, const QString& name) {
  for (QQuickItem* child : parent->childItems()) {
    if (child->objectName() == name && child->isVisible()) return child;
    if (QQuickItem* found = findShownItem(child, name)) return found;
  }
  return nullptr;
}

struct World {
  testing_support::LibraryFixture lib{1};
  std::shared_ptr<JsonFileDefaults> defaults = std::make_shared<JsonFileDefaults>(lib.home.path() / "defaults.json");
  std::unique_ptr<ArchiveModel> archive = std::make_unique<ArchiveModel>(defaults);
  std::unique_ptr<ArchiveSheetModel> sheet;
  std::unique_ptr<ArchiveStatusModel> status;
  QQmlApplicationEngine engine;
  QQuickWindow* window = nullptr;
  QObject* sheetSlot = nullptr;
  QQuickItem* peer = nullptr;  // hidden between its benchmarks
  QStringList names;
  std::string error;

  World() {
    archive->attach(lib.model.get());
    sheet = std::make_unique<ArchiveSheetModel>(*archive);
    status = std::make_unique<ArchiveStatusModel>(*archive, *lib.model);
    ArchiveSettings s = archive->settings();
    s.enabled = true;
    s.rootPath = (lib.home.path() / "nas" / "Photos").string();
    s.parallelism = 1;
    fs::create_directories(s.rootPath);
    archive->setSettings(s);
    QQmlContext* c = engine.rootContext();
    c->setContextProperty("archiveModel", archive.get());
    c->setContextProperty("archiveSheet", sheet.get());
    c->setContextProperty("archiveStatus", status.get());
    c->setContextProperty("library", lib.model.get());
    engine.loadData(R"(import QtQuick
import QtQuick.Controls
ApplicationWindow { width: 760; height: 680; visible: true
  ListView { objectName: "peer"; x: 110; y: 120; width: 540; height: 440; clip: true
             delegate: Label { required property string modelData; text: modelData } }
  Loader { objectName: "sheetSlot"; active: false; source: "qrc:/zelto/archive/qml/ArchiveSheet.qml" } })");
    window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (!window) {
      error = "the window did not load";
      return;
    }
    sheetSlot = window->findChild<QObject*>("sheetSlot");
    peer = findShownItem(window->contentItem(), "peer");
    peer->setVisible(false);

    const fs::path folder = lib.home.path() / "Pictures" / "2026-10-10 - japan - import";
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "IMG_" + std::to_string(i + 1) + ".CR3";
      writeSizedFile(folder / name, 16, static_cast<std::uint32_t>(i + 1));
    }
    if (!archiveFolder(folder, 600'000)) return;
    const auto& groups = archive->summary()->items.at(0).groups;
    if (groups.size() != 1 || groups[0].files.size() != kFiles) {
      error = "the run did not archive every file into one group";
      return;
    }
    for (const ArchiveDetailFile& f : groups[0].files) names.append(QString::fromStdString(f.name));
  }

  /// Archives `folder` keeping the originals; false (with `error`) unless it finished clean.
  bool archiveFolder(const fs::path& folder, int ms) {
    archive->beginArchive(QStringList{QString::fromStdString(folder.string())}, false);
    if (!waitUntil([&] { return archive->stageName() == "ready"; }, ms)) {
      error = "planning did not finish";
      return false;
    }
    archive->setLocalChoice(ArchiveLocalChoice::keep);
    archive->requestStart();
    if (!waitUntil([&] { return archive->stageName() == "finished"; }, ms) || !archive->summary()->isClean) {
      error = "the run did not finish clean";
      return false;
    }
    return true;
  }

  void frame() { benchmark::DoNotOptimize(window->grabWindow()); }

  /// Draws frames until `list` shows its first row (a layout can take a
  /// second polish to give it its height); how many.
  int framesUntilRowShown(QQuickItem* list) {
    for (int n = 1;; ++n) {
      frame();
      QQuickItem* row = nullptr;
      QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, 0));
      if ((row && row->isVisible() && list->height() > 0) || n == 10) return n;
    }
  }

  /// The sheet's view of the first result group.
  QQuickItem* group() {
    QQuickItem* root = window->contentItem();
    while (root->parentItem()) root = root->parentItem();  // the sheet lies in the window's overlay
    QQuickItem* header = findShownItem(root, "groupHeader");
    return header ? header->parentItem() : nullptr;
  }
};

World& world() {
  static World* w = new World;
  return *w;
}

bool ready(benchmark::State& state, World& w) {
  if (!w.error.empty()) state.SkipWithError(w.error.c_str());
  return w.error.empty();
}

/// Loads or unloads the sheet; an unloaded sheet is gone at once (the
/// benchmark runs no event loop that would delete it later).
void loadSheet(World& w, bool loaded) {
  w.sheetSlot->setProperty("active", loaded);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  settle(50);
}

void showSheet(World& w, bool shown) {
  w.archive->setPresented(shown);
  loadSheet(w, shown);
}

void BM_ResultsShown(benchmark::State& state) {
  World& w = world();
  if (!ready(state, w)) return;
  w.archive->setPresented(true);
  for (auto _ : state) {
    loadSheet(w, false);
    QElapsedTimer t;
    t.start();
    w.sheetSlot->setProperty("active", true);
    w.frame();
    state.SetIterationTime(elapsedMs(t) / 1e3);
  }
  QObject* popup = w.window->findChild<QObject*>("archiveSheet");
  QQuickItem* g = w.group();
  if (!popup || !popup->property("opened").toBool() || !g || !g->isVisible() || g->property("open").toBool()) {
    state.SkipWithError("the sheet does not show the results with a closed group");
  }
  if (const char* out = std::getenv("ZELTO_BENCH_IMAGES")) w.window->grabWindow().save(QString(out) + "/results.png");
}
BENCHMARK(BM_ResultsShown)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

void BM_OpenGroup(benchmark::State& state) {
  World& w = world();
  if (!ready(state, w)) return;
  showSheet(w, true);
  QQuickItem* g = w.group();
  QQuickItem* list = nullptr;
  for (QQuickItem* c : g ? g->childItems() : QList<QQuickItem*>()) {
    if (c->objectName() == "groupFiles") list = c;
  }
  if (!list) {
    state.SkipWithError("no group in the results");
    return;
  }
  w.frame();
  std::vector<double> cpu, frames, idle, model;
  for (auto _ : state) {
    {
      QElapsedTimer t;
      t.start();
      w.frame();
      idle.push_back(elapsedMs(t));
      t.restart();
      std::unique_ptr<QObject> files(w.sheet->groupFiles(0, 0));
      model.push_back(elapsedMs(t));
    }
    QElapsedTimer t;
    t.start();
    const double c0 = threadCpuMs();
    g->setProperty("open", true);
    frames.push_back(w.framesUntilRowShown(list));
    state.SetIterationTime(elapsedMs(t) / 1e3);
    cpu.push_back(threadCpuMs() - c0);
    if (const char* out = std::getenv("ZELTO_BENCH_IMAGES"); out && cpu.size() == 1) {
      w.window->grabWindow().save(QString(out) + "/group.png");
    }
    g->setProperty("open", false);
    w.frame();
    settle(20);
  }
  state.counters["cpu_ms"] = std::accumulate(cpu.begin(), cpu.end(), 0.0) / static_cast<double>(cpu.size());
  state.counters["frames"] = std::accumulate(frames.begin(), frames.end(), 0.0) / static_cast<double>(frames.size());
  state.counters["idle_ms"] = std::accumulate(idle.begin(), idle.end(), 0.0) / static_cast<double>(idle.size());
  state.counters["model_ms"] = std::accumulate(model.begin(), model.end(), 0.0) / static_cast<double>(model.size());
  showSheet(w, false);
}
BENCHMARK(BM_OpenGroup)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

void BM_BareListView(benchmark::State& state) {
  World& w = world();
  if (!ready(state, w)) return;
  w.peer->setVisible(true);
  w.frame();
  std::vector<double> cpu, frames, idle;
  for (auto _ : state) {
    {
      QElapsedTimer t;
      t.start();
      w.frame();
      idle.push_back(elapsedMs(t));
    }
    QElapsedTimer t;
    t.start();
    const double c0 = threadCpuMs();
    w.peer->setProperty("model", w.names);
    frames.push_back(w.framesUntilRowShown(w.peer));
    state.SetIterationTime(elapsedMs(t) / 1e3);
    cpu.push_back(threadCpuMs() - c0);
    w.peer->setProperty("model", QVariant());
    w.frame();
    settle(20);
  }
  state.counters["cpu_ms"] = std::accumulate(cpu.begin(), cpu.end(), 0.0) / static_cast<double>(cpu.size());
  state.counters["frames"] = std::accumulate(frames.begin(), frames.end(), 0.0) / static_cast<double>(frames.size());
  state.counters["idle_ms"] = std::accumulate(idle.begin(), idle.end(), 0.0) / static_cast<double>(idle.size());
  w.peer->setVisible(false);
}
BENCHMARK(BM_BareListView)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

void BM_ProgressValue(benchmark::State& state) {
  World& w = world();
  if (!ready(state, w)) return;
  for (auto _ : state) {
    const fs::path folder = w.lib.home.path() / "Pictures" / "2026-10-11 - lake - import";
    fs::remove_all(folder);
    for (int i = 0; i < 6; ++i) writeSizedFile(folder / ("IMG_" + std::to_string(i + 1) + ".CR3"), 48 << 20, i + 1);
    showSheet(w, true);
    w.archive->beginArchive(QStringList{QString::fromStdString(folder.string())}, false);
    if (!waitUntil([&] { return w.archive->stageName() == "ready"; }, 60'000)) {
      state.SkipWithError("planning did not finish");
      return;
    }
    w.archive->setLocalChoice(ArchiveLocalChoice::keep);
    int values = 0, frames = 0;
    double cpuFirst = 0, cpuLast = 0;
    QElapsedTimer wall;
    double wallFirst = 0, wallLast = 0;
    auto onProgress = QObject::connect(w.archive.get(), &ArchiveModel::progressChanged, [&] {
      const double now = threadCpuMs();
      if (values++ == 0) {
        cpuFirst = now;
        wallFirst = elapsedMs(wall);
      }
      cpuLast = now;
      wallLast = elapsedMs(wall);
    });
    auto onFrame = QObject::connect(w.window, &QQuickWindow::afterRendering, [&] { ++frames; });
    QEventLoop loop;
    auto onStage = QObject::connect(w.archive.get(), &ArchiveModel::stageChanged, [&] {
      if (w.archive->stageName() != "running") loop.quit();
    });
    wall.start();
    w.archive->requestStart();
    loop.exec();
    QObject::disconnect(onProgress);
    QObject::disconnect(onFrame);
    QObject::disconnect(onStage);
    state.SetIterationTime((wallLast - wallFirst) / 1e3);
    state.counters["values"] = values;
    state.counters["values_per_s"] = (values - 1) / ((wallLast - wallFirst) / 1e3);
    state.counters["frames"] = frames;
    state.counters["cpu_ms_per_value"] = (cpuLast - cpuFirst) / std::max(1, values - 1);
    if (w.archive->stageName() != "finished") state.SkipWithError("the run did not finish");
    showSheet(w, false);
  }
}
BENCHMARK(BM_ProgressValue)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
}  // namespace zelto

int main(int argc, char** argv) { return zelto::bench_support::runQuickBenchmarks(argc, argv); }
