// Tether window benchmarks: the intake of a burst of frames into the
// library, and live view on screen. Each runs once and reports counters.
//
// Goals:
//   BM_TetherWindowIntake  50 distinct 24 MP CFA DNGs (6000 × 4000, 16-bit,
//                          uncompressed, 48 MB each, with a full-size JPEG
//                          preview) announced by the simulated tether backend
//                          in one burst: the whole burst (download into the
//                          session folder, catalog insert, fit preview,
//                          selection in the library) at >= 0.5x the
//                          throughput of `cp` of the same 50 files into a
//                          folder in the same run (counter vs_cp), and
//                          <= 250 ms median from the end of a frame's
//                          download to its selection (select_median_ms).
//   BM_LiveViewScreen      live view at 30 fps of 1024 × 683 frames over the
//                          simulated link, drawn by the real tether window:
//                          <= 1 ms of GUI-thread time per picture drawn
//                          (gui_ms_per_picture), and the pipeline's decode
//                          (decode_ms: the median of the one-second means
//                          the statistics overlay shows, read every half
//                          second) within 1.2x of TurboJPEG decoding a frame
//                          of the same camera in a short tight loop at the
//                          same moments (decode_vs_turbojpeg).
//   BM_LiveViewDecode      decodeJpeg of a 1024 × 683 frame within 1.2x of
//                          the TurboJPEG tight loop (vs_turbojpeg), for the
//                          simulated camera's flat frame (arg 0) and a
//                          textured one (arg 1).
//
// Run under xvfb-run with QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=rhi for the
// application's own configuration (OpenGL on Mesa, threaded render loop;
// GUI time is the GUI thread's CPU plus its wait while the items sync); by
// default it runs offscreen with the software renderer, which draws on the
// GUI thread, so there the figure includes rasterising the window.
//
// The intake needs about 7 GB under $TMPDIR (the camera files, the session
// copies and the cp peer's copies, all on that one file system); on a tight
// disk run it with TMPDIR=/dev/shm/<folder>.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "app/tether/live_view_item.h"
#include "app/tether/tether_test_support.h"
#include "catalog/catalog_store.h"
#include "library_bench_support.h"
#include "platform/imageio/jpeg_codec.h"
#include "raw/testing/tiff_writer.h"
#include "tether/testing/mock_jpeg.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using Clock = std::chrono::steady_clock;
using bench_support::threadCpuMs;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) { return bench_support::percentile(std::move(v), 0.5); }

