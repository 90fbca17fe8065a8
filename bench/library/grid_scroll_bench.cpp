// Scrolling the photo grid: a 1440 × 900 window over a catalog of as many
// photos as the benchmark's first argument (10,000, 100,000, 1,000,000),
// the first 5000 with 256-pixel thumbnails in the disk preview cache made
// from the sample camera file's embedded preview, each photo a link to a
// copy of that camera file. Drawn as the user sees it: by the default
// scene graph on a display (scripts/bench runs it under Xvfb, OpenGL on
// llvmpipe), else offscreen by the software renderer.
//
// Each step moves the content by a fast flick's distance (a ninth of a
// screen), as a wheel's or a flick's animation sets the flickable's
// position each frame; its time runs from the move to the swap of the
// first frame synchronised after it: the GUI thread's work for the move
// and the frame, and the render thread's. The next step follows 12.5 ms
// after the last (80 Hz), so thumbnails decoded meanwhile land as they
// would on screen. The first pass scrolls down over cells never
// shown (cold: thumbnails from the disk cache), the second back up over
// the same cells (warm: from memory).
//
// Counters of BM_Scroll/<photos>/<columns>/<grouped>: p50_ms, p95_ms,
// max_ms of all steps; cold_p95_ms, warm_p95_ms of each pass; cpu_p95_ms of
// the GUI thread's own CPU time in a step (which other processes on a
// shared machine do not inflate); disk_frames_p95, memory_frames_max: the
// frames from a cell's first frame in view to its thumbnail; nodes_per_step:
// the scene-graph nodes the grid made per step (cells entering the bound
// area), for the record.
//
// Goals: p95_ms <= 8 and max_ms <= 16 at 100,000 photos (and at 10,000 and
// 1,000,000 with 14 columns); a disk-cached thumbnail on screen within 2
// frames of its cell, one from memory in the same frame. BM_SharpSwap (two
// columns of 720-point cells whose 1024-pixel grid tier is on disk): no
// frame over 16 ms, every visible cell drawn with it, each frame timed
// from the later of its cause and the swap before it (scroll_max_ms: the
// frames of the scroll to rows never drawn before, thumbnails first;
// swap_max_ms: every frame after it, the view's own included, until the
// last visible cell has drawn its grid tier; swapping_max_ms and
// swapping_p50_ms: of the frames that drew a visible cell's grid tier for
// the first time; waiting_p50_ms: of those before them, thumbnails only,
// for the record). BM_EmbeddedPreview:
// a cell without a cached thumbnail gets one from the camera file's
// embedded preview (ms_p50 from the row's first frame, for the record).
// BM_ScrollBesideBackup: the first scroll's p95 while the launch backup runs
// at most 1.2× the p95 of a scroll without it.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QColor>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>
#include <memory>

#include "app/library/library_model.h"
#include "app/library/mosaic_cache.h"
#include "app/library/grid/photo_collection_view.h"
#include "bench/library/library_bench_support.h"
#include "bench/support/bench_fixtures.h"
#include "bench/support/bench_goals.h"
#include "catalog/catalog_store.h"
#include "catalog/db/database_writer.h"
#include "platform/dispatch/idle_priority.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

using namespace bench_support;

constexpr int kThumbnails = 5000;   // the photos a scroll pass reaches
constexpr int kEmbeddedCount = 14;  // one row without cached thumbnails
constexpr int kSharpCells = 64;     // photos with their grid tier cached as well
constexpr int kSharpStride = 12;    // photos from one sharp-swap pass's rows to the next's
constexpr int kSteps = 100;
constexpr double kStepMs = 12.5;
constexpr double kStepPixels = 900.0 / 9;

