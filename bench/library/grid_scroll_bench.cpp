// Scrolling the photo grid: a 1440 × 900 window over a catalog of 100,000
// photos with 256-pixel thumbnails in the disk preview cache, drawn by the
// software scene-graph renderer offscreen.
//
// Each step moves the grid by a fast flick's distance (a ninth of a
// screen), then polishes, synchronises and renders one frame; the time of
// that frame is the GUI and render time of one displayed frame. Between
// frames the event loop runs until 12.5 ms have passed, as it would at 80
// Hz, so thumbnails decoded meanwhile land as they would on screen. The
// first pass scrolls down over cells never shown (thumbnails from the disk
// cache), the second back up over the same cells (from memory).
//
// Goals:
//   BM_Scroll/<columns>/<grouped>   frame time p50, p95 and max (counters
//                                   p50_ms, p95_ms, max_ms of wall time, and
//                                   cpu_*_ms of the GUI thread's own CPU time,
//                                   which other processes on a shared machine
//                                   do not inflate): p95 <= 6 ms and no frame
//                                   over 12.5 ms (one frame at 80 Hz).
//                                   Thumbnail on screen after its cell
//                                   appeared (disk_frames_p95, memory_frames_max):
//                                   a disk-cached thumbnail <= 2 frames.
//   BM_SharpSwap                    two columns of 720-point cells over
//                                   photos whose 1024-pixel grid tier is in
//                                   the disk cache: frames drawn while the
//                                   visible cells show their thumbnails and
//                                   then swap in the grid tier (counters
//                                   p95_ms, max_ms, cpu_*, swapped): no
//                                   frame over 12.5 ms, every visible cell
//                                   swapped.
//   BM_EmbeddedPreview              a cell whose photo has no cached
//                                   thumbnail, made from the RAW file's
//                                   embedded preview (counter ms_p50).
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>
#include <algorithm>
#include <ctime>

#include "app/library/library_model.h"
#include "app/library/mosaic_cache.h"
#include "app/library/photo_collection_view.h"
#include "catalog/catalog_store.h"
#include "files/disk_preview_cache.h"
#include "bench/library/library_bench_support.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

using namespace bench_support;

constexpr int kPhotos = 100'000;
constexpr int kThumbnails = 5000;  // the photos a scroll pass reaches
constexpr int kEmbeddedFrom = 90'000, kEmbeddedCount = 14;
constexpr int kSharpCells = 64;  // photos with their grid tier cached as well
constexpr int kFrames = 100;
constexpr double kFrameBudgetMs = 12.5;

struct World {
  TempHome home;
  std::filesystem::path photos = home.path() / "photos";
  MosaicCache mosaics{320'000'000, [](const std::filesystem::path&) { return RawMosaic{}; }};
  std::unique_ptr<LibraryModel> model;
  QQmlEngine engine;
  std::unique_ptr<QQuickWindow> window;
  QQuickItem* root = nullptr;
  PhotoCollectionView* view = nullptr;
  QQuickItem* flick = nullptr;

  std::filesystem::path photo(int i) const { return photos / ("IMG_" + std::to_string(i) + ".dng"); }

  World() {
    {
      CatalogStore store(home.path() / "data" / "catalog.sqlite");
      DiskPreviewCache disk(home.path() / "previews");
      auto thumb = Image::make(256, 171);
      auto gridTier = Image::make(1024, 683);
      for (std::int64_t y = 0; y < gridTier->height(); ++y) {
        for (std::int64_t x = 0; x < gridTier->width(); ++x) {
          std::uint8_t* p = gridTier->pixel(x, y);
          p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(y), p[2] = 90;
        }
      }
      insertGenerated(store, kPhotos, [&](int i) {
        NewImage n;
        n.absolutePath = photo(i).string();
        if (i < kThumbnails) {
          writeTestFile(n.absolutePath, "raw " + std::to_string(i));
          for (std::int64_t y = 0; y < thumb->height(); ++y) {
            for (std::int64_t x = 0; x < thumb->width(); ++x) {
              std::uint8_t* p = thumb->pixel(x, y);
              p[0] = static_cast<std::uint8_t>(i * 7 + x);
              p[1] = static_cast<std::uint8_t>(i * 13 + y);
              p[2] = static_cast<std::uint8_t>(i * 29);
            }
          }
          disk.store(*thumb, PreviewKey{ImageID{i + 1}, 0, PreviewTier::thumb}, *SourceStamp::read(n.absolutePath),
                     false);
          if (i < kSharpCells) {
            disk.store(*gridTier, PreviewKey{ImageID{i + 1}, 0, PreviewTier::grid},
                       *SourceStamp::read(n.absolutePath), false);
          }
        } else if (i >= kEmbeddedFrom && i < kEmbeddedFrom + kEmbeddedCount) {
          std::filesystem::create_directories(photos);
          std::filesystem::create_symlink(ZELTO_CR2_SAMPLE, n.absolutePath);  // the same camera file
        }
        n.contentHash = "h" + std::to_string(i);
        n.captureDate = timeFromSeconds(1.7e9 + i * 1200.0);  // 72 photos a day
        n.width = 600;
        n.height = 400;
        return n;
      });
    }
    model = openLibrary(home.path(), mosaics, kPhotos);

    root = showQuick(engine, *model,
                     "import QtQuick\nimport \"qrc:/zelto/library/qml\"\nPhotoCollection { model: library; "
                     "columnCount: library.gridColumns }",
                     {1440, 900}, window);
    view = root->findChild<PhotoCollectionView*>("photoCollectionView");
    flick = root->property("flickable").value<QQuickItem*>();
    pump(200);
  }

