// The loupe: a 1440 × 900 window (grid, or the viewer with its loupe,
// rating bar and filmstrip) over a catalog of 200 photos, each a link to
// a copy of the sample camera file. Photos 0 to 99 have grid and fit
// previews in the disk cache, made from the camera file's embedded
// preview; photos 100 to 199 have nothing cached, so their previews come
// from the camera file itself. Drawn as the user sees it: by the default
// scene graph on a display (scripts/bench runs it under Xvfb, OpenGL on
// llvmpipe), else offscreen by the software renderer.
//
// Each sample runs from the key event (Return opens the loupe, the right
// arrow steps) to the swap of the first frame synchronised once the loupe
// shows the photo. Cold: the preview memory is emptied before the key, so
// the preview comes from the disk cache; warm: the event loop runs for
// 200 ms first, as a photographer pauses, so the prefetch of the cursor
// (grid) or of the neighbours (loupe) lands first.
//
// Counters: p50_ms, p95_ms, max_ms of wall time; shown_p95_ms of the time
// until the loupe holds the photo (the rest is the scene graph's frame);
// cpu_p95_ms of the GUI thread's own CPU time in a sample.
//
// Goals (the product's budgets), on p95_ms:
//   BM_GridToLoupe/cold:1     grid → loupe, the cursor's fit preview read
//                             from disk (the viewer is built on the first
//                             entry, then kept): <= 50 ms
//   BM_GridToLoupe/cold:0     the same after the prefetch: <= 50 ms
//   BM_LoupeStep/cold:1,0     next photo, fit preview on disk: <= 30 ms
//   BM_LoupeStepUncached      next photo, nothing cached in memory or on
//                             disk: the grid preview made from the camera
//                             file on screen, <= 150 ms; any_pixels_p50_ms
//                             is the first image of any tier
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <memory>

#include "app/library/library_model.h"
#include "app/library/viewer/loupe_image.h"
#include "app/library/mosaic_cache.h"
#include "app/library/window_key_router.h"
#include "bench/library/library_bench_support.h"
#include "bench/support/bench_fixtures.h"
#include "bench/support/bench_goals.h"
#include "catalog/catalog_store.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

using namespace bench_support;

constexpr int kPhotos = 200, kCached = 100;

// Wall time of each sample, and the GUI thread's own CPU time in it (which
// other processes on a shared machine do not inflate).
struct LoupeSamples {
  std::vector<double> wall, gui, cpu;
  int lost = 0;
  void report(benchmark::State& state, const char* prefix = "") const {
    const std::string p(prefix);
    state.counters[p + "p50_ms"] = percentile(wall, 0.5);
    state.counters[p + "p95_ms"] = percentile(wall, 0.95);
    state.counters[p + "max_ms"] = percentile(wall, 1.0);
    state.counters[p + "cpu_p95_ms"] = percentile(cpu, 0.95);
    state.counters[p + "shown_p95_ms"] = percentile(gui, 0.95);
    if (lost > 0) state.SkipWithError("the loupe did not show a photo within 10 s");
  }
};

struct LoupeWorld {
  LoupeWorld() {
    const auto folder = home.path() / "photos";
    {
      CatalogStore store(home.path() / "data" / "catalog.sqlite");
      bench::fillCatalog(store, {.count = kPhotos, .folder = folder, .width = 3504, .height = 2336});
    }
    const auto raws = bench::linkSampleRaws(folder, 0, kPhotos);
    bench::SamplePreviews previews;
    previews.copyInto(home.path() / "previews", PreviewTier::fit, 1, kCached, raws.stamp);
    previews.copyInto(home.path() / "previews", PreviewTier::grid, 1, kCached, raws.stamp);
    model = openLibrary(home.path(), mosaics, kPhotos);
    root = showQuick(engine, *model, R"(
import QtQuick
import "qrc:/zelto/controls/qml"
import "qrc:/zelto/library/grid/qml"
import "qrc:/zelto/library/viewer/qml"
Item {
    // As in the library window: the grid's view goes on entering the loupe,
    // the viewer is built on its first entry and kept.
    Loader { anchors.fill: parent; active: library.mode !== 1; sourceComponent: GridView { model: library } }
    KeptLoader {
        shown: library.mode === 1
        anchors.fill: parent
        sourceComponent: ViewerView { model: library }
    }
})",
                     {1440, 900}, window);
    clock = std::make_unique<SwapClock>(*window);
    // The keys of the window's table that these benchmarks press.
    router = std::make_unique<WindowKeyRouter>(window.get());
    router->setHandler([this](const KeyInput& k) {
      if (k.phase == KeyInput::Phase::up) return false;
      if (k.key == KeyInput::returnKey) return model->openLoupe(), true;
      if (k.key == KeyInput::rightArrow) return model->moveCursor(+1), true;
      return false;
    });
    pump(300);
  }
  ~LoupeWorld() {
    router.reset();
    // The render thread lets go of the window before it goes.
    window->hide();
    pump(50);
    clock.reset();
    delete root;
    window.reset();
    model.reset();
  }

  ImageID idAt(int position) { return model->ids()[static_cast<std::size_t>(position)]; }
  LoupeImage* loupe() { return root->findChild<LoupeImage*>("loupeImage"); }
  /// The loupe shows `id`, at least from the grid tier when `sharp`.
  bool shows(ImageID id, bool sharp) {
    LoupeImage* l = loupe();
    return l && l->loadedID() == id.rawValue && l->hasImage() && (!sharp || l->shownTier() != "thumb");
  }
  void press(Qt::Key key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &down);
    QCoreApplication::sendEvent(window.get(), &up);
  }
  /// Runs the loop until the loupe shows `id`, then until the frame that
  /// shows it is swapped; adds the time since `t0` and the GUI thread's CPU
  /// time since `cpu0`.
  void untilShown(ImageID id, std::int64_t t0, double cpu0, LoupeSamples& out, bool sharp = false) {
    waitUntil([&] { return shows(id, sharp); }, 10000);
    const std::int64_t shownAt = SwapClock::now();
    // A frame asked of a scene with nothing changed may skip its sync (the
    // software renderer offscreen does so now and then), and the clock
    // counts only frames synchronised from `shownAt`: the loupe asks for
    // its paint again, so the next frame is synchronised. Asked again
    // until one is swapped (the time runs on from `shownAt`: a late frame
    // only costs).
    std::optional<double> swapped;
    for (int ask = 0; ask < 50 && !swapped; ++ask) {
      if (LoupeImage* l = loupe()) l->update();
      window->requestUpdate();
      swapped = clock->waitForFrameSince(shownAt, 200);
    }
    if (!shows(id, sharp) || !swapped) {
      ++out.lost;
      return;
    }
    out.wall.push_back(static_cast<double>(shownAt - t0) / 1e6 + *swapped);
    out.gui.push_back(static_cast<double>(shownAt - t0) / 1e6);
    out.cpu.push_back(threadCpuMs() - cpu0);
  }
  /// Presses `key` and adds the time until the loupe shows `id` on screen.
  void timedPress(Qt::Key key, ImageID id, LoupeSamples& out, bool sharp = false) {
    const double cpu0 = threadCpuMs();
    const std::int64_t t0 = SwapClock::now();
    press(key);
    untilShown(id, t0, cpu0, out, sharp);
  }
  /// Back in the grid, its frame on screen.
  void backToGrid() {
    model->backToGrid();
    clock->waitForFrameSince(SwapClock::now());
    pump(50);
  }

  TempHome home;
  MosaicCache mosaics{64'000'000, [](const std::filesystem::path&) { return RawMosaic{}; }};
  std::unique_ptr<LibraryModel> model;
  QQmlEngine engine;
  QQuickItem* root = nullptr;
  std::unique_ptr<QQuickWindow> window;
  std::unique_ptr<SwapClock> clock;
  std::unique_ptr<WindowKeyRouter> router;
};