/// Runs the event loop, blocking between events, for `milliseconds`.
void runFor(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

// The simulated backend, noting when each download has ended.
class TimedBackend : public TetherBackend {
 public:
  explicit TimedBackend(std::shared_ptr<MockTetherBackend> inner) : inner_(std::move(inner)) {}
  std::string identifier() const override { return inner_->identifier(); }
  std::string displayName() const override { return inner_->displayName(); }
  Receiver<DiscoveryEvent> discoveredCameras() override { return inner_->discoveredCameras(); }
  Receiver<CameraEvent> connect(const TetherCamera& camera) override { return inner_->connect(camera); }
  void disconnect(const std::string& cameraID) override { inner_->disconnect(cameraID); }
  void download(const IncomingFile& file, const fs::path& destination,
                const std::function<void(double)>& progress) override {
    inner_->download(file, destination, progress);
    std::lock_guard lock(m_);
    ended_[file.name] = Clock::now();
  }
  std::optional<Clock::time_point> endOf(const std::string& name) {
    std::lock_guard lock(m_);
    const auto it = ended_.find(name);
    return it == ended_.end() ? std::nullopt : std::optional(it->second);
  }

 private:
  std::shared_ptr<MockTetherBackend> inner_;
  std::mutex m_;
  std::map<std::string, Clock::time_point> ended_;
};

/// 50 distinct camera files: every raw value depends on the file's number.
std::vector<fs::path> writeBurst(const fs::path& card, int count) {
  std::vector<fs::path> files;
  DngOptions o;
  o.width = 6000;
  o.height = 4000;
  o.whiteLevel = 16383;
  o.make = "Nikon";
  o.model = "Z 9";
  o.previews = {DngPreview{6000, 4000, makeJpeg(6000, 4000)}};  // full size, as cameras embed
  o.pixels.resize(static_cast<std::size_t>(o.width) * o.height);
  for (int i = 0; i < count; ++i) {
    for (std::uint32_t y = 0; y < o.height; ++y)
      for (std::uint32_t x = 0; x < o.width; ++x)
        o.pixels[static_cast<std::size_t>(y) * o.width + x] =
            static_cast<std::uint16_t>((x * 3 + y * 5 + static_cast<std::uint32_t>(i) * 977) & 0x3fff);
    char name[32];
    std::snprintf(name, sizeof name, "DSC_%04d.DNG", i + 1);
    files.push_back(card / name);
    writeTestFile(files.back(), makeDng(o));
  }
  return files;
}

void BM_TetherWindowIntake(benchmark::State& state) {
  constexpr int kFrames = 50;
  LibraryFixture library(0);
  const fs::path home = library.home.path();
  const fs::path card = home / "card", copies = home / "cp", folder = home / "Session";
  const std::vector<fs::path> files = writeBurst(card, kFrames);
  std::uintmax_t bytes = 0;
  for (const auto& f : files) bytes += fs::file_size(f);

  auto defaults = std::make_shared<InMemoryDefaults>();
  auto log = std::make_shared<TetherLog>(home / "tether.log", 10'000'000);
  auto mock = MockTetherBackend::make(std::nullopt, {}, std::make_shared<SystemTetherClock>(), LiveViewConfig{});
  auto timed = std::make_shared<TimedBackend>(mock);
  TetherModel::Options o;
  o.defaults = defaults;
  o.log = log;
  o.wireless = PTPIPBackend::make(defaults, fastWirelessSettings(home, log));
  o.today = "2024-05-17";
  o.backends = [timed] { return std::vector<std::shared_ptr<TetherBackend>>{timed}; };
  TetherModel model(o);
  model.setLibrary(library.model.get());
  fs::create_directories(folder);
  model.setCustomFolder(QString::fromStdString(folder.string()));
  model.startSession();
  if (!waitUntil([&] { return model.selectedCameraID() == "mock-z9"; }, 10000)) state.SkipWithError("no camera");
  model.connectCamera();
  if (!waitUntil([&] { return model.isConnected(); }, 10000)) state.SkipWithError("not connected");

  // Which camera file each named frame came from, and when it was selected.
  std::map<std::string, std::string> original;
  std::map<std::string, Clock::time_point> selected;
  QObject::connect(&model, &TetherModel::frameChanged, [&] {
    if (const auto& f = model.latestFrame()) original[f->url.string()] = f->originalName;
  });
  QObject::connect(&model, &TetherModel::frameTaken,
                   [&](const QString& path) { selected[path.toStdString()] = Clock::now(); });

  for (auto _ : state) {
    fs::create_directories(copies);
    const auto c0 = Clock::now();
    const std::string command = "cp '" + card.string() + "'/* '" + copies.string() + "'";
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
    const double cpMs = ms(Clock::now() - c0);
    fs::remove_all(copies);

    const auto t0 = Clock::now();
    for (const auto& f : files) {
      mock->emitFile(MockFrame{f.filename().string(), MockContent::copy(f), static_cast<std::int64_t>(fs::file_size(f)),
                               std::nullopt},
                     "mock-z9");
    }
    if (!waitUntil([&] { return selected.size() == kFrames; }, 600000)) state.SkipWithError("the burst did not end");
    Clock::time_point last = t0;
    std::vector<double> latencies;
    for (const auto& [path, at] : selected) {
      last = std::max(last, at);
      if (auto end = timed->endOf(original[path])) latencies.push_back(ms(at - *end));
    }
    const double burstMs = ms(last - t0);

    CatalogStore reader(library.data / "catalog.sqlite");
    const auto lastPath = std::prev(selected.end())->first;
    const std::optional<ImageID> lastID = reader.imageID(lastPath);
    if (library.model->ids().size() != kFrames || !lastID || !model.hasLatestImage())
      state.SkipWithError("not every frame reached the library with its preview");
    const double mb = static_cast<double>(bytes) / 1e6;
    state.counters["MB"] = mb;
    state.counters["cp_MBps"] = mb / (cpMs / 1e3);
    state.counters["intake_MBps"] = mb / (burstMs / 1e3);
    state.counters["vs_cp"] = cpMs / burstMs;
    state.counters["select_median_ms"] = median(latencies);
    state.counters["select_max_ms"] = latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end());
  }
}
BENCHMARK(BM_TetherWindowIntake)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// TurboJPEG in a tight loop: one handle, one buffer, the flags and pixel
// layout decodeJpeg uses. Mean ms per decode.
double turboJpegMs(const Bytes& jpeg, int rounds) {
  tjhandle h = tjInitDecompress();
  int w = 0, hgt = 0, sub = 0, space = 0;
  tjDecompressHeader3(h, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &w, &hgt, &sub, &space);
  std::vector<unsigned char> out(static_cast<std::size_t>(w) * hgt * 4);
  const auto t0 = Clock::now();
  for (int i = 0; i < rounds; ++i)
    tjDecompress2(h, jpeg.data(), static_cast<unsigned long>(jpeg.size()), out.data(), w, w * 4, hgt, TJPF_RGBA,
                  TJFLAG_FASTDCT);
  const double total = ms(Clock::now() - t0);
  tjDestroy(h);
  return total / rounds;
}

