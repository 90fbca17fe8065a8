// bench/library/library_bench_support.h: what the library benchmarks share:
// waiting on the event loop, a generated catalog written in batches, a
// library model over a temporary home, and the main of a benchmark that
// draws Qt Quick offscreen.
#pragma once

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <ctime>
#include <vector>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/library/library_model.h"
#include "app/scene_graph_atlas.h"
#include "bench/support/bench_goals.h"
#include "app/library/mosaic_cache.h"
#include "app/library/viewer/library_view_types.h"
#include "catalog/catalog_store.h"

namespace zelto::bench_support {

/// Runs the event loop until `done` or `ms` pass; the longest single pass
/// of the loop while waiting, in ms.
inline double waitUntil(const std::function<bool()>& done, int ms = 120000) {
  QElapsedTimer t;
  t.start();
  double longest = 0;
  while (!done() && t.elapsed() < ms) {
    QElapsedTimer pass;
    pass.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    longest = std::max(longest, static_cast<double>(pass.nsecsElapsed()) / 1e6);
    QThread::usleep(100);
  }
  return longest;
}

/// CPU time of the calling thread, in ms: its own cost, whatever else the
/// machine runs meanwhile.
inline double threadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

/// The value at fraction `p` (0 to 1) of `v` in order; 0 for none.
inline double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(std::min<double>(static_cast<double>(v.size() - 1), p * static_cast<double>(v.size())))];
}

/// Runs the event loop for `ms`.
inline void pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    QThread::usleep(200);
  }
}

/// Makes `qml` with `model` as `library` in its context and shows it in a
/// new window of `size`, which `window` receives; the made item, which the
/// caller deletes before the window.
inline QQuickItem* showQuick(QQmlEngine& engine, LibraryModel& model, const char* qml, QSize size,
                             std::unique_ptr<QQuickWindow>& window) {
  registerLibraryViewTypes();
  engine.rootContext()->setContextProperty(QStringLiteral("library"), &model);
  QQmlComponent c(&engine);
  c.setData(qml, QUrl("qrc:/zelto/bench/Host.qml"));
  auto* root = qobject_cast<QQuickItem*>(c.create());
  if (!root) qFatal("%s", qPrintable(c.errorString()));
  window = std::make_unique<QQuickWindow>();
  window->resize(size);
  root->setParentItem(window->contentItem());
  root->setSize(size);
  window->show();
  return root;
}

/// Things to end while the application still exists (windows, models):
/// run by `runQuickBenchmarks` after the benchmarks, last added first.
inline std::vector<std::function<void()>>& teardowns() {
  static std::vector<std::function<void()>> list;
  return list;
}
inline void onTeardown(std::function<void()> end) { teardowns().push_back(std::move(end)); }

/// Runs the registered benchmarks in a GUI application and checks their
/// goals (bench/support/bench_goals.h). On a display (scripts/bench gives
/// one under Xvfb) windows are drawn as the user sees them, by the default
/// scene graph on OpenGL; without one, offscreen by the software renderer.
inline int runQuickBenchmarks(int argc, char** argv) {
  askForLargeTextureAtlas();
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY") &&
      !qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  if (qgetenv("QT_QPA_PLATFORM") == "offscreen" && !qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) {
    qputenv("QT_QUICK_BACKEND", "software");
  }
  QGuiApplication app(argc, argv);
  const int status = bench::runBenchmarks(argc, argv);
  while (!teardowns().empty()) {
    auto end = std::move(teardowns().back());
    teardowns().pop_back();
    end();
  }
  return status;
}

/// When frames reach the screen: each frame's synchronisation (the GUI
/// thread's state copied to the scene graph) and its swap, as the render
/// thread (or the GUI thread, without one) reports them.
class SwapClock {
 public:
  explicit SwapClock(QQuickWindow& window) {
    synced_ = QObject::connect(&window, &QQuickWindow::afterSynchronizing, &window, [this] {
      std::lock_guard lock(mutex_);
      syncNs_ = now();
    }, Qt::DirectConnection);
    swapped_ = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [this] {
      std::lock_guard lock(mutex_);
      frames_.push_back({syncNs_, now()});
    }, Qt::DirectConnection);
  }
  /// Hide the window first: its render thread may be reporting a frame.
  ~SwapClock() {
    QObject::disconnect(synced_);
    QObject::disconnect(swapped_);
    std::lock_guard lock(mutex_);  // a report under way has ended
  }
  SwapClock(const SwapClock&) = delete;
  SwapClock& operator=(const SwapClock&) = delete;
  static std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  /// Runs the event loop until a frame synchronised at or after `sinceNs`
  /// has been swapped; ms from `sinceNs` to that swap, or nullopt after `limitMs`.
  std::optional<double> waitForFrameSince(std::int64_t sinceNs, int limitMs = 10000) {
    std::optional<double> shown;
    waitUntil([&] {
      std::lock_guard lock(mutex_);
      for (const auto& [sync, swap] : frames_) {
        if (sync >= sinceNs) shown = static_cast<double>(swap - sinceNs) / 1e6;
      }
      frames_.clear();
      return shown.has_value();
    }, limitMs);
    return shown;
  }
  /// As `waitForFrameSince`, but the time of every frame swapped meanwhile,
  /// each from the later of `sinceNs` and the swap before it: frames the
  /// scene asks for itself count as well, each from where the one before
  /// left the render thread free. Empty after `limitMs`.
  std::vector<double> framesSince(std::int64_t sinceNs, int limitMs = 10000) {
    std::vector<double> times;
    const bool done = waitUntil([&] {
      std::lock_guard lock(mutex_);
      bool shown = false;
      for (const auto& [sync, swap] : frames_) {
        if (swap > sinceNs) times.push_back(static_cast<double>(swap - std::max(sinceNs, lastSwapNs_)) / 1e6);
        lastSwapNs_ = swap;
        shown = shown || sync >= sinceNs;
      }
      frames_.clear();
      return shown;
    }, limitMs);
    return done ? times : std::vector<double>{};
  }

 private:
  QMetaObject::Connection synced_, swapped_;
  std::int64_t lastSwapNs_ = 0;  // of the last frame `framesSince` reported
  std::mutex mutex_;
  std::int64_t syncNs_ = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> frames_;  // (sync, swap)
};

/// Adds `count` photos made by `photo(i)` to `store`, 5000 per transaction.
inline void insertGenerated(CatalogStore& store, int count, const std::function<NewImage(int)>& photo) {
  std::vector<NewImage> batch;
  for (int i = 0; i < count; ++i) {
    batch.push_back(photo(i));
    if (batch.size() == 5000 || i + 1 == count) {
      store.insertImages(batch);
      batch.clear();
    }
  }
}

/// A library model over `home`'s "data" catalog and "previews" folder,
/// once its list holds `count` photos.
inline std::unique_ptr<LibraryModel> openLibrary(const std::filesystem::path& home, MosaicCache& mosaics,
                                                 std::size_t count) {
  LibraryEnvironment env;
  env.dataFolder = home / "data";
  env.defaultPreviews = home / "previews";
  env.defaults = std::make_shared<InMemoryDefaults>();
  env.smoke = true;
  env.mosaics = &mosaics;
  auto model = std::make_unique<LibraryModel>(env);
  waitUntil([&] { return model->ids().size() == count; });
  return model;
}

}  // namespace zelto::bench_support