struct GridWorld {
  explicit GridWorld(std::int64_t count) : photos(count) {
    const auto folder = home.path() / "photos";
    {
      CatalogStore store(home.path() / "data" / "catalog.sqlite");
      // 72 photos a day, so that grouping by day makes many groups.
      bench::fillCatalog(store, {.count = count, .folder = folder, .secondsApart = 1200, .width = 5184,
                                 .height = 3456});
    }
    const auto raws = bench::linkSampleRaws(folder, 0, std::min<std::int64_t>(kThumbnails, count));
    bench::linkSampleRaws(folder, embeddedFrom(), kEmbeddedCount);
    bench::SamplePreviews previews;
    previews.copyInto(home.path() / "previews", PreviewTier::thumb, 1, std::min<std::int64_t>(kThumbnails, count),
                      raws.stamp);
    previews.copyInto(home.path() / "previews", PreviewTier::grid, 1, kSharpCells, raws.stamp);
    model = openLibrary(home.path(), mosaics, static_cast<std::size_t>(count));
    root = showQuick(engine, *model,
                     "import QtQuick\nimport \"qrc:/zelto/library/grid/qml\"\nPhotoCollection { model: library; "
                     "columnCount: library.gridColumns }",
                     {1440, 900}, window);
    view = root->findChild<PhotoCollectionView*>("photoCollectionView");
    flick = root->property("flickable").value<QQuickItem*>();
    clock = std::make_unique<SwapClock>(*window);
    pump(300);
  }
  ~GridWorld() {
    // The render thread lets go of the window before it goes.
    window->hide();
    pump(50);
    clock.reset();
    delete root;
    window.reset();
    model.reset();
  }

  /// The first of a row of photos that have a camera file but no cached thumbnail.
  std::int64_t embeddedFrom() const { return photos * 9 / 10; }

  /// One scroll step to `y`, as a wheel's or a flick's animation moves
  /// the content each frame; the ms from the move to its frame on screen
  /// (-1 when no frame came), and the GUI thread's CPU ms.
  std::pair<double, double> scrollStep(double y) {
    const double cpu0 = threadCpuMs();
    const std::int64_t t0 = SwapClock::now();
    flick->setProperty("contentY", y);
    const double ms = clock->waitForFrameSince(t0).value_or(-1);
    return {ms, threadCpuMs() - cpu0};
  }
  /// Makes `change`, then draws until a frame synchronised after it is
  /// on screen: the ms of every frame swapped meanwhile, each from the
  /// swap before it (SwapClock::framesSince), or -1 alone when none came.
  std::vector<double> framesAfter(const std::function<void()>& change) {
    const std::int64_t t0 = SwapClock::now();
    change();
    std::vector<double> drawn = clock->framesSince(t0);
    if (drawn.empty()) drawn.push_back(-1);
    return drawn;
  }
  /// Draws frames until `ms` have passed since `t`.
  static void idleUntil(const QElapsedTimer& t, double ms) {
    while (static_cast<double>(t.nsecsElapsed()) / 1e6 < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  void scrollTo(double y) {
    flick->setProperty("contentY", y);
    clock->waitForFrameSince(SwapClock::now());
  }

  const std::int64_t photos;
  TempHome home;
  MosaicCache mosaics{320'000'000, [](const std::filesystem::path&) { return RawMosaic{}; }};
  std::unique_ptr<LibraryModel> model;
  QQmlEngine engine;
  std::unique_ptr<QQuickWindow> window;
  std::unique_ptr<SwapClock> clock;
  QQuickItem* root = nullptr;
  PhotoCollectionView* view = nullptr;
  QQuickItem* flick = nullptr;
};

// One catalog at a time: a benchmark asking for another size replaces it.
GridWorld& world(std::int64_t photos) {
  static std::unique_ptr<GridWorld> w;
  static const bool registered = [] {
    onTeardown([] { w.reset(); });
    return true;
  }();
  (void)registered;
  if (!w || w->photos != photos) {
    w.reset();
    w = std::make_unique<GridWorld>(photos);
  }
  return *w;
}

struct StepSamples {
  std::vector<double> wall, cpu;
};

void BM_Scroll(benchmark::State& state) {
  GridWorld& w = world(state.range(0));
  const int columns = static_cast<int>(state.range(1));
  const bool grouped = state.range(2) != 0;
  w.model->setGridColumns(columns);
  w.model->setGroupByDay(grouped);
  if (grouped) waitUntil([&] { return !w.model->dayGroups().empty(); });
  w.model->previews().clearMemory();
  // The cursor on the first photo: the grid keeps the cursor's cell in view.
  w.model->select(w.model->ids().front(), false, false);
  w.scrollTo(0);
  pump(300);
  w.view->takeThumbnailLatencies();
  const std::int64_t nodesBefore = w.view->createdNodes();
  StepSamples passes[2];
  std::vector<double> diskFrames, memoryFrames;
  int lost = 0;
  for (auto _ : state) {
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 0; i < kSteps; ++i) {
        QElapsedTimer t;
        t.start();
        const auto [ms, cpu] = w.scrollStep(kStepPixels * (pass == 0 ? i + 1 : kSteps - 1 - i));
        if (ms < 0) {
          ++lost;
          continue;
        }
        passes[pass].wall.push_back(ms);
        passes[pass].cpu.push_back(cpu);
        GridWorld::idleUntil(t, kStepMs);
      }
      for (const ThumbnailLatency& l : w.view->takeThumbnailLatencies()) {
        (l.source == ThumbnailLatency::Source::memory ? memoryFrames : diskFrames)
            .push_back(static_cast<double>(l.frames));
      }
    }
  }
  if (lost > 0) state.SkipWithError("a scroll step brought no frame within 10 s");
  std::vector<double> all = passes[0].wall, cpu = passes[0].cpu;
  all.insert(all.end(), passes[1].wall.begin(), passes[1].wall.end());
  cpu.insert(cpu.end(), passes[1].cpu.begin(), passes[1].cpu.end());
  state.counters["p50_ms"] = percentile(all, 0.5);
  state.counters["p95_ms"] = percentile(all, 0.95);
  state.counters["max_ms"] = percentile(all, 1.0);
  state.counters["cold_p95_ms"] = percentile(passes[0].wall, 0.95);
  state.counters["warm_p95_ms"] = percentile(passes[1].wall, 0.95);
  state.counters["cpu_p95_ms"] = percentile(cpu, 0.95);
  state.counters["cpu_max_ms"] = percentile(cpu, 1.0);
  state.counters["disk_frames_p95"] = percentile(diskFrames, 0.95);
  state.counters["memory_frames_max"] = percentile(memoryFrames, 1.0);
  state.counters["cells"] = static_cast<double>(diskFrames.size() + memoryFrames.size());
  state.counters["nodes_per_step"] =
      static_cast<double>(w.view->createdNodes() - nodesBefore) / static_cast<double>(2 * kSteps);
}

