// app/onboarding/telemetry_center.h: the application's side of opt-in telemetry.
//
// One per process, owned by the application object. It owns the telemetry
// service (which sends nothing without a configuration and the user's yes)
// and feeds it and the performance recorder with what only the application
// sees. `consent` ("undecided", "optedIn", "optedOut"; "optedOut" whenever
// there is no configuration) and `promptHandled` (true once the consent
// prompt was shown or answered in this run) notify only on change.
//
// `start` (once): display facts from the screens (the highest refresh rate,
// their number; no screen here reports a headroom above 1, so
// "edr_display" is false), again on every screen change; a checkpoint
// when the application leaves the active state (only opted in, at most
// every 600 s, never in the first 600 s); the service's shutdown at
// `aboutToQuit`, which waits until the queue file is written; memory
// pressure counted from the render engine's monitor; the resident memory
// (VmRSS) sampled at once and every 30 s as "process.footprint" (resident,
// not a physical footprint); the machine's thermal state read from
// /sys/class/thermal every 10 s (off the GUI thread), each change to fair,
// serious or critical counted as "thermal.<state>" (the first reading is
// the starting point, a return to nominal counts nothing); then the
// service if opted in. The GUI thread's stall watch is the shell's.
//
// `loadPreview` and `saveDiagnostics` work off the GUI thread and answer by
// signal; a failed save writes nothing and reports the error.
//
// Example:
//   TelemetryCenter center(TelemetryCenter::standardOptions(defaults));
//   center.start();
//   if (center.shouldPrompt()) ...   center.setConsent(true);
#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/onboarding/notice_texts.h"
#include "app/onboarding/scroll_frame_monitor.h"
#include "platform/dispatch/serial_queue.h"
#include "render/memory_pressure_monitor.h"
#include "telemetry/thermal_state.h"
#include "telemetry/telemetry_service.h"

namespace zelto {

class GuiGate;
class UserDefaults;

class TelemetryCenter : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString consent READ consentText NOTIFY consentChanged)
  Q_PROPERTY(bool promptHandled READ promptHandled WRITE setPromptHandled NOTIFY promptHandledChanged)
  Q_PROPERTY(bool isConfigured READ isConfigured CONSTANT)
  Q_PROPERTY(QString installID READ installIDText NOTIFY consentChanged)

 public:
  struct Options {
    std::optional<TelemetryConfig> config;
    std::shared_ptr<UserDefaults> defaults;
    std::optional<std::filesystem::path> queueFile;
    /// The queue as the program's start read it (readQueue); none: read
    /// from `queueFile` as the centre is made, on the caller's thread.
    std::shared_ptr<EventQueue> queue;
    std::shared_ptr<TelemetryTransport> transport;
    std::string channel = "stable";
    // The channel in force when a diagnostics file is saved (the user may
    // have switched since start-up); `channel` when empty.
    std::function<std::string()> currentChannel;
    PerfRecorder* recorder = nullptr;                 // the shared one when null
    std::function<TimePoint()> now;                   // the wall clock when empty
    bool runsBackgroundWork = true;
    MemoryPressureMonitor::Options memory;            // tests point it at their own meminfo file
    std::chrono::milliseconds footprintInterval{30'000};
    std::string statusFile = "/proc/self/status";
    std::filesystem::path thermalRoot = "/sys/class/thermal";
    std::chrono::milliseconds thermalInterval{10'000};
  };
  /// The build's configuration, the standard queue file, the https transport.
  static Options standardOptions(std::shared_ptr<UserDefaults> defaults, std::string channel);

  /// The queue of `file`, read on one of RawFileOpener's threads within
  /// `limit`, so that the program's start reads its data folder off the GUI
  /// thread. A file that has not answered by then (its share stopped just
  /// then, or holds that file) gives a queue that keeps this session's
  /// events in memory alone: the file stays as it is, for a later start.
  static std::shared_ptr<EventQueue> readQueue(const std::optional<std::filesystem::path>& file,
                                               std::chrono::milliseconds limit);

  explicit TelemetryCenter(Options options, QObject* parent = nullptr);
  ~TelemetryCenter() override;

  TelemetryService& service() { return *service_; }
  ScrollFrameMonitor& scroll() { return scroll_; }
  TelemetryConsent consent() const { return consent_; }
  QString consentText() const;
  bool promptHandled() const { return promptHandled_; }
  void setPromptHandled(bool handled);
  bool isConfigured() const { return service_->isConfigured(); }
  QString installIDText() const;
  bool isStarted() const { return started_; }

  void start();
  Q_INVOKABLE bool shouldPrompt() const;
  Q_INVOKABLE void setConsent(bool optIn);
  /// Once per process: the launch time when 0 < seconds < 120.
  void recordFirstFrame(std::optional<double> secondsSinceStart);
  void recordLibrarySize(std::int64_t photos);
  void recordDisplayFacts(const std::vector<ScreenFacts>& screens);
  /// The application left the active state.
  void checkpoint();
  void recordMemoryPressure(MemoryPressureLevel level);
  void sampleFootprint();
  /// Counts a change of the thermal state (nominal counts nothing).
  void recordThermalState(ThermalState state);
  ThermalState thermalState() const { return thermalState_; }

  /// Starts and ends the measuring of a live scroll of the grid or the
  /// filmstrip (`view` is the Flickable; its window's frames are timed).
  Q_INVOKABLE void scrollStarted(QQuickItem* view);
  Q_INVOKABLE void scrollEnded(QQuickItem* view);

  /// Loads both texts off the GUI thread; answers with `previewReady`.
  Q_INVOKABLE void loadPreview();
  /// "Zelto-diagnostics-<local date and time>.json".
  Q_INVOKABLE QString diagnosticsFileName() const;
  /// Asks the library window for a place to save (its save panel answers
  /// with `saveDiagnostics` or nothing).
  Q_INVOKABLE void requestDiagnosticsSave() { emit diagnosticsSaveRequested(); }
  /// Writes the diagnostics file to `file` atomically, off the GUI thread.
  Q_INVOKABLE void saveDiagnostics(const QUrl& file);

 signals:
  void consentChanged();
  void promptHandledChanged();
  void previewReady(const QString& pending, const QVariant& lastSent);
  void diagnosticsSaveRequested();
  void diagnosticsSaved(const QString& path);
  void diagnosticsSaveFailed(const QString& message);
  /// A checkpoint began (tests watch the 600 s rule through it).
  void checkpointStarted();

 private:
  void refreshConsent();
  void watchApplication();
  void frameSwapped();
  void pollThermalState();
  void thermalStateRead(ThermalState state);

  Options options_;
  PerfRecorder& recorder_;
  std::shared_ptr<TelemetryService> service_;
  TelemetryConsent consent_ = TelemetryConsent::optedOut;
  bool promptHandled_ = false;
  bool started_ = false;
  TimePoint lastCheckpoint_;
  bool firstFrameRecorded_ = false;
  ScrollFrameMonitor scroll_;
  QPointer<QQuickItem> scrollView_;
  QMetaObject::Connection frames_;
  double expectedInterval_ = 1.0 / 60;
  MemoryPressureMonitor memoryPressure_;
  QTimer sampler_;
  QTimer thermalTimer_;
  ThermalState thermalState_ = ThermalState::nominal;
  bool thermalBaseline_ = false;
  std::shared_ptr<GuiGate> gate_;
  // The background work (checkpoints, the data preview, diagnostics), one
  // task at a time; last, so that it has ended before anything it uses goes.
  SerialQueue work_{WorkerPool::shared(), "zelto.telemetry.centre", Priority::utility};
};

}  // namespace zelto
