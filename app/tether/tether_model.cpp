/*
 * Joins the tether window, which lives on the GUI thread, to a capture session that works on other
 * threads. Setters share one path that changes the preferences, stores them and, for values the
 * session uses, has a worker push them to it. Events come back through a reader thread and the
 * gate to a single handler, which updates the cached state and emits signals; the views then read
 * their rows and texts from that state. Preferences are restored before a session can start, and a
 * restart clears the old session's state and shuts that session down before the next one is
 * created.
 */
#include "app/tether/tether_model.h"

#include <QCoreApplication>
#include <QDate>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QDateTime>
#include <QTimer>
#include <cmath>
#include <future>

#include "app/library/gui_gate.h"
#include "app/library/library_model.h"
#include "app/tether/tether_model_private.h"
#include "app/tether/tether_texts.h"
#include "platform/dispatch/worker_pool.h"
#include "tether/hotfolder/hot_folder_backend.h"
#include "tether/imagecapture/image_capture_backend.h"

namespace zelto {

namespace {

std::string todayText() { return QDate::currentDate().toString("yyyy-MM-dd").toStdString(); }

QString folderText(const std::optional<std::filesystem::path>& p) { return p ? q(p->string()) : QString(); }

std::optional<std::filesystem::path> folderFrom(const QString& v) {
  if (v.isEmpty()) return std::nullopt;
  QString path = v.startsWith("file://") ? QUrl(v).toLocalFile() : v;
  return std::filesystem::path(path.toStdString());
}

// A custom folder wins outright. Without one the folder follows from the session name, so renaming
// the session also moves where its files go.
std::filesystem::path sessionFolderOf(const TetherPrefs& prefs) {
  if (prefs.customFolder) return *prefs.customFolder;
  return TetherSettings::defaultFolder(effectiveSessionName(prefs.sessionName));
}

// Works from its arguments alone, so pushSettings can call it on a worker with a copy of the
// preferences while the GUI thread goes on changing its own. Both callers supply the counter,
// because the preferences do not hold one.
TetherSettings makeSettingsFor(const TetherPrefs& prefs, std::int64_t startCounter) {
  TetherSettings s;
  s.sessionName = effectiveSessionName(prefs.sessionName);
  s.folder = sessionFolderOf(prefs);
  s.filenameTemplate = prefs.filenameTemplate;
  s.startCounter = startCounter;
  s.pairPolicy = prefs.pairPolicy;
  s.captureDelay = prefs.captureDelay;
  s.pairWindow = 1.5;
  return s;
}

}  // namespace

// The later initialisers read options_ and not the parameter, which has already been moved from.
// Members are initialised in the order of their declaration, so options_ must stay declared before
// the ones that read it.
TetherModel::TetherModel(Options options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      defaults_(options_.defaults ? options_.defaults : std::make_shared<InMemoryDefaults>()),
      log_(options_.log ? options_.log : std::make_shared<TetherLog>(TetherLog::defaultURL(), 1'000'000)),
      clock_(options_.clock ? options_.clock : std::make_shared<SystemTetherClock>()),
      gate_(std::make_shared<GuiGate>(this)),
      alive_(std::make_shared<Alive>()) {
  // This one backend is kept for the model's whole life and, unless the options supply their own
  // backends, handed to each new session. The tuning below applies only when it is built here; a
  // backend passed in is used as it is.
  wireless_ = options_.wireless;
  if (!wireless_) {
    PTPIPBackendSettings settings;
    settings.log = log_;
    settings.timeouts = {8, 10, 15, 5, 15};
    settings.reconnectDelays = {0.5, 1, 2, 4, 8, 12, 15, 15};
    settings.xferTuning.queueTimeout = 5;
    settings.xferTuning.chunkSize = 1'048'576;
    settings.xferTuning.idlePollInterval = 1;
    settings.xferTuning.watchDuration = 12;
    settings.xferTuning.watchStep = 0.25;
    settings.pairingTuning = {90, 2, 3, 60};
    wireless_ = PTPIPBackend::make(defaults_, settings);
  }
  restorePrefs();
  // savePrefs returns at once while this flag is set, so it may be cleared only after the stored
  // values are loaded. Otherwise a save could replace the stored record with values that were not
  // read from it.
  restoring_ = false;
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
    // The camera gets up to 2 s to leave live view before the process ends.
    if (!session_ || !liveViewActive()) return;
    // The flag is shared because the worker may still be running when the two-second wait gives up
    // and this function's locals are gone. The session is captured for the same reason.
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    WorkerPool::shared().submit([session = session_, stopped] {
      session->stopLiveView();
      *stopped = true;
    });
    // Events are processed during the wait because work posted to the GUI thread, such as a
    // frame's intake, could not run if this thread simply slept.
    QDeadlineTimer deadline(2000);
    while (!*stopped && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  });
}

TetherModel::~TetherModel() {
  // The order matters. A frame handler may be waiting for an intake that this thread can no longer
  // run; it checks this flag every 100 ms and gives up once it is false. Only then may shutdown be
  // called, which could otherwise wait on that handler.
  alive_->value = false;
  gate_->close();
  for (Task* t : {&linkTask_, &issueTask_, &pairingTask_, &pairingWatchTask_}) t->cancel();
  if (session_) session_->shutdown();
}

void TetherModel::setLibrary(LibraryModel* library) { library_ = library; }
LibraryModel* TetherModel::library() const { return library_.data(); }

// Preferences -------------------------------------------------------------

void TetherModel::restorePrefs() {
  // A partly damaged camera list still yields its readable entries. The flag makes the next save
  // keep the original record first.
  if (auto j = defaults_->value(kWirelessCamerasKey)) {
    SavedCamerasRead read = decodeSavedCameras(*j);
    saved_ = read.cameras;
    camerasDamaged_ = read.damaged;
  }
  std::optional<TetherPrefs> stored;
  if (auto j = defaults_->value(kTetherPrefsKey)) {
    stored = decodePrefs(*j);
    // Set only when a record exists but cannot be decoded. On a first run there is no record, so
    // nothing counts as damaged and the fallback is used quietly.
    prefsDamaged_ = !stored;
  }
  prefs_ = stored ? *stored : TetherPrefs::fallback(options_.today ? *options_.today : todayText());
}

void TetherModel::keepBeside(const char* key) {
  // An unreadable record is kept beside itself before it is overwritten:
  // under key + ".corrupt", or with the time added when that is taken.
  auto j = defaults_->value(key);
  if (!j) return;
  std::string beside = std::string(key) + ".corrupt";
  if (defaults_->value(beside)) {
    beside += "-" + QDateTime::currentDateTimeUtc().toString("yyyyMMdd-HHmmss").toStdString();
  }
  defaults_->set(beside, *j);
}

// Stores the current preferences. A record that cannot be encoded is not written, and a failing
// write is only logged: the change stays in force in memory and is tried again with the next save.
void TetherModel::savePrefs() {
  if (restoring_) return;
  std::optional<Json> j = encodePrefs(prefs_);
  if (!j) return;
  // The copy has to be made before set overwrites the record. The exchange clears the flag, so
  // later saves do not copy the record this one has just written.
  if (std::exchange(prefsDamaged_, false)) keepBeside(kTetherPrefsKey);
  try {
    defaults_->set(kTetherPrefsKey, *j);
  } catch (const std::exception& e) {
    log_->write("app", std::string("preferences not saved: ") + e.what());
  }
}

void TetherModel::saveWirelessCameras() {
  // saved_ holds only the entries that could be read, so writing it would lose the others for good
  // if the old record were not copied first.
  if (std::exchange(camerasDamaged_, false)) keepBeside(kWirelessCamerasKey);
  try {
    defaults_->set(kWirelessCamerasKey, encodeSavedCameras(saved_));
  } catch (const std::exception& e) {
    log_->write("app", std::string("saved cameras not written: ") + e.what());
  }
}

// The common path for preference setters. Saving, and pushing when asked, happen even if the value
// stays the same; only the signal depends on a real difference, which keeps a two-way binding from
// looping. Pass push for values that makeSettingsFor copies, such as the name or the capture
// delay. The interval and overlay values are not among them.
void TetherModel::changePrefs(const std::function<void(TetherPrefs&)>& change, bool push) {
  TetherPrefs before = prefs_;
  change(prefs_);
  savePrefs();
  if (push) pushSettings();
  if (!(before == prefs_)) emit prefsChanged();
}

QString TetherModel::sessionName() const { return q(prefs_.sessionName); }
void TetherModel::setSessionName(const QString& v) {
  changePrefs([&](TetherPrefs& p) { p.sessionName = ss(v); }, true);
}
QString TetherModel::customFolder() const { return folderText(prefs_.customFolder); }
void TetherModel::setCustomFolder(const QString& v) {
  changePrefs([&](TetherPrefs& p) { p.customFolder = folderFrom(v); }, true);
}
QString TetherModel::sessionFolder() const { return q(sessionFolderPath().string()); }
QString TetherModel::filenameTemplate() const { return q(prefs_.filenameTemplate); }
void TetherModel::setFilenameTemplate(const QString& v) {
  changePrefs([&](TetherPrefs& p) { p.filenameTemplate = ss(v); }, true);
}
QString TetherModel::pairPolicy() const { return q(std::string(rawValue(prefs_.pairPolicy))); }
void TetherModel::setPairPolicy(const QString& v) {
  auto policy = pairPolicyFromRaw(ss(v));
  // An unknown policy word is ignored and the current policy stays.
  if (!policy) return;
  changePrefs([&](TetherPrefs& p) { p.pairPolicy = *policy; }, true);
}
void TetherModel::setCaptureDelay(double v) {
  // Bad values are ignored here instead of clamped. A non-finite delay would also make the whole
  // record impossible to encode, so no other preference could be saved either.
  if (!std::isfinite(v) || v < 0) return;
  changePrefs([&](TetherPrefs& p) { p.captureDelay = v; }, true);
}
void TetherModel::setIntervalCount(int v) {
  // Out-of-range counts are pulled in, so 0 becomes 1 and 20000 becomes 9999.
  changePrefs([&](TetherPrefs& p) { p.intervalCount = std::clamp(v, 1, 9999); }, false);
}
void TetherModel::setIntervalSeconds(double v) {
  // NaN has to be caught before the clamp, because its comparisons are all false and std::clamp
  // would return it unchanged.
  if (!std::isfinite(v)) return;
  changePrefs([&](TetherPrefs& p) { p.intervalSeconds = std::clamp(v, 1.0, 3600.0); }, false);
}
QString TetherModel::hotFolder() const { return folderText(prefs_.hotFolder); }
void TetherModel::setHotFolder(const QString& v) {
  auto folder = folderFrom(v);
  // The watched folder is fixed when the backends are made, so a change needs a new session.
  // Returning early for the same folder avoids dropping a connected camera for nothing.
  if (folder == prefs_.hotFolder) return;
  changePrefs([&](TetherPrefs& p) { p.hotFolder = folder; }, false);
  restartSession();
}
QString TetherModel::selectedCameraID() const { return prefs_.cameraID ? q(*prefs_.cameraID) : QString(); }
void TetherModel::setSelectedCameraID(const QString& v) {
  changePrefs([&](TetherPrefs& p) { p.cameraID = v.isEmpty() ? std::nullopt : std::optional(ss(v)); }, false);
}
void TetherModel::setApplyPreset(bool on) { changePrefs([&](TetherPrefs& p) { p.applyPreset = on; }, false); }
QString TetherModel::presetIDText() const { return prefs_.presetID ? q(*prefs_.presetID) : QString(); }
void TetherModel::setPresetIDText(const QString& id) {
  std::optional<std::string> chosen;
  // Text that is not a UUID clears the choice instead of keeping the previous one. A valid id is
  // held in upper case, the same form encodePrefs writes.
  if (isUUIDText(id.toStdString())) chosen = id.toUpper().toStdString();
  changePrefs([&](TetherPrefs& p) { p.presetID = chosen; }, false);
}
void TetherModel::setLiveViewGrid(bool v) { changePrefs([&](TetherPrefs& p) { p.liveGrid = v; }, false); }
void TetherModel::setLiveViewCross(bool v) { changePrefs([&](TetherPrefs& p) { p.liveCross = v; }, false); }
void TetherModel::setLiveViewGhost(double v) {
  if (!std::isfinite(v)) return;
  changePrefs([&](TetherPrefs& p) { p.liveGhost = std::clamp(v, 0.0, 0.8); }, false);
}
void TetherModel::setLiveViewDebug(bool v) {
  changePrefs([&](TetherPrefs& p) { p.liveDebug = v; }, false);
  // The debug overlay can be switched on in the middle of live view, when no LiveView event need
  // follow to start the timer.
  if (v) startStatsTimerIfNeeded();
}

std::filesystem::path TetherModel::sessionFolderPath() const { return sessionFolderOf(prefs_); }

TetherSettings TetherModel::makeSettings(std::optional<std::int64_t> startCounter) const {
  return makeSettingsFor(prefs_, startCounter.value_or(1));
}

// Runs on a worker with copies of the preferences and the session; the model's own members are
// touched only in the posted callback. A TetherError becomes the template error, and a successful
// update posts an empty one that clears it.
void TetherModel::pushSettings() {
  if (!session_) return;
  // The push carries the counter the session holds, so a preference change
  // never restarts the numbering.
  WorkerPool::shared().submit([this, gate = gate_, session = session_, prefs = prefs_] {
    TetherSettings settings = makeSettingsFor(prefs, session->currentSettings().startCounter);
    std::optional<std::string> error;
    try {
      session->updateSettings(settings);
    } catch (const TetherError& e) {
      error = e.message();
    } catch (const std::exception&) {
      // Any other exception says nothing about the template, so the error shown so far is left as
      // it is.
      return;
    }
    gate->post([this, error] {
      if (templateError_ == error) return;
      templateError_ = error;
      emit templateErrorChanged();
    });
  });
}

// Sessions ----------------------------------------------------------------

std::vector<std::shared_ptr<TetherBackend>> TetherModel::makeBackends() {
  // A factory in the options replaces both standard backends. The hot folder is added to either
  // list, and only when a folder is set.
  std::vector<std::shared_ptr<TetherBackend>> backends =
      options_.backends ? options_.backends()
                        : std::vector<std::shared_ptr<TetherBackend>>{ImageCaptureBackend::make(log_), wireless_};
  if (prefs_.hotFolder) {
    std::optional<FolderWatcherConfiguration> config;
    // Without a settle time the configuration stays empty and is passed on that way. With one,
    // polling is shortened as well.
    if (options_.hotFolderSettle) {
      config = FolderWatcherConfiguration{};
      config->stability = *options_.hotFolderSettle;
      config->pollInterval = 0.05;
    }
    auto hot = std::make_shared<HotFolderBackend>(*prefs_.hotFolder, config);
    hot->setSessionFolder(sessionFolderPath());
    backends.push_back(hot);
  }
  return backends;
}

void TetherModel::startSession() {
  // Calling this with a session running does nothing, so callers need not check first.
  if (session_) return;
  std::vector<std::shared_ptr<TetherBackend>> backends = makeBackends();
  // Numbering continues after the files already in the folder: with Studio_0007.NEF as the
  // highest, the session begins at 8.
  TetherSettings settings = makeSettings(nextFreeCounter(sessionFolderPath(), prefs_.sessionName));
  try {
    session_ = TetherSession::create(std::move(backends), settings, clock_, log_);
  } catch (const TetherError& e) {
    // session_ is still empty here, so startSession can be called again once the cause is gone.
    // The text goes both to the template field and to the message.
    templateError_ = e.message();
    emit templateErrorChanged();
    setMessage(e.message());
    return;
  } catch (const std::exception& e) {
    setMessage(std::string(e.what()));
    return;
  }
  if (templateError_) {
    templateError_.reset();
    emit templateErrorChanged();
  }
  emit activeChanged();
  // The reader, the saved cameras and the frame handler are all in place before start() is
  // submitted below, so early events and frames already find someone to take them.
  startEventReader();
  for (const PTPIPSavedCamera& c : saved_) wireless_->addCamera(c);
  followIssues();
  // The session waits for each frame's intake; the intake runs here on
  // the GUI thread and keeps the promise when it is done.
  session_->setFrameHandler([this, gate = gate_, alive = alive_](const TetherFrame& frame) {
    auto promise = std::make_shared<std::promise<void>>();
    std::future<void> ended = promise->get_future();
    auto done = [promise, once = std::make_shared<std::once_flag>()] {
      // A promise may be fulfilled only once and a second set_value would throw. The once flag
      // lets the intake call done on more than one path.
      std::call_once(*once, [&] { promise->set_value(); });
    };
    gate->post([this, frame, done] { receive(frame, done); });
    // Waits in steps of 100 ms instead of without limit: if the model goes away, the posted intake
    // may never run and the promise would stay open. alive is held by its own pointer, so it can
    // be read even then.
    while (alive->value && ended.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    }
  });
  WorkerPool::shared().submit([session = session_] { session->start(); });
  followPairingChanges();
  startAutoConnect();
}

void TetherModel::startEventReader() {
  // The thread holds its own references to the gate and the session, so it can outlive a restart.
  // It ends when next returns nothing or throws Cancelled after a stop request.
  eventReader_ = std::jthread([this, gate = gate_, session = session_](std::stop_token stop) {
    try {
      while (auto event = session->events().next(stop)) {
        gate->post([this, session, e = std::move(*event)] {
          // An event can still be queued when a restart replaces the session. The comparison drops
          // it, so an old camera list or status cannot overwrite the new session's state.
          if (session == session_) handle(e);
        });
      }
    } catch (const Cancelled&) {
    }
  });
}

void TetherModel::restartSession() {
  if (!session_) return;
  // The reader is asked to stop and then detached, because joining it here would block the GUI
  // thread. Assigning a new std::jthread over one that is still joinable would also join it.
  eventReader_.request_stop();
  eventReader_.detach();
  ++autoConnectGeneration_;
  for (Task* t : {&linkTask_, &issueTask_, &pairingWatchTask_}) t->cancel();
  // From here until startSession runs again there is no session, so whatever reacts to the signals
  // below already sees the model as inactive.
  std::shared_ptr<TetherSession> old = std::exchange(session_, nullptr);
  cameras_.clear();
  properties_.clear();
  emit activeChanged();
  emit camerasChanged();
  emit propertiesChanged();
  setStatus(CameraStatus{CameraStatus::Idle{}});
  setLiveViewStateValue(LiveViewState::off());
  // The shutdown runs on a worker, which leaves the GUI thread free to finish an intake the old
  // session is waiting for. The new session starts only after it, so the two do not use the shared
  // wireless backend at the same time.
  WorkerPool::shared().submit([this, gate = gate_, old] {
    old->shutdown();
    gate->post([this] { startSession(); });
  });
}

void TetherModel::windowClosed() {
  // Closing the window ends live view only; the session and its connection carry on.
  if (session_) stopLiveView();
}

// Events ------------------------------------------------------------------

void TetherModel::setMessage(std::optional<std::string> text) {
  if (message_ == text) return;
  message_ = std::move(text);
  emit messageChanged();
}

void TetherModel::setStatus(const CameraStatus& status) {
  if (status_ == status) return;
  status_ = status;
  emit statusChanged();
  emit wirelessChanged();
}

void TetherModel::setLiveViewStateValue(const LiveViewState& state) {
  if (liveViewState_ == state) return;
  liveViewState_ = state;
  emit liveViewChanged();
}

// Runs on the GUI thread, where the reader posts each event. A branch updates the cached state
// before it emits, because the views read that state as soon as the signal arrives. An event type
// without a branch is silently ignored.
void TetherModel::handle(const TetherEvent& event) {
  std::visit(
      [this](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, TetherEvent::CamerasChanged>) {
          cameras_ = e.cameras;
          emit camerasChanged();
          emit pairingChanged();
          selectCameraAfterChange();
        } else if constexpr (std::is_same_v<E, TetherEvent::Status>) {
          setStatus(e.status);
          // A reason is shown unless the user has already dismissed that same text. Without a
          // reason the message is cleared only if the user asked for the disconnect; otherwise an
          // earlier error stays visible.
          if (const auto* d = std::get_if<CameraStatus::Disconnected>(&e.status.value)) {
            if (!properties_.empty()) {
              properties_.clear();
              emit propertiesChanged();
            }
            // What was said of the camera the user disconnected is no longer so.
            if (d->message && d->message != dismissedMessage_) setMessage(*d->message);
            else if (!d->message && userDisconnected_) setMessage(std::nullopt);
            setLiveViewStateValue(LiveViewState::off());
            // The link watch is cancelled and its last status dropped, so a stale "reconnecting"
            // cannot colour the status of the next camera.
            linkTask_.cancel();
            linkStatus_.reset();
            emit wirelessChanged();
          } else if (const auto* c = std::get_if<CameraStatus::Connected>(&e.status.value)) {
            // A successful connection makes earlier errors obsolete. The dismissed text is
            // forgotten too, so the same error will be shown again if it returns later.
            setMessage(std::nullopt);
            dismissedMessage_.reset();
            wirelessError_.reset();
            refreshProperties();
            watchLink(c->camera);
            // A finished pairing keeps its sheet open until the camera is really connected; this
            // is where it closes.
            if (pairingKind_ == PairingKind::done) {
              pairingKind_ = PairingKind::idle;
              showPairingSheet_ = false;
              emit pairingChanged();
            }
          }
        } else if constexpr (std::is_same_v<E, TetherEvent::FrameReceived>) {
          // An arrived frame ends its download even if no progress event with the value 1 came
          // before it.
          download_.reset();
          emit progressChanged();
          bumpWireless();
        } else if constexpr (std::is_same_v<E, TetherEvent::Progress>) {
          // A fraction of 0.4 keeps the name and bar on screen, while 1 removes them.
          if (e.fraction < 1) {
            download_ = std::pair(e.name, e.fraction);
          } else {
            download_.reset();
          }
          emit progressChanged();
        } else if constexpr (std::is_same_v<E, TetherEvent::Skipped>) {
          download_.reset();
          emit progressChanged();
        } else if constexpr (std::is_same_v<E, TetherEvent::Countdown>) {
          // Zero or less means no countdown, which brings the shutter label back to "Shoot" and
          // the countdown figure to 0.
          std::optional<double> next = e.remaining > 0 ? std::optional(e.remaining) : std::nullopt;
          if (next != countdown_) {
            countdown_ = next;
            emit countdownChanged();
          }
        } else if constexpr (std::is_same_v<E, TetherEvent::Interval>) {
          if (interval_ != e.state) {
            interval_ = e.state;
            emit intervalChanged();
          }
          // Stands outside the comparison above, so a repeated failure with the same state brings
          // its message back after it was cleared.
          if (e.state.kase == IntervalState::Case::failed) setMessage(e.state.message);
        } else if constexpr (std::is_same_v<E, TetherEvent::Properties>) {
          if (properties_ != e.properties) {
            properties_ = e.properties;
            emit propertiesChanged();
          }
        } else if constexpr (std::is_same_v<E, TetherEvent::Failure>) {
          download_.reset();
          emit progressChanged();
          // A failed connect sends its error after its status: a dismissed
          // banner stays away on both.
          if (const std::string text = e.error.message(); text != dismissedMessage_) setMessage(text);
          bumpWireless();
        } else if constexpr (std::is_same_v<E, TetherEvent::LiveView>) {
          setLiveViewStateValue(e.state);
          if (e.state.kase == LiveViewState::Case::failed && e.state.error) {
            setMessage(e.state.error->message());
            log_->write("app", "live view failed: " + e.state.error->plainText());
          }
          // Live view may have been started while the debug overlay was already on, so the timer
          // is considered here as well as in setLiveViewDebug.
          if (liveViewActive()) startStatsTimerIfNeeded();
        }
      },
      event.value);
}