void BM_SharpSwap(benchmark::State& state) {
  GridWorld& w = world(state.range(0));
  w.model->setGridColumns(2);
  w.model->setGroupByDay(false);
  std::vector<double> frames, scrolls, swaps, swapping, waiting;
  int first = 0;  // the first photo of the rows a pass scrolls to
  auto sharpCells = [&] {
    int n = 0;
    for (int i = first; i < first + 4; ++i) n += w.view->cellInfo(i).value("drawnWidth").toInt() == 1024;
    return n;
  };
  // From rows without a grid tier, with nothing in memory, to rows whose
  // grid tier was never drawn: the rows bind, thumbnails first, until every
  // visible cell has its grid tier made into a texture and drawn.
  const auto pass = [&](bool record) {
    w.scrollTo(w.view->frameOfIndex(kSharpCells + 16).top());
    pump(100);
    w.model->previews().clearMemory();
    QElapsedTimer all;
    all.start();
    const std::vector<double> scrolled =
        w.framesAfter([&] { w.flick->setProperty("contentY", w.view->frameOfIndex(first).top()); });
    if (record) scrolls.insert(scrolls.end(), scrolled.begin(), scrolled.end());
    for (int sharp = 0; all.elapsed() < 5000 && sharp < 4;) {
      // Asked for as the scene asks for its frames: the software render
      // loop draws a frame asked for by QWindow::requestUpdate but swaps
      // none, so the wait for the next change would count as one frame.
      const std::vector<double> drawn = w.framesAfter([&] { w.window->update(); });
      const int before = std::exchange(sharp, sharpCells());
      if (!record) continue;
      swaps.insert(swaps.end(), drawn.begin(), drawn.end());
      (sharp > before ? swapping : waiting).push_back(*std::max_element(drawn.begin(), drawn.end()));
    }
  };
  // The first pass after the change to large cells makes their nodes and
  // lays them out: a cost of the change, not of the swap, so not timed.
  // Each later pass goes to rows well past the last, whose cells the
  // grid has not bound ahead.
  pass(false);
  for (auto _ : state) {
    first += kSharpStride;
    if (first + 4 > kSharpCells) return state.SkipWithError("more passes than rows with a grid tier");
    pass(true);
  }
  frames = scrolls;
  frames.insert(frames.end(), swaps.begin(), swaps.end());
  state.counters["p95_ms"] = percentile(frames, 0.95);
  state.counters["max_ms"] = percentile(frames, 1.0);
  state.counters["scroll_max_ms"] = percentile(scrolls, 1.0);
  state.counters["swap_max_ms"] = percentile(swaps, 1.0);
  state.counters["swapping_max_ms"] = percentile(swapping, 1.0);
  state.counters["swapping_p50_ms"] = percentile(swapping, 0.5);
  state.counters["waiting_p50_ms"] = percentile(waiting, 0.5);
  state.counters["frames"] = static_cast<double>(frames.size());
  state.counters["unswapped"] = 4 - sharpCells();
}

