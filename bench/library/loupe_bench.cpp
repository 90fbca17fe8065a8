// The loupe: a 1440 × 900 window (grid, or the viewer with its loupe,
// rating bar and filmstrip) over a catalog of 200 photos, drawn by the
// software scene-graph renderer offscreen. Photos 0 to 99 have grid and fit
// previews in the disk cache; photos 100 to 199 are the camera file with
// nothing cached, so their previews come from its embedded JPEG.
//
// Each sample runs from the gesture (the cursor step, the open) to the end
// of the first rendered frame that shows the new photo; between samples
// the event loop runs 150 ms, as a photographer pauses, so the loupe's
// neighbour prefetch lands as it would.
//
// Counters: p50_ms, p95_ms, max_ms of wall time; cpu_p95_ms of the GUI
// thread's own CPU time in a sample.
//
// Goals (the product's budgets in brackets), on p95_ms:
//   BM_LoupeStepCached      next photo, fit preview cached: p95 <= 20 ms (30)
//   BM_LoupeStepUncached    next photo, nothing cached in memory or on disk:
//                           the grid preview made from the embedded JPEG on
//                           screen, p95 <= 100 ms (150); any_pixels_p50_ms
//                           is the first image of any tier
//   BM_GridToLoupe          grid → loupe, the viewer built and the cursor's
//                           fit preview shown: p95 <= 30 ms (50)
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>

#include "app/library/library_model.h"
#include "app/library/loupe_image.h"
#include "app/library/mosaic_cache.h"
#include "app/library/photo_collection_view.h"
#include "bench/library/library_bench_support.h"
#include "catalog/catalog_store.h"
#include "files/disk_preview_cache.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

using namespace bench_support;

constexpr int kPhotos = 200, kCached = 100;

ImageRef gradient(std::int64_t w, std::int64_t h, int seed) {
  auto image = Image::make(w, h);
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      std::uint8_t* p = image->pixel(x, y);
      p[0] = static_cast<std::uint8_t>(seed * 7 + x);
      p[1] = static_cast<std::uint8_t>(seed * 13 + y);
      p[2] = static_cast<std::uint8_t>(seed * 29);
    }
  }
  return image;
}


// Wall time of each sample, and the GUI thread's own CPU time in it (which
// other processes on a shared machine do not inflate).
struct Samples {
  std::vector<double> wall, cpu;
  void report(benchmark::State& state, const char* prefix = "") const {
    const std::string p(prefix);
    state.counters[p + "p50_ms"] = percentile(wall, 0.5);
    state.counters[p + "p95_ms"] = percentile(wall, 0.95);
    state.counters[p + "max_ms"] = percentile(wall, 1.0);
    state.counters[p + "cpu_p95_ms"] = percentile(cpu, 0.95);
  }
};

struct World {
  World() {
    {
      CatalogStore store(home.path() / "data" / "catalog.sqlite");
      DiskPreviewCache disk(home.path() / "previews");
      const std::filesystem::path photos = home.path() / "photos";
      std::filesystem::create_directories(photos);
      auto fit = gradient(2560, 1707, 1), grid = gradient(1024, 683, 2);
      insertGenerated(store, kPhotos, [&](int i) {
        NewImage n;
        n.absolutePath = (photos / ("IMG_" + std::to_string(1000 + i) + ".CR2")).string();
        if (i < kCached) {
          writeTestFile(n.absolutePath, "raw " + std::to_string(i));
          auto stamp = *SourceStamp::read(n.absolutePath);
          disk.store(*fit, PreviewKey{ImageID{i + 1}, 0, PreviewTier::fit}, stamp, false);
          disk.store(*grid, PreviewKey{ImageID{i + 1}, 0, PreviewTier::grid}, stamp, false);
        } else {
          std::filesystem::create_symlink(ZELTO_CR2_SAMPLE, n.absolutePath);  // the same camera file
        }
        n.contentHash = "h" + std::to_string(i);
        n.captureDate = timeFromSeconds(1.7e9 + i * 60.0);
        n.width = 5184;
        n.height = 3456;
        return n;
      });
    }
    model = openLibrary(home.path(), mosaics, kPhotos);
    root = showQuick(engine, *model, R"(
import QtQuick
import "qrc:/zelto/library/qml"
Loader {
    sourceComponent: library.mode === 1 ? viewer : grid
    Component { id: viewer; ViewerView { model: library } }
    Component { id: grid; GridView { model: library } }
})",
                     {1440, 900}, window);
    pump(300);
  }
  ~World() {
    delete root;
    window.reset();
  }

  ImageID idAt(int position) { return model->ids()[static_cast<std::size_t>(position)]; }
  LoupeImage* loupe() { return root->findChild<LoupeImage*>("loupeImage"); }
  /// The loupe shows `id`, at least from the grid tier when `sharp`.
  bool shows(ImageID id, bool sharp) {
    LoupeImage* l = loupe();
    return l && l->loadedID() == id.rawValue && l->hasImage() && (!sharp || l->shownTier() != "thumb");
  }
  /// Runs the loop until the loupe shows `id`, then renders one frame; adds
  /// the time since `t` started and the GUI thread's CPU time since `cpu0`.
  void untilShown(ImageID id, const QElapsedTimer& t, double cpu0, Samples& out, bool sharp = false) {
    bench_support::waitUntil([&] { return shows(id, sharp); }, 10000);
    window->grabWindow();  // polish, synchronise and render the frame that shows it
    out.wall.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    out.cpu.push_back(threadCpuMs() - cpu0);
  }

  TempHome home;
  MosaicCache mosaics{64'000'000, [](const std::filesystem::path&) { return RawMosaic{}; }};
  std::unique_ptr<LibraryModel> model;
  QQmlEngine engine;
  QQuickItem* root = nullptr;
  std::unique_ptr<QQuickWindow> window;
};