// Keeps the stored choice while that camera is listed. Otherwise the first camera that is not a
// folder wins, then the first entry of any kind. With "a" stored and a list of folder "h" and
// camera "b", "b" is selected although "h" comes first.
void TetherModel::selectCameraAfterChange() {
  for (const TetherCamera& c : cameras_) {
    if (prefs_.cameraID && c.id == *prefs_.cameraID) return;
  }
  std::optional<std::string> next;
  for (const TetherCamera& c : cameras_) {
    if (c.vendor != TetherVendor::folder) {
      next = c.id;
      break;
    }
  }
  if (!next && !cameras_.empty()) next = cameras_.front().id;
  // An empty list keeps the stored id, so a camera that is merely switched off is still the chosen
  // one when it reappears.
  if (!next) next = prefs_.cameraID;
  setSelectedCameraID(next ? q(*next) : QString());
}

// Values for the views ------------------------------------------------------

QVariantList TetherModel::cameraRows() const {
  // Local cameras first, then the network cameras under their heading.
  QVariantList rows;
  for (bool network : {false, true}) {
    for (const TetherCamera& c : cameras_) {
      if ((c.connection == TetherConnection::network) != network) continue;
      // Only the label carries the pairing suffix, as in "Z 8 (Needs pairing)"; the name entry
      // stays bare.
      std::string label = c.name + (network ? pairingSuffix(pairingStatusFor(c.id)) : "");
      rows.append(QVariantMap{{"id", q(c.id)},
                              {"name", q(c.name)},
                              {"label", q(label)},
                              {"icon", q(connectionIcon(c.connection))},
                              {"network", network},
                              {"section", network ? "Wireless / Network" : ""}});
    }
  }
  return rows;
}

