// bench/shell_telemetry/shell_telemetry_bench.cpp: the telemetry centre's start, a scroll tick and the
// notices overlay's frame (the update check is update_check_bench.cpp).
// Goals: `TelemetryCenter::start` ≤ 3 ms on the GUI thread; one scroll-monitor
// tick ≤ 2 µs; a frame of the notices overlay with every entry this build
// has showing ≤ 16 ms (offscreen, software Qt Quick).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>

#include "app/library/library_model_test_support.h"
#include "app/onboarding/delays.h"
#include "app/onboarding/scroll_frame_monitor.h"
#include "app/onboarding/telemetry_center.h"
#include "app/onboarding/toast_model.h"
#include "platform/defaults/user_defaults.h"
#include "platform/fs/atomic_file.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zelto;

void BM_CentreStart(benchmark::State& state) {
  TempDir dir;
  for (auto _ : state) {
    TelemetryCenter::Options o;
    o.defaults = std::make_shared<InMemoryDefaults>();
    o.queueFile = dir.path() / "queue.json";
    o.transport = std::make_shared<HttpTransport>();
    o.runsBackgroundWork = false;
    TelemetryCenter center(std::move(o));
    const std::int64_t t0 = monotonicNanos();
    center.start();
    state.SetIterationTime(static_cast<double>(monotonicNanos() - t0) * 1e-9);
  }
}
BENCHMARK(BM_CentreStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

void BM_ScrollTick(benchmark::State& state) {
  PerfRecorder recorder;
  ScrollFrameMonitor monitor(recorder);
  monitor.start(120);
  double t = 1;
  for (auto _ : state) {
    monitor.tick(t += 1.0 / 120, 1.0 / 120);
    if (!monitor.isMeasuring()) monitor.start(120);
  }
}
BENCHMARK(BM_ScrollTick)->Unit(benchmark::kNanosecond);

void BM_OverlayFrame(benchmark::State& state) {
  testing_support::LibraryFixture f(3);
  ManualDelays delays;
  ToastModel toasts(*f.model, nullptr, nullptr, delays);
  f.model->setErrorMessage("Could not verify files: the volume went away");
  QQmlEngine engine;
  engine.rootContext()->setContextProperty("library", f.model.get());
  engine.rootContext()->setContextProperty("toasts", &toasts);
  QQmlComponent c(&engine);
  c.setData("import QtQuick\nimport QtQuick.Controls\nApplicationWindow { width: 900; height: 300; visible: true\n"
            "Column { anchors.bottom: parent.bottom; anchors.horizontalCenter: parent.horizontalCenter; spacing: 6\n"
            "ErrorToast {} ImportToast {} MissingToast {} TemporaryCatalogToast {} ErrorToast {} ErrorToast {}\n"
            "ErrorToast {} ErrorToast {} ErrorToast {} ErrorToast {} ErrorToast {} } }",
            QUrl("qrc:/zelto/onboarding/qml/Bench.qml"));
  std::unique_ptr<QQuickWindow> w(qobject_cast<QQuickWindow*>(c.create()));
  if (!w) {
    state.SkipWithError("the overlay did not load");
    return;
  }
  testing_support::settle(400);
  int n = 0;
  for (auto _ : state) {
    f.model->setErrorMessage("Could not verify files: " + std::to_string(++n));  // the cards' text changes
    benchmark::DoNotOptimize(w->grabWindow());
  }
}
BENCHMARK(BM_OverlayFrame)->Unit(benchmark::kMillisecond)->UseRealTime();


}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_QUICK_BACKEND", "software");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