double decodeJpegMs(const Bytes& jpeg, int rounds) {
  const auto t0 = Clock::now();
  for (int i = 0; i < rounds; ++i) benchmark::DoNotOptimize(decodeJpeg(jpeg));
  return ms(Clock::now() - t0) / rounds;
}

/// A live-view-like 1024 × 683 frame with detail everywhere.
Bytes texturedFrame() {
  std::shared_ptr<Image> image = Image::make(1024, 683);
  std::uint32_t seed = 12345;
  for (std::int64_t y = 0; y < image->height(); ++y) {
    std::uint8_t* row = image->row(y);
    for (std::int64_t x = 0; x < image->width(); ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int noise = static_cast<int>(seed >> 27);
      row[x * 4 + 0] = static_cast<std::uint8_t>((x / 4 + noise) & 0xff);
      row[x * 4 + 1] = static_cast<std::uint8_t>((y / 3 + noise * 2) & 0xff);
      row[x * 4 + 2] = static_cast<std::uint8_t>(((x + y) / 8 + noise) & 0xff);
    }
  }
  return *encodeJpeg(*image, 0.8);
}

void BM_LiveViewDecode(benchmark::State& state) {
  const Bytes jpeg = state.range(0) == 0 ? MockJPEG::make(1024, 683, 3) : texturedFrame();
  for (auto _ : state) {
    // Alternating blocks, so a change of machine load meets both alike.
    std::vector<double> ours, peer;
    for (int block = 0; block < 10; ++block) {
      ours.push_back(decodeJpegMs(jpeg, 30));
      peer.push_back(turboJpegMs(jpeg, 30));
    }
    state.counters["jpeg_KB"] = static_cast<double>(jpeg.size()) / 1024;
    state.counters["decode_ms"] = median(ours);
    state.counters["turbojpeg_ms"] = median(peer);
    state.counters["vs_turbojpeg"] = median(ours) / median(peer);
  }
}
BENCHMARK(BM_LiveViewDecode)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LiveViewScreen(benchmark::State& state) {
  TetherRig rig;
  rig.mock->nikon().setScript({.width = 1024, .height = 683});
  TetherModel& model = rig.make();
  model.setLiveViewDebug(true);
  registerTetherViewTypes();
  QQmlEngine engine;
  engine.rootContext()->setContextProperty("tether", &model);
  QQmlComponent component(&engine);
  component.setData(R"(
    import QtQuick
    import QtQuick.Controls
    import "qrc:/zelto/tether/qml"
    ApplicationWindow { width: 980; height: 640; visible: true; TetherWindow { anchors.fill: parent } }
  )", QUrl("qrc:/bench/Main.qml"));
  std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
  if (!window) {
    state.SkipWithError(qPrintable(component.errorString()));
    return;
  }
  if (!rig.connectMock()) state.SkipWithError("not connected");
  model.toggleLiveView();
  if (!waitUntil([&] { return model.liveViewState() == "running"; }, 10000)) state.SkipWithError("no live view");
  auto* live = window->findChild<LiveViewItem*>("liveView");
  if (!live || !waitUntil([&] { return live->picturesDrawn() > 10; }, 10000)) state.SkipWithError("nothing drawn");
  std::atomic<int> swapped = 0;
  QObject::connect(window.get(), &QQuickWindow::frameSwapped, [&] { ++swapped; });
  // The GUI thread waits while the render thread synchronises the items
  // (updatePaintNode); that wait is GUI time as well.
  std::atomic<std::int64_t> syncStart = 0, syncNs = 0;
  std::atomic<bool> threaded = false;
  QObject::connect(
      window.get(), &QQuickWindow::beforeSynchronizing, window.get(),
      [&] {
        threaded = QThread::currentThread() != QCoreApplication::instance()->thread();
        syncStart = Clock::now().time_since_epoch().count();
      },
      Qt::DirectConnection);
  QObject::connect(
      window.get(), &QQuickWindow::afterSynchronizing, window.get(),
      [&] { syncNs += Clock::now().time_since_epoch().count() - syncStart; }, Qt::DirectConnection);

  for (auto _ : state) {
    const int drawn0 = live->picturesDrawn(), swapped0 = swapped;
    const std::int64_t sync0 = syncNs;
    const double cpu0 = threadCpuMs();
    // Meanwhile, every half second, the pipeline's decode mean of the last
    // second beside a short TurboJPEG tight loop, so both meet the same load.
    std::vector<double> ours, peers;
    std::atomic<bool> done = false;
    std::thread sampler([&] {
      const Bytes frame = MockJPEG::make(1024, 683, 7);
      while (!done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ours.push_back(model.liveSink().stats().decodeMs);
        peers.push_back(turboJpegMs(frame, 20));
      }
    });
    QElapsedTimer wall;
    wall.start();
    runFor(5000);
    const double cpu = threadCpuMs() - cpu0, seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    const int drawn = live->picturesDrawn() - drawn0;
    done = true;
    sampler.join();
    const double decode = median(ours), peer = median(peers);
    state.counters["pictures_per_s"] = drawn / seconds;
    state.counters["frames_swapped_per_s"] = (swapped - swapped0) / seconds;
    // Where the sync runs on the GUI thread it is already in its CPU time.
    const double syncMs = threaded ? static_cast<double>(syncNs - sync0) / 1e6 : 0;
    state.counters["gui_ms_per_picture"] = drawn > 0 ? (cpu + syncMs) / drawn : 0;
    state.counters["sync_wait_ms_per_picture"] = drawn > 0 ? syncMs / drawn : 0;
    state.counters["decode_ms"] = decode;
    state.counters["turbojpeg_ms"] = peer;
    state.counters["decode_vs_turbojpeg"] = decode / peer;
    state.SetLabel(std::string(window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software
                                   ? "software"
                                   : "rhi") +
                   (threaded ? ", render thread" : ", drawn on the GUI thread"));
  }
  model.toggleLiveView();
  waitUntil([&] { return !model.liveViewActive(); }, 8000);
}
BENCHMARK(BM_LiveViewScreen)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

[[maybe_unused]] const bool kGoals = bench::declareGoals({
    {"BM_TetherWindowIntake", "intake_MBps", bench::atLeastPeer(0.5), "cp_MBps"},
    {"BM_TetherWindowIntake", "select_median_ms", bench::atMost(250)},
    {"BM_LiveViewScreen", "gui_ms_per_picture", bench::atMost(1)},
    {"BM_LiveViewScreen", "decode_ms", bench::atMostPeer(1.2), "turbojpeg_ms"},
    {"BM_LiveViewDecode", "decode_ms", bench::atMostPeer(1.2), "turbojpeg_ms"},
});

}  // namespace
}  // namespace zelto

int main(int argc, char** argv) { return zelto::bench_support::runQuickBenchmarks(argc, argv); }