bool TetherModel::hasNonFolderCamera() const {
  return std::any_of(cameras_.begin(), cameras_.end(), [](const TetherCamera& c) { return c.vendor != TetherVendor::folder; });
}

namespace {

// The camera's status as the camera section shows it: a Wi-Fi camera whose
// link was lost reads as reconnecting while its link is, though the session
// keeps it connected until the link gives up.
CameraStatus shownStatus(const CameraStatus& status, const std::optional<PTPIPLinkStatus>& link) {
  const TetherCamera* camera = connectedCamera(status);
  if (camera && link && link->state.kase == PTPIPLinkState::Case::reconnecting)
    return {CameraStatus::Reconnecting{camera->name}};
  return status;
}

}  // namespace

QString TetherModel::statusText() const { return q(zelto::statusText(shownStatus(status_, linkStatus_))); }
QString TetherModel::statusColour() const { return q(zelto::statusColour(shownStatus(status_, linkStatus_))); }
// This and the checks below use the raw status, not shownStatus. During a lost Wi-Fi link the text
// can read "Reconnecting to Z 8…" while isConnected is still true.
bool TetherModel::isConnected() const { return connectedCamera(status_) != nullptr; }
bool TetherModel::canShoot() const { return connectedWith(status_, TetherCapabilities::capture); }
bool TetherModel::hasLiveView() const { return connectedWith(status_, TetherCapabilities::liveView); }
bool TetherModel::isNikonNetworkCamera() const {
  const TetherCamera* c = connectedCamera(status_);
  return c && c->connection == TetherConnection::network && c->vendor == TetherVendor::nikon;
}