LoupeWorld& world() {
  static std::unique_ptr<LoupeWorld> w;
  if (!w) {
    w = std::make_unique<LoupeWorld>();
    onTeardown([] { w.reset(); });
  }
  return *w;
}

void BM_GridToLoupe(benchmark::State& state) {
  LoupeWorld& w = world();
  const bool cold = state.range(0) != 0;
  LoupeSamples ms;
  for (auto _ : state) {
    for (int p = 10; p < 40; ++p) {
      w.backToGrid();
      w.model->select(w.idAt(p), false, false);
      if (cold) {
        w.model->previews().clearMemory();
      } else {
        pump(200);  // the grid's cursor prefetch warms the fit preview
      }
      w.timedPress(Qt::Key_Return, w.idAt(p), ms);
    }
  }
  w.backToGrid();
  ms.report(state);
}
BENCHMARK(BM_GridToLoupe)->ArgName("cold")->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LoupeStep(benchmark::State& state) {
  LoupeWorld& w = world();
  const bool cold = state.range(0) != 0;
  w.model->select(w.idAt(0), false, false);
  w.press(Qt::Key_Return);
  waitUntil([&] { return w.shows(w.idAt(0), false); }, 10000);
  LoupeSamples ms;
  for (auto _ : state) {
    for (int step = 1; step < 60; ++step) {
      if (cold) {
        w.model->previews().clearMemory();
      } else {
        pump(200);  // the neighbours' prefetch lands
      }
      w.timedPress(Qt::Key_Right, w.idAt(step), ms);
    }
  }
  w.backToGrid();
  ms.report(state);
}
BENCHMARK(BM_LoupeStep)->ArgName("cold")->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

// Last: it empties the preview caches.
void BM_LoupeStepUncached(benchmark::State& state) {
  LoupeWorld& w = world();
  w.model->select(w.idAt(kCached), false, false);
  w.press(Qt::Key_Return);
  waitUntil([&] { return w.shows(w.idAt(kCached), false); }, 10000);
  LoupeSamples first, ms;
  for (auto _ : state) {
    for (int p = kCached + 1; p < kPhotos; ++p) {
      pump(150);
      // Nothing in memory or on disk: not even the filmstrip's thumbnails.
      w.model->previews().clearAll();
      const double cpu0 = threadCpuMs();
      const std::int64_t t0 = SwapClock::now();
      w.press(Qt::Key_Right);
      w.untilShown(w.idAt(p), t0, cpu0, first);
      w.untilShown(w.idAt(p), t0, cpu0, ms, true);
    }
  }
  w.backToGrid();
  ms.report(state);
  state.counters["any_pixels_p50_ms"] = percentile(first.wall, 0.5);
}
BENCHMARK(BM_LoupeStepUncached)->Iterations(1)->Unit(benchmark::kMillisecond);

using bench::atMost;
[[maybe_unused]] const bool kGoals = bench::declareGoals({
    {"BM_GridToLoupe", "p95_ms", atMost(50)},
    {"BM_GridToLoupe", "shown_p95_ms", bench::noGoal()},
    {"BM_GridToLoupe", "cpu_p95_ms", bench::noGoal()},
    {"BM_LoupeStep", "shown_p95_ms", bench::noGoal()},
    {"BM_LoupeStep", "p95_ms", atMost(30)},
    {"BM_LoupeStepUncached", "p95_ms", atMost(150)},
    {"BM_LoupeStepUncached", "any_pixels_p50_ms", bench::noGoal()},
});

}  // namespace
}  // namespace zelto

int main(int argc, char** argv) { return zelto::bench_support::runQuickBenchmarks(argc, argv); }
