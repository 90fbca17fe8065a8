/*
 * Gathers launch, scroll, memory, thermal and display measurements for a telemetry service, and
 * gives the GUI its consent state, preview and diagnostics export. The constructor fills in
 * missing options and builds the service; the timers, application hooks and memory-pressure
 * watcher begin only with start(). Slower work runs on `work_` and hands its results to `gate_`,
 * whose closures update members or emit signals. `consent_` is a copy of the service's answer and
 * has to be refreshed after a change there.
 */
#include "app/onboarding/telemetry_center.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <fstream>
#include <sstream>

#include "app/library/gui_gate.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/worker_pool.h"
#include "platform/fs/atomic_file.h"
#include "raw/raw_file_opener.h"
#include "telemetry/bundle_info.h"
#include "telemetry/diagnostics_export.h"

namespace zelto {

namespace {

constexpr double kCheckpointInterval = 600;  // seconds

std::vector<ScreenFacts> currentScreens() {
  std::vector<ScreenFacts> out;
  for (QScreen* s : QGuiApplication::screens()) out.push_back({s->refreshRate(), 1.0});
  return out;
}

// VmRSS of a /proc status text, in bytes.
std::optional<double> residentBytes(const std::string& statusFile) {
  std::ifstream in(statusFile);
  std::string line;
  while (std::getline(in, line)) {
    // Matches only at the start of the line; the six characters skipped below are the length of
    // this prefix.
    if (line.rfind("VmRSS:", 0) != 0) continue;
    std::istringstream fields(line.substr(6));
    double kB = 0;
    // The kernel reports kB: "VmRSS: 204800 kB" gives 204800 × 1024 = 209715200 bytes, which
    // sampleFootprint() records as 200 MiB.
    if (fields >> kB) return kB * 1024;
  }
  return std::nullopt;
}

}  // namespace

TelemetryCenter::Options TelemetryCenter::standardOptions(std::shared_ptr<UserDefaults> defaults, std::string channel) {
  Options o;
  o.config = TelemetryConfig::load(BundleInfo::main(), processEnvironment({"ZELTO_POSTHOG_KEY", "ZELTO_POSTHOG_HOST"}));
  o.defaults = std::move(defaults);
  o.queueFile = EventQueue::defaultURL();
  o.transport = std::make_shared<HttpTransport>();
  o.channel = std::move(channel);
  return o;
}

// Bounds the wait for the queue file by `limit`. With no file, or when the wait ends first, the
// caller still gets a usable pointer, to a queue created without a file.
std::shared_ptr<EventQueue> TelemetryCenter::readQueue(const std::optional<std::filesystem::path>& file,
                                                       std::chrono::milliseconds limit) {
  // Owned by the read too, which may end after the wait gave up on it.
  const auto read = std::make_shared<std::shared_ptr<EventQueue>>();
  if (file && RawFileOpener::shared().run(
                  *file, [read, file] { *read = std::make_shared<EventQueue>(file); },
                  RawFileOpener::Clock::now() + limit)) {
    return *read;
  }
  return std::make_shared<EventQueue>(std::nullopt);
}

TelemetryCenter::TelemetryCenter(Options options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      recorder_(options_.recorder ? *options_.recorder : PerfRecorder::shared()),
      scroll_(recorder_),
      gate_(std::make_shared<GuiGate>(this)) {
  // Has to precede the service: its store receives only the raw pointer, while `options_` keeps
  // the object alive.
  if (!options_.defaults) options_.defaults = std::make_shared<InMemoryDefaults>();
  if (!options_.now) options_.now = [] { return std::chrono::system_clock::now(); };
  // The interval counts from construction, so the first checkpoint has to wait it out too.
  lastCheckpoint_ = options_.now();
  service_ = std::make_shared<TelemetryService>(TelemetryService::Parts{
      .config = options_.config,
      .channel = options_.channel,
      .store = {options_.defaults.get()},
      .queue = options_.queue ? options_.queue : std::make_shared<EventQueue>(options_.queueFile),
      .transport = options_.transport,
      .recorder = &recorder_,
      .now = options_.now,
      .flushInterval = 1800,
      .runsBackgroundWork = options_.runsBackgroundWork,
  });
  consent_ = service_->consent();
  sampler_.setInterval(static_cast<int>(options_.footprintInterval.count()));
  connect(&sampler_, &QTimer::timeout, this, &TelemetryCenter::sampleFootprint);
  thermalTimer_.setInterval(static_cast<int>(options_.thermalInterval.count()));
  connect(&thermalTimer_, &QTimer::timeout, this, &TelemetryCenter::pollThermalState);
}

// Jobs may still be running here. They share ownership of the gate and use `this` only inside
// closures posted to it, so new background work must keep to that pattern.
TelemetryCenter::~TelemetryCenter() { gate_->close(); }

QString TelemetryCenter::consentText() const {
  const std::string_view s = toString(consent_);
  return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

void TelemetryCenter::setPromptHandled(bool handled) {
  if (handled == promptHandled_) return;
  promptHandled_ = handled;
  emit promptHandledChanged();
}

QString TelemetryCenter::installIDText() const {
  // Without an opt-in the text is empty, even if the service holds an identifier.
  if (consent_ != TelemetryConsent::optedIn) return {};
  auto id = service_->installID();
  return id ? QString::fromStdString(*id) : QString();
}

void TelemetryCenter::refreshConsent() {
  const TelemetryConsent now = service_->consent();
  if (now == consent_) return;
  consent_ = now;
  emit consentChanged();
}

void TelemetryCenter::start() {
  // A second call would duplicate the signal connections made below, and every event would then be
  // handled twice.
  if (started_) return;
  started_ = true;
  recordDisplayFacts(currentScreens());
  watchApplication();
  memoryPressure_.start(
      [gate = gate_, this](MemoryPressureLevel level) { gate->post([this, level] { recordMemoryPressure(level); }); },
      options_.memory);
  // Sampled once by hand because the timer first fires only after a full interval.
  sampleFootprint();
  sampler_.start();
  pollThermalState();
  thermalTimer_.start();
  service_->startIfConsented();
}

void TelemetryCenter::watchApplication() {
  // The cast gives null without a GUI application; the hooks are then skipped while the rest of
  // start() goes on.
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return;
  connect(app, &QCoreApplication::aboutToQuit, this, [service = service_] { service->shutdown(); });
  connect(app, &QGuiApplication::applicationStateChanged, this,
          [this, previous = app->applicationState()](Qt::ApplicationState state) mutable {
            // Only leaving the active state triggers a checkpoint; a later move between two
            // inactive states does not. `previous` lives in the closure, hence `mutable`.
            if (previous == Qt::ApplicationActive && state != Qt::ApplicationActive) checkpoint();
            previous = state;
          });
  auto screensChanged = [this] { recordDisplayFacts(currentScreens()); };
  auto watchScreen = [this, screensChanged](QScreen* s) {
    connect(s, &QScreen::refreshRateChanged, this, screensChanged);
  };
  // Screens already present send no screenAdded, so they are watched here and later ones in the
  // handler below.
  for (QScreen* s : QGuiApplication::screens()) watchScreen(s);
  connect(app, &QGuiApplication::screenAdded, this, [screensChanged, watchScreen](QScreen* s) {
    watchScreen(s);
    screensChanged();
  });
  connect(app, &QGuiApplication::screenRemoved, this, screensChanged);
}

bool TelemetryCenter::shouldPrompt() const {
  return service_->isConfigured() && consent_ == TelemetryConsent::undecided && !promptHandled_;
}

void TelemetryCenter::setConsent(bool optIn) {
  setPromptHandled(true);
  service_->setOptedIn(optIn);
  // Reads the answer back from the service instead of assuming `optIn`. If it changed,
  // consentChanged fires here and again below, so receivers must accept a repeat.
  refreshConsent();
  emit consentChanged();  // the identifier may be new even when the answer is the same
}

void TelemetryCenter::recordFirstFrame(std::optional<double> secondsSinceStart) {
  if (firstFrameRecorded_) return;
  // Set before the range check, so an unusable first value uses up the only chance: 0 followed by
  // 1.5 records nothing.
  firstFrameRecorded_ = true;
  if (!secondsSinceStart || *secondsSinceStart <= 0 || *secondsSinceStart >= 120) return;
  recorder_.recordDuration("launch.first-frame", std::nullopt, *secondsSinceStart);
}

void TelemetryCenter::recordLibrarySize(std::int64_t photos) {
  // Only the band is passed on, not the exact number of photos.
  service_->setProperty("library_size", JSONValue(std::string(libraryBand(photos))));
}

void TelemetryCenter::recordDisplayFacts(const std::vector<ScreenFacts>& screens) {
  const DisplayFacts f = displayFacts(screens);
  service_->setProperty("display_hz", JSONValue(f.hz));
  service_->setProperty("display_count", JSONValue(f.count));
  service_->setProperty("edr_display", JSONValue(f.edr));
  // The first screen supplies the interval until scrollStarted() sets the one of the window's own
  // screen. The floor of 1 Hz avoids dividing by zero.
  if (!screens.empty()) expectedInterval_ = 1.0 / std::max(1.0, screens.front().refreshRate);
}

void TelemetryCenter::checkpoint() {
  if (consent_ != TelemetryConsent::optedIn) return;
  const TimePoint now = options_.now();
  // Strictly more than the interval must have passed: 600 s is skipped, 601 s goes through.
  if (std::chrono::duration<double>(now - lastCheckpoint_).count() <= kCheckpointInterval) return;
  // Updated before the job is queued, so quick switches away from the application don't pile up
  // checkpoints.
  lastCheckpoint_ = now;
  emit checkpointStarted();
  work_.async([service = service_] { service->checkpoint(); });
}

void TelemetryCenter::recordMemoryPressure(MemoryPressureLevel level) {
  // Any level other than critical counts as a warning.
  recorder_.increment(level == MemoryPressureLevel::critical ? "memory.pressure.critical" : "memory.pressure.warning", 1);
}

void TelemetryCenter::sampleFootprint() {
  if (auto bytes = residentBytes(options_.statusFile)) {
    recorder_.record("process.footprint", std::nullopt, *bytes / 1'048'576.0, "MiB");
  }
}

void TelemetryCenter::pollThermalState() {
  // The state is read on a worker, and only the result reaches the members, through the gate.
  work_.async([gate = gate_, this, root = options_.thermalRoot] {
    const ThermalState state = readThermalState(root);
    gate->post([this, state] { thermalStateRead(state); });
  });
}

void TelemetryCenter::thermalStateRead(ThermalState state) {
  // The first reading is just a baseline, since it shows no change. Afterwards only transitions
  // count: readings A, A, B, B add one count at most, for B.
  const bool first = !thermalBaseline_;
  thermalBaseline_ = true;
  if (!first && state == thermalState_) return;
  thermalState_ = state;
  if (!first) recordThermalState(state);
}

void TelemetryCenter::recordThermalState(ThermalState state) {
  // States without a counter name are remembered by the caller but not counted.
  if (auto name = thermalCounterName(state)) recorder_.increment(std::string(*name), 1);
}

void TelemetryCenter::scrollStarted(QQuickItem* view) {
  if (!view) return;
  // Drops the connection of a scroll that never ended; otherwise each frame would tick twice.
  QObject::disconnect(frames_);
  scrollView_ = view;
  QQuickWindow* window = view->window();
  const double rate = window && window->screen() ? window->screen()->refreshRate() : 60;
  // At 120 Hz this is 8.33 ms, so the monitor counts a frame as dropped above 12.5 ms.
  expectedInterval_ = 1.0 / (rate > 0 ? rate : 60);
  scroll_.start(rate);
  if (window) {
    // With a threaded render loop frameSwapped is emitted on the render thread; the queued
    // connection brings the call to this object's thread, where the scroll state is used without a
    // lock.
    frames_ = connect(window, &QQuickWindow::frameSwapped, this, &TelemetryCenter::frameSwapped, Qt::QueuedConnection);
  }
}

void TelemetryCenter::scrollEnded(QQuickItem* /*view*/) {
  QObject::disconnect(frames_);
  scroll_.stop();
  scrollView_ = nullptr;
}

void TelemetryCenter::frameSwapped() {
  // A call already queued can arrive after the disconnect, and the view or its window may be gone
  // by then, so everything is checked again.
  if (!scrollView_ || !scrollView_->window() || !scroll_.isMeasuring()) {
    scrollEnded(nullptr);
    return;
  }
  scroll_.tick(static_cast<double>(monotonicNanos()) * 1e-9, expectedInterval_);
  // tick() stops the monitor itself on an interval out of range; further frames are then useless
  // until the next scrollStarted().
  if (!scroll_.isMeasuring()) QObject::disconnect(frames_);
}

void TelemetryCenter::loadPreview() {
  work_.async(
      [gate = gate_, service = service_, this] {
        std::string pending = service->pendingText();
        std::optional<std::string> last = service->lastSentText();
        gate->post([this, pending = std::move(pending), last = std::move(last)] {
          // An invalid QVariant means nothing was sent yet, which keeps that case distinct from an
          // empty text.
          emit previewReady(QString::fromStdString(pending), last ? QVariant(QString::fromStdString(*last)) : QVariant());
        });
      });
}

QString TelemetryCenter::diagnosticsFileName() const {
  return QString::fromStdString(DiagnosticsExport::fileName(std::chrono::system_clock::now()));
}

void TelemetryCenter::saveDiagnostics(const QUrl& file) {
  // A non-local URL is ignored without either result signal.
  if (!file.isLocalFile()) return;
  const std::filesystem::path path = file.toLocalFile().toStdString();
  // Resolved before the job starts, so the callback runs on the caller's thread; the fixed channel
  // serves when no callback is set.
  std::string channel = options_.currentChannel ? options_.currentChannel() : options_.channel;
  work_.async(
      [gate = gate_, this, path, channel = std::move(channel), recorder = &recorder_] {
        try {
          const std::string bytes =
              DiagnosticsExport::encode(*recorder, DeviceContext::current(BundleInfo::main(), channel));
          writeFileAtomically(path, bytes);
          gate->post([this, path] { emit diagnosticsSaved(QString::fromStdString(path.string())); });
        } catch (const std::exception& e) {
          gate->post([this, message = std::string(e.what())] {
            emit diagnosticsSaveFailed(QString::fromStdString(message));
          });
        }
      });
}

}  // namespace zelto

#include "moc_telemetry_center.cpp"