QVariantList TetherModel::propertyRows() const {
  QVariantList rows;
  for (const PropertyState& p : properties_) {
    QVariantList choices;
    int current = -1;
    for (std::size_t i = 0; i < p.choices.size(); ++i) {
      choices.append(QVariantMap{{"raw", QVariant::fromValue<qint64>(p.choices[i].raw)}, {"text", q(p.choices[i].display)}});
      // The match is on the raw value, since display texts need not be unique. If the current
      // value is not among the choices, the index stays −1 and no entry is marked.
      if (p.choices[i].raw == p.current.raw) current = static_cast<int>(i);
    }
    rows.append(QVariantMap{{"property", q(std::string(rawValue(p.property)))},
                            {"label", q(std::string(title(p.property)))},
                            {"display", q(p.current.display)},
                            {"editable", p.isWritable && !p.choices.empty()},
                            {"choices", choices},
                            {"currentIndex", current}});
  }
  return rows;
}

QString TetherModel::receivedText() const {
  return latestFrame_ ? q(zelto::receivedText(latestFrame_->url, receivedCount_)) : QString();
}
QString TetherModel::downloadName() const { return download_ ? q(download_->first) : QString(); }
int TetherModel::countdownFigure() const {
  // The figure is rounded up, so 2.1 s shows 3; 0 stands for no countdown.
  return countdown_ ? static_cast<int>(zelto::countdownFigure(*countdown_)) : 0;
}
QString TetherModel::shutterLabel() const { return q(zelto::shutterLabel(countdown_)); }
QString TetherModel::intervalText() const { return q(zelto::intervalText(interval_)); }
bool TetherModel::intervalRunning() const { return interval_ && interval_->kase == IntervalState::Case::running; }
QString TetherModel::message() const { return message_ ? q(*message_) : QString(); }
// Empty text clears the message instead of storing an empty one.
void TetherModel::setMessageText(const QString& v) { setMessage(v.isEmpty() ? std::nullopt : std::optional(ss(v))); }
QString TetherModel::templateError() const { return templateError_ ? q(*templateError_) : QString(); }
QString TetherModel::viewToastName() const { return viewToast_ ? q(viewToast_->second) : QString(); }
void TetherModel::clearViewToast() {
  if (!viewToast_) return;
  viewToast_.reset();
  emit viewToastChanged();
}
QString TetherModel::pairedElsewhereText() { return q(TetherError::pairedWithAnotherComputer().message()); }
QString TetherModel::logPath() const { return q(log_->url().string()); }

// Returns true only if the key was used. While text is being edited it is refused first, so typing
// cannot release the shutter.
bool TetherModel::handleKey(const QString& action, bool editingText) {
  if (editingText) return false;
  if (action == "shutter" && canShoot()) {
    shutter();
    return true;
  }
  // Reached only when the camera lacks the capture capability, because the branch above has
  // already returned for one that has it. The key still counts as used.
  if (action == "shutter" && isConnected()) {
    // A source that cannot release the shutter says so rather than nothing.
    setMessageText(QStringLiteral("This source cannot release the shutter. Press the camera's own button."));
    return true;
  }
  if (action == "liveView" && hasLiveView()) {
    toggleLiveView();
    return true;
  }
  return false;
}

}  // namespace zelto

#include "moc_tether_model.cpp"