World& world() {
  static World w;
  return w;
}


void BM_LoupeStepCached(benchmark::State& state) {
  World& w = world();
  w.model->select(w.idAt(0), false, false);
  w.model->openLoupe();
  Samples opening, ms;
  QElapsedTimer t0;
  t0.start();
  w.untilShown(w.idAt(0), t0, threadCpuMs(), opening);
  for (auto _ : state) {
    for (int step = 1; step < 60; ++step) {
      pump(150);
      QElapsedTimer t;
      t.start();
      const double cpu0 = threadCpuMs();
      w.model->moveCursor(+1);
      w.untilShown(w.idAt(step), t, cpu0, ms);
    }
  }
  w.model->backToGrid();
  ms.report(state);
}
BENCHMARK(BM_LoupeStepCached)->Iterations(1)->Unit(benchmark::kMillisecond);


void BM_GridToLoupe(benchmark::State& state) {
  World& w = world();
  Samples ms;
  for (auto _ : state) {
    for (int p = 60; p < 90; ++p) {
      w.model->backToGrid();
      w.model->select(w.idAt(p), false, false);
      pump(200);  // the grid's cursor prefetch warms the fit preview
      QElapsedTimer t;
      t.start();
      const double cpu0 = threadCpuMs();
      w.model->openLoupe();
      w.untilShown(w.idAt(p), t, cpu0, ms);
    }
  }
  w.model->backToGrid();
  ms.report(state);
}
BENCHMARK(BM_GridToLoupe)->Iterations(1)->Unit(benchmark::kMillisecond);

// Last: it empties the preview caches.
void BM_LoupeStepUncached(benchmark::State& state) {
  World& w = world();
  // Each step empties the caches first, so the neighbours the previous load warmed are cold again.
  w.model->select(w.idAt(kCached), false, false);
  w.model->openLoupe();
  Samples opening, first, ms;
  QElapsedTimer t0;
  t0.start();
  w.untilShown(w.idAt(kCached), t0, threadCpuMs(), opening);
  for (auto _ : state) {
    for (int p = kCached + 1; p < kPhotos; ++p) {
      pump(150);
      // Nothing in memory or on disk: not even the filmstrip's thumbnails.
      w.model->previews().clearAll();
      QElapsedTimer t;
      t.start();
      const double cpu0 = threadCpuMs();
      w.model->moveCursor(+1);
      w.untilShown(w.idAt(p), t, cpu0, first);
      w.untilShown(w.idAt(p), t, cpu0, ms, true);
    }
  }
  w.model->backToGrid();
  ms.report(state);
  state.counters["any_pixels_p50_ms"] = percentile(first.wall, 0.5);
}
BENCHMARK(BM_LoupeStepUncached)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelto

int main(int argc, char** argv) { return zelto::bench_support::runQuickBenchmarks(argc, argv); }
