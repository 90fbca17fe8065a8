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
// Goals (the product's budgets in brackets):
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
    registerLibraryViewTypes();
    engine.rootContext()->setContextProperty(QStringLiteral("library"), model.get());
    QQmlComponent c(&engine);
    c.setData(R"(
import QtQuick
import "qrc:/zelto/library/qml"
Loader {
    sourceComponent: library.mode === 1 ? viewer : grid
    Component { id: viewer; ViewerView { model: library } }
    Component { id: grid; GridView { model: library } }
})",
              QUrl("qrc:/zelto/bench/LoupeHost.qml"));
    root = qobject_cast<QQuickItem*>(c.create());
    if (!root) qFatal("%s", qPrintable(c.errorString()));
    window = std::make_unique<QQuickWindow>();
    window->resize(1440, 900);
    root->setParentItem(window->contentItem());
    root->setSize({1440, 900});
    window->show();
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
  /// Runs the loop until the loupe shows `id`, then renders one frame; ms since `t` started.
  double untilShown(ImageID id, QElapsedTimer& t, bool sharp = false) {
    bench_support::waitUntil([&] { return shows(id, sharp); }, 10000);
    window->grabWindow();  // polish, synchronise and render the frame that shows it
    return t.nsecsElapsed() / 1e6;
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

void report(benchmark::State& state, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
  state.counters["p50_ms"] = at(0.5);
  state.counters["p95_ms"] = at(0.95);
  state.counters["max_ms"] = ms.back();
}

void BM_LoupeStepCached(benchmark::State& state) {
  World& w = world();
  w.model->select(w.idAt(0), false, false);
  w.model->openLoupe();
  QElapsedTimer t0;
  t0.start();
  w.untilShown(w.idAt(0), t0);
  std::vector<double> ms;
  for (auto _ : state) {
    for (int step = 1; step < 60; ++step) {
      pump(150);
      QElapsedTimer t;
      t.start();
      w.model->moveCursor(+1);
      ms.push_back(w.untilShown(w.idAt(step), t));
    }
  }
  w.model->backToGrid();
  report(state, ms);
}
BENCHMARK(BM_LoupeStepCached)->Iterations(1)->Unit(benchmark::kMillisecond);


void BM_GridToLoupe(benchmark::State& state) {
  World& w = world();
  std::vector<double> ms;
  for (auto _ : state) {
    for (int p = 60; p < 90; ++p) {
      w.model->backToGrid();
      w.model->select(w.idAt(p), false, false);
      pump(200);  // the grid's cursor prefetch warms the fit preview
      QElapsedTimer t;
      t.start();
      w.model->openLoupe();
      ms.push_back(w.untilShown(w.idAt(p), t));
    }
  }
  w.model->backToGrid();
  report(state, ms);
}
BENCHMARK(BM_GridToLoupe)->Iterations(1)->Unit(benchmark::kMillisecond);

// Last: it empties the preview caches.
void BM_LoupeStepUncached(benchmark::State& state) {
  World& w = world();
  // Jumps of nine photos: never a neighbour the previous load warmed.
  w.model->select(w.idAt(kCached), false, false);
  w.model->openLoupe();
  QElapsedTimer t0;
  t0.start();
  w.untilShown(w.idAt(kCached), t0);
  std::vector<double> ms, first;
  for (auto _ : state) {
    for (int p = kCached + 9; p < kPhotos; p += 9) {
      pump(150);
      // Nothing in memory or on disk: not even the filmstrip's thumbnails.
      w.model->previews().clearAll();
      QElapsedTimer t;
      t.start();
      w.model->select(w.idAt(p), false, false);
      first.push_back(w.untilShown(w.idAt(p), t));
      ms.push_back(w.untilShown(w.idAt(p), t, true));
    }
  }
  w.model->backToGrid();
  report(state, ms);
  std::sort(first.begin(), first.end());
  state.counters["any_pixels_p50_ms"] = first[first.size() / 2];
}
BENCHMARK(BM_LoupeStepUncached)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelto

int main(int argc, char** argv) { return zelto::bench_support::runQuickBenchmarks(argc, argv); }