void BM_EmbeddedPreview(benchmark::State& state) {
  GridWorld& w = world(state.range(0));
  w.model->setGridColumns(14);
  w.model->setGroupByDay(false);
  // A change of columns brings the cursor's cell into view once the grid
  // is laid out again: that happens first, so the row stays in view.
  w.scrollTo(0);
  pump(100);
  std::vector<double> ms;
  const auto first = static_cast<int>(w.embeddedFrom());
  for (auto _ : state) {
    // The time from the row's first frame to each of its cells' thumbnails.
    std::vector<double> shownAt(kEmbeddedCount, -1);
    w.scrollTo(w.view->frameOfIndex(first).top());
    QElapsedTimer t;
    t.start();
    waitUntil(
        [&] {
          w.window->requestUpdate();
          pump(5);
          bool all = true;
          for (int i = 0; i < kEmbeddedCount; ++i) {
            if (shownAt[i] < 0 && w.view->cellInfo(first + i).value("hasThumbnail").toBool()) {
              shownAt[i] = static_cast<double>(t.nsecsElapsed()) / 1e6;
            }
            all = all && shownAt[i] >= 0;
          }
          return all;
        },
        20000);
    for (double v : shownAt) {
      if (v >= 0) ms.push_back(v);
    }
  }
  if (ms.size() < kEmbeddedCount) return state.SkipWithError("a cell without a cached thumbnail got none from its camera file");
  state.counters["ms_p50"] = percentile(ms, 0.5);
  state.counters["ms_max"] = percentile(ms, 1.0);
  state.counters["cells"] = static_cast<double>(ms.size());
}

// The floor the display sets: a window of the grid's size whose only
// content, one rectangle filling it, changes colour each step, so every
// frame is drawn and swapped in full. On llvmpipe this is the rasteriser's
// and the swap's share of every grid frame, which no change to the grid
// can take away.
void BM_EmptyFrame(benchmark::State& state) {
  QQmlEngine engine;
  QQmlComponent c(&engine);
  c.setData("import QtQuick\nRectangle { color: \"#202020\" }", QUrl("qrc:/zelto/bench/Empty.qml"));
  std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(c.create()));
  if (!root) return state.SkipWithError(qPrintable(c.errorString()));
  auto window = std::make_unique<QQuickWindow>();
  window->resize(1440, 900);
  root->setParentItem(window->contentItem());
  root->setSize({1440, 900});
  window->show();
  auto clock = std::make_unique<SwapClock>(*window);
  pump(300);
  std::vector<double> frames;
  for (auto _ : state) {
    for (int i = 0; i < kSteps; ++i) {
      QElapsedTimer t;
      t.start();
      const std::int64_t t0 = SwapClock::now();
      root->setProperty("color", QColor::fromRgb(32 + i % 2, 32, 32));
      frames.push_back(clock->waitForFrameSince(t0).value_or(-1));
      GridWorld::idleUntil(t, kStepMs);
    }
  }
  window->hide();
  pump(50);
  clock.reset();
  root.reset();
  state.counters["p50_ms"] = percentile(frames, 0.5);
  state.counters["p95_ms"] = percentile(frames, 0.95);
}

// The steps of one pass down from content y `from`, over rows never drawn,
// in ms from each move to its frame (steps that brought no frame left out).
std::vector<double> scrollDown(GridWorld& w, double from, int steps) {
  std::vector<double> out;
  for (int i = 0; i < steps; ++i) {
    QElapsedTimer t;
    t.start();
    const double ms = w.scrollStep(from + kStepPixels * (i + 1)).first;
    if (ms >= 0) out.push_back(ms);
    GridWorld::idleUntil(t, kStepMs);
  }
  return out;
}