  void frame() { benchmark::DoNotOptimize(window->grabWindow()); }
};

World& world() {
  static World* w = new World;
  return *w;
}


void BM_Scroll(benchmark::State& state) {
  World& w = world();
  const int columns = static_cast<int>(state.range(0));
  const bool grouped = state.range(1) != 0;
  w.model->setGridColumns(columns);
  w.model->setGroupByDay(grouped);
  if (grouped) waitUntil([&] { return !w.model->dayGroups().empty(); });
  w.flick->setProperty("contentY", 0.0);
  w.model->previews().clearMemory();
  pump(100);
  w.frame();
  pump(300);
  w.view->takeThumbnailLatencies();
  std::vector<double> frames, cpu;
  std::vector<double> diskFrames, memoryFrames;
  for (auto _ : state) {
    const double step = 900.0 / 9;
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 0; i < kFrames; ++i) {
        QElapsedTimer t;
        t.start();
        const double c0 = threadCpuMs();
        const double y = pass == 0 ? step * (i + 1) : step * (kFrames - 1 - i);
        w.flick->setProperty("contentY", y);
        w.frame();
        const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
        frames.push_back(ms);
        cpu.push_back(threadCpuMs() - c0);
        while (static_cast<double>(t.nsecsElapsed()) / 1e6 < kFrameBudgetMs) {
          QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
      }
      for (const ThumbnailLatency& l : w.view->takeThumbnailLatencies()) {
        (l.source == ThumbnailLatency::Source::memory ? memoryFrames : diskFrames)
            .push_back(static_cast<double>(l.frames));
      }
    }
  }
  state.counters["p50_ms"] = percentile(frames, 0.5);
  state.counters["p95_ms"] = percentile(frames, 0.95);
  state.counters["max_ms"] = percentile(frames, 1.0);
  state.counters["cpu_p50_ms"] = percentile(cpu, 0.5);
  state.counters["cpu_p95_ms"] = percentile(cpu, 0.95);
  state.counters["cpu_max_ms"] = percentile(cpu, 1.0);
  state.counters["disk_frames_p50"] = percentile(diskFrames, 0.5);
  state.counters["disk_frames_p95"] = percentile(diskFrames, 0.95);
  state.counters["disk_frames_max"] = percentile(diskFrames, 1.0);
  state.counters["memory_frames_max"] = percentile(memoryFrames, 1.0);
  state.counters["cells"] = static_cast<double>(diskFrames.size() + memoryFrames.size());
}
BENCHMARK(BM_Scroll)
    ->Args({14, 0})
    ->Args({14, 1})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_SharpSwap(benchmark::State& state) {
  World& w = world();
  w.model->setGridColumns(2);
  w.model->setGroupByDay(false);
  std::vector<double> frames, cpu;
  int swapped = 0, visible = 0;
  for (auto _ : state) {
    w.flick->setProperty("contentY", 900.0 * 3);
    pump(100);
    w.model->previews().clearMemory();
    w.flick->setProperty("contentY", 0.0);  // rebinds the first rows, thumbnails first
    QElapsedTimer all;
    all.start();
    auto sharpCells = [&] {
      int n = 0;
      for (int i = 0; i < 4; ++i) n += w.view->cellInfo(i).value("thumbnailWidth").toInt() == 1024;
      return n;
    };
    while (all.elapsed() < 5000 && sharpCells() < 4) {
      QElapsedTimer t;
      t.start();
      const double c0 = threadCpuMs();
      w.frame();
      frames.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
      cpu.push_back(threadCpuMs() - c0);
      while (static_cast<double>(t.nsecsElapsed()) / 1e6 < kFrameBudgetMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      }
    }
    swapped = sharpCells();
    visible = 4;
  }
  state.counters["p50_ms"] = percentile(frames, 0.5);
  state.counters["p95_ms"] = percentile(frames, 0.95);
  state.counters["max_ms"] = percentile(frames, 1.0);
  state.counters["cpu_p95_ms"] = percentile(cpu, 0.95);
  state.counters["cpu_max_ms"] = percentile(cpu, 1.0);
  state.counters["frames"] = static_cast<double>(frames.size());
  state.counters["swapped"] = swapped;
  state.counters["visible"] = visible;
}
BENCHMARK(BM_SharpSwap)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_EmbeddedPreview(benchmark::State& state) {
  World& w = world();
  w.model->setGridColumns(14);
  w.model->setGroupByDay(false);
  pump(100);
  std::vector<double> ms;
  for (auto _ : state) {
    w.view->takeThumbnailLatencies();
    const QRectF target = w.view->frameOfIndex(kEmbeddedFrom);
    w.flick->setProperty("contentY", target.top());
    waitUntil(
        [&] {
          w.frame();
          pump(5);
          for (int i = kEmbeddedFrom; i < kEmbeddedFrom + 14; ++i) {
            if (!w.view->cellInfo(i).value("hasThumbnail").toBool()) return false;
          }
          return true;
        },
        20000);
    for (const ThumbnailLatency& l : w.view->takeThumbnailLatencies()) {
      if (l.source == ThumbnailLatency::Source::generated) ms.push_back(l.milliseconds);
    }
  }
  state.counters["ms_p50"] = percentile(ms, 0.5);
  state.counters["ms_max"] = percentile(ms, 1.0);
  state.counters["cells"] = static_cast<double>(ms.size());
}
BENCHMARK(BM_EmbeddedPreview)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelto

int main(int argc, char** argv) { return zelto::bench_support::runQuickBenchmarks(argc, argv); }
