// bench/shell_telemetry/shell_telemetry_bench.cpp: the telemetry centre's start, a scroll tick and the
// notices overlay's frame (the update check is update_check_bench.cpp).
// Goals: `TelemetryCenter::start` ≤ 3 ms on the GUI thread; one scroll-monitor
// tick ≤ 2 µs; a frame of the notices overlay with its notices showing
// ≤ 16 ms (offscreen, software Qt Quick).
#include <benchmark/benchmark.h>

#include "bench/support/bench_goals.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <cstdlib>

#include "app/cull/cull_model.h"
#include "app/presets/batch_edit_model.h"
#include "app/ingest/card_monitor.h"
#include "app/ingest/event_workflow.h"
#include "app/library/library_model_test_support.h"
#include "app/onboarding/delays.h"
#include "app/onboarding/scroll_frame_monitor.h"
#include "app/onboarding/telemetry_center.h"
#include "app/onboarding/onboarding_model.h"
#include "app/onboarding/testing/notice_states.h"
#include "app/onboarding/toast_model.h"
#include "app/shell/zelto_app.h"
#include "app/tether/tether_model.h"
#include "photo/catalog_locator.h"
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

// The application's models, each brought into the state its notice
// reports, and the real overlay over them in a window of its own (its
// timers on a manual clock, so nothing leaves while it is measured). The
// card notice wants a photo being edited and the missing originals the
// grid: the one state that shows both is editing flagged in the grid. A
// temporary catalog is never checked against the disk, so its notice and
// the missing originals never show together: the frame is measured with
// each of them beside the other nine (argument 1: the temporary catalog).
void BM_OverlayFrame(benchmark::State& state) {
  using namespace testing_support;
  TempHome home;
  ZeltoApp::Options o;
  o.environment = LibraryEnvironment::standard();
  o.environment.smoke = true;
  o.arguments = {"zelto"};
  o.environment.defaults->set(OnboardingModel::completedKey, true);
  const bool temporary = state.range(0) == 1;
  // A catalog that cannot be opened: the session's catalog is temporary.
  if (temporary) {
    std::filesystem::create_directories(CatalogLocator::resolveActiveCatalog(o.environment.dataFolder) / "catalog.sqlite");
  }
  ZeltoApp app(std::move(o));
  QQmlApplicationEngine engine;
  QQuickWindow* libraryWindow = app.showLibraryWindow(engine);
  LibraryModel& library = app.library();
  const std::filesystem::path h = home.path();
  ManualDelays delays;  // made before the first import, whose result then stays
  ToastModel toasts(library,
                    {&app.cull(), &app.merger(), &app.batch(), &app.tether(), &app.cardMonitor(), &app.cardImport(), {}},
                    delays);
  std::string failed;
  if (!libraryWindow || library.catalogIsTemporary() != temporary) failed = "the catalog";
  if (failed.empty() && !connectHotFolder(app.tether(), h / "hot", h / "session")) failed = "tether";
  if (failed.empty() && !finishArchiveRun(app.archive(), h / "Pictures" / "event", h / "nas")) failed = "archive";
  if (failed.empty() && !finishBracketMerge(library, app.merger(), h / "brackets")) failed = "merge";
  importSampleCopies(library, h / "shoot", 2);
  std::filesystem::remove(h / "shoot" / "IMG_101.CR2");
  library.verifyFiles();
  if (failed.empty() && !temporary && !waitUntil([&] { return library.missingCount() == 1; }, 10000)) {
    failed = "missing originals";
  }

  QQmlContext context(engine.rootContext());
  context.setContextProperty("toasts", &toasts);
  QQmlComponent c(&engine);
  c.setData("import QtQuick\nimport QtQuick.Controls\nApplicationWindow { width: 900; height: 560; visible: true\n"
            "color: palette.window; palette.window: app.appearance.colors.window\n"
            "palette.windowText: app.appearance.colors.windowText; palette.mid: app.appearance.colors.mid\n"
            "palette.highlight: app.appearance.colors.highlight; palette.button: app.appearance.colors.button\n"
            "palette.buttonText: app.appearance.colors.buttonText\n"
            "ToastOverlay { anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom } }",
            QUrl("qrc:/zelto/onboarding/qml/Bench.qml"));
  std::unique_ptr<QQuickWindow> w(qobject_cast<QQuickWindow*>(c.create(&context)));
  if (!w) failed = "the overlay did not load";

  library.setIsEditing(true);
  writeSampleCopy(h / "hot" / "DSC_0001.CR2");
  if (failed.empty() && !waitUntil([&] { return app.tether().viewToastID().has_value(); }, 20000)) failed = "tether photo";
  const VolumeInfo card = cardVolume(h / "card", "EOS_DIGITAL", "0A1B-2C3D");
  app.cardMonitor().setOffer(CardMonitor::Offer{card.key(), card});
  app.cull().rejectBlurry();  // nothing to reject: its note says so
  app.batch().postNote("Rules applied to 3 new photos");
  if (failed.empty() && !waitUntil([&] { return toasts.hasActionNote() && toasts.finishedVisible(); }, 10000)) {
    failed = "cull note or import result";
  }
  library.setErrorMessage("Could not verify files: the volume went away");
  testing_support::settle(400);
  if (failed.empty()) {
    int showing = 0;
    for (QQuickItem* slot : w->findChildren<QQuickItem*>()) {
      if (slot->objectName().startsWith("toast.") && slot->isVisible()) ++showing;
    }
    if (showing != 10) failed = std::to_string(showing) + " notices show, not 10";
  }
  if (!failed.empty()) {
    state.SkipWithError(("not every notice showed: " + failed).c_str());
    return;
  }
  if (const char* shot = std::getenv("ZELTO_OVERLAY_SHOT")) {
    w->grabWindow().save(QString::fromUtf8(shot) + (temporary ? "_temporary.png" : "_persistent.png"));
  }
  int n = 0;
  for (auto _ : state) {
    library.setErrorMessage("Could not verify files: " + std::to_string(++n));  // the cards' text changes
    benchmark::DoNotOptimize(w->grabWindow());
  }
}
BENCHMARK(BM_OverlayFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);


}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_QUICK_BACKEND", "software");
  QGuiApplication app(argc, argv);
  const int status = zelto::bench::runBenchmarks(argc, argv);
  return status;
}