// The first scroll beside the launch backup: a pass over rows never drawn
// with no backup, then one over the next rows while backups of the whole
// catalog run one after another on a thread of the idle class, as the
// library runs its launch backup. p95_ms beside p95_without_ms; backups:
// how many finished meanwhile, for the record.
void BM_ScrollBesideBackup(benchmark::State& state) {
  GridWorld& w = world(state.range(0));
  w.model->setGridColumns(14);
  w.model->setGroupByDay(false);
  w.model->select(w.model->ids().front(), false, false);
  w.scrollTo(0);
  pump(300);
  constexpr int kPassSteps = kSteps / 2;
  std::vector<double> without, beside;
  std::atomic<int> backups = 0;
  for (auto _ : state) {
    without = scrollDown(w, 0, kPassSteps);
    std::jthread backup([&, store = w.model->store(), folder = w.home.path() / "bench-backups"](std::stop_token stop) {
      lowerCallingThreadToIdle();
      for (int i = 0; !stop.stop_requested(); ++i) {
        const auto file = folder / ("catalog-" + std::to_string(i) + ".sqlite");
        try {
          store->writeBackup(file, stop);
          ++backups;
        } catch (const BackupCancelled&) {
        }
        std::filesystem::remove(file);
      }
    });
    beside = scrollDown(w, kStepPixels * kPassSteps, kPassSteps);
  }
  state.counters["p95_ms"] = percentile(beside, 0.95);
  state.counters["p95_without_ms"] = percentile(without, 0.95);
  state.counters["backups"] = backups.load();
}

// Registered in the order they run, so each catalog is built once.
BENCHMARK(BM_EmptyFrame)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scroll)
    ->ArgNames({"photos", "columns", "grouped"})
    ->Args({10'000, 14, 0})
    ->Args({100'000, 14, 0})
    ->Args({100'000, 14, 1})
    ->Args({100'000, 2, 0})
    ->Args({100'000, 2, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharpSwap)->ArgName("photos")->Arg(100'000)->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmbeddedPreview)->ArgName("photos")->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scroll)
    ->ArgNames({"photos", "columns", "grouped"})
    ->Args({1'000'000, 14, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollBesideBackup)->ArgName("photos")->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);

using bench::atMost;
[[maybe_unused]] const bool kGoals = bench::declareGoals({
    {"BM_Scroll", "p95_ms", atMost(8)},
    {"BM_Scroll", "max_ms", atMost(16)},
    {"BM_Scroll", "cold_p95_ms", bench::noGoal()},
    {"BM_Scroll", "warm_p95_ms", bench::noGoal()},
    {"BM_Scroll", "cpu_p95_ms", bench::noGoal()},
    {"BM_Scroll", "disk_frames_p95", atMost(2)},
    {"BM_Scroll", "memory_frames_max", atMost(0)},
    {"BM_Scroll", "nodes_per_step", bench::noGoal()},
    {"BM_SharpSwap", "max_ms", atMost(16)},
    {"BM_SharpSwap", "unswapped", atMost(0)},
    {"BM_SharpSwap", "scroll_max_ms", bench::noGoal()},
    {"BM_SharpSwap", "swap_max_ms", bench::noGoal()},
    {"BM_SharpSwap", "swapping_max_ms", bench::noGoal()},
    {"BM_SharpSwap", "swapping_p50_ms", bench::noGoal()},
    {"BM_SharpSwap", "waiting_p50_ms", bench::noGoal()},
    {"BM_EmbeddedPreview", "ms_p50", bench::noGoal()},
    {"BM_EmptyFrame", "p50_ms", bench::noGoal()},
    {"BM_EmptyFrame", "p95_ms", bench::noGoal()},
    // The same frame times with and without the backup, within a fifth.
    {"BM_ScrollBesideBackup", "p95_ms", bench::atMostPeer(1.2), "p95_without_ms"},
    {"BM_ScrollBesideBackup", "backups", bench::noGoal()},
});

}  // namespace
}  // namespace zelto

int main(int argc, char** argv) { return zelto::bench_support::runQuickBenchmarks(argc, argv); }
