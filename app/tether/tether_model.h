// app/tether/tether_model.h: the tether window's model.
//
// One instance, created by the application with the user defaults. It
// keeps the tether preferences and the saved Wi-Fi cameras, and when the
// tether window is first shown it starts a `TetherSession` over the
// camera backends (USB, the one Wi-Fi backend, a hot folder when one is
// chosen). It connects the chosen camera, releases the shutter (at once,
// after the delay, at intervals), runs live view, reads and sets camera
// settings, adds, tests and pairs Wi-Fi cameras, and brings every frame
// that arrives into the open catalog and selects it in the library.
//
// Threads: every property and slot belongs to the GUI thread. The session
// and the Wi-Fi backend block, so each call to them runs on a worker (or a
// task thread for the long waits) and posts its answer back through the
// model's gate. The session's events come from one reader thread, posted
// one by one in arrival order. The session waits for each frame's intake:
// its frame handler posts the frame and waits for a promise that the
// intake keeps when it is done, so the GUI thread itself never waits.
//
// Example:
//   TetherModel tether({.defaults = defaults});
//   tether.setLibrary(&library);
//   tether.startSession();     // the window is shown
//   tether.connectCamera();    // the selected camera
//   tether.shutter();
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/tether/live_frame_sink.h"
#include "app/tether/tether_prefs.h"
#include "photo/image_id.h"
#include "presets/develop_preset.h"
#include "platform/defaults/user_defaults.h"
#include "tether/core/task.h"
#include "tether/core/tether_backend.h"
#include "tether/core/tether_clock.h"
#include "tether/core/tether_log.h"
// The session declares a member named like Qt's keyword macro.
#pragma push_macro("emit")
#undef emit
#include "tether/session/tether_session.h"
#pragma pop_macro("emit")
#include "tether/wifi/ptpip_backend.h"

namespace zelto {

class GuiGate;
class LibraryModel;

class TetherModel : public QObject {
  Q_OBJECT
  // Preferences.
  Q_PROPERTY(QString sessionName READ sessionName WRITE setSessionName NOTIFY prefsChanged)
  Q_PROPERTY(QString customFolder READ customFolder WRITE setCustomFolder NOTIFY prefsChanged)
  Q_PROPERTY(QString sessionFolder READ sessionFolder NOTIFY prefsChanged)
  Q_PROPERTY(QString filenameTemplate READ filenameTemplate WRITE setFilenameTemplate NOTIFY prefsChanged)
  Q_PROPERTY(QString pairPolicy READ pairPolicy WRITE setPairPolicy NOTIFY prefsChanged)
  Q_PROPERTY(double captureDelay READ captureDelay WRITE setCaptureDelay NOTIFY prefsChanged)
  Q_PROPERTY(int intervalCount READ intervalCount WRITE setIntervalCount NOTIFY prefsChanged)
  Q_PROPERTY(double intervalSeconds READ intervalSeconds WRITE setIntervalSeconds NOTIFY prefsChanged)
  Q_PROPERTY(QString hotFolder READ hotFolder WRITE setHotFolder NOTIFY prefsChanged)
  Q_PROPERTY(QString selectedCameraID READ selectedCameraID WRITE setSelectedCameraID NOTIFY prefsChanged)
  Q_PROPERTY(bool liveViewGrid READ liveViewGrid WRITE setLiveViewGrid NOTIFY prefsChanged)
  Q_PROPERTY(bool liveViewCross READ liveViewCross WRITE setLiveViewCross NOTIFY prefsChanged)
  Q_PROPERTY(double liveViewGhost READ liveViewGhost WRITE setLiveViewGhost NOTIFY prefsChanged)
  Q_PROPERTY(bool liveViewDebug READ liveViewDebug WRITE setLiveViewDebug NOTIFY prefsChanged)
  Q_PROPERTY(bool applyPreset READ applyPreset WRITE setApplyPreset NOTIFY prefsChanged)
  /// The preset applied to arriving photos; empty for none.
  Q_PROPERTY(QString presetID READ presetIDText WRITE setPresetIDText NOTIFY prefsChanged)
  // Session state.
  Q_PROPERTY(bool isActive READ isActive NOTIFY activeChanged)
  Q_PROPERTY(QVariantList cameras READ cameraRows NOTIFY camerasChanged)
  Q_PROPERTY(bool hasNonFolderCamera READ hasNonFolderCamera NOTIFY camerasChanged)
  Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
  Q_PROPERTY(QString statusColour READ statusColour NOTIFY statusChanged)
  Q_PROPERTY(bool isConnected READ isConnected NOTIFY statusChanged)
  Q_PROPERTY(bool canShoot READ canShoot NOTIFY statusChanged)
  Q_PROPERTY(bool hasLiveView READ hasLiveView NOTIFY statusChanged)
  Q_PROPERTY(bool isNikonNetworkCamera READ isNikonNetworkCamera NOTIFY statusChanged)
  Q_PROPERTY(QVariantList properties READ propertyRows NOTIFY propertiesChanged)
  Q_PROPERTY(int receivedCount READ receivedCount NOTIFY frameChanged)
  Q_PROPERTY(QString receivedText READ receivedText NOTIFY frameChanged)
  Q_PROPERTY(QImage latestImage READ latestImage NOTIFY latestImageChanged)
  Q_PROPERTY(bool hasLatestImage READ hasLatestImage NOTIFY latestImageChanged)
  Q_PROPERTY(QString downloadName READ downloadName NOTIFY progressChanged)
  Q_PROPERTY(double downloadFraction READ downloadFraction NOTIFY progressChanged)
  Q_PROPERTY(bool hasCountdown READ hasCountdown NOTIFY countdownChanged)
  Q_PROPERTY(int countdownFigure READ countdownFigure NOTIFY countdownChanged)
  Q_PROPERTY(QString shutterLabel READ shutterLabel NOTIFY countdownChanged)
  Q_PROPERTY(QString intervalText READ intervalText NOTIFY intervalChanged)
  Q_PROPERTY(bool intervalRunning READ intervalRunning NOTIFY intervalChanged)
  Q_PROPERTY(QString message READ message WRITE setMessageText NOTIFY messageChanged)
  Q_PROPERTY(QString templateError READ templateError NOTIFY templateErrorChanged)
  Q_PROPERTY(QString viewToastName READ viewToastName NOTIFY viewToastChanged)
  // Live view.
  Q_PROPERTY(QString liveViewState READ liveViewState NOTIFY liveViewChanged)
  Q_PROPERTY(bool liveViewActive READ liveViewActive NOTIFY liveViewChanged)
  Q_PROPERTY(QString liveStatsText READ liveStatsText NOTIFY liveStatsChanged)
  // Wi-Fi cameras and pairing.
  Q_PROPERTY(QVariantList savedWirelessCameras READ savedCameraRows NOTIFY wirelessChanged)
  Q_PROPERTY(QString linkSummary READ linkSummary NOTIFY wirelessChanged)
  Q_PROPERTY(QString linkColour READ linkColour NOTIFY wirelessChanged)
  Q_PROPERTY(QString linkQualityNote READ linkQualityNote NOTIFY wirelessChanged)
  Q_PROPERTY(bool showLinkRow READ showLinkRow NOTIFY wirelessChanged)
  Q_PROPERTY(QString pairingBanner READ pairingBanner NOTIFY wirelessChanged)
  Q_PROPERTY(QString pairingTitle READ pairingTitle NOTIFY pairingChanged)
  Q_PROPERTY(bool localNetworkDenied READ localNetworkDenied NOTIFY wirelessChanged)
  Q_PROPERTY(QString testState READ testState NOTIFY testChanged)
  Q_PROPERTY(QString testText READ testText NOTIFY testChanged)
  Q_PROPERTY(QString queueCheckResult READ queueCheckResult NOTIFY wirelessChanged)
  Q_PROPERTY(bool isCheckingQueue READ isCheckingQueue NOTIFY wirelessChanged)
  Q_PROPERTY(bool diagnosticsCopied READ diagnosticsCopied NOTIFY wirelessChanged)
  Q_PROPERTY(QString transferDescription READ transferDescription NOTIFY wirelessChanged)
  Q_PROPERTY(QString captureTarget READ captureTarget NOTIFY wirelessChanged)
  Q_PROPERTY(QString pairingState READ pairingState NOTIFY pairingChanged)
  Q_PROPERTY(QString pairingCode READ pairingCode NOTIFY pairingChanged)
  Q_PROPERTY(QString pairingText READ pairingText NOTIFY pairingChanged)
  Q_PROPERTY(bool pairingCanRetry READ pairingCanRetry NOTIFY pairingChanged)
  Q_PROPERTY(bool pairingInProgress READ pairingInProgress NOTIFY pairingChanged)
  Q_PROPERTY(bool showPairingSheet READ showPairingSheet NOTIFY pairingChanged)
  Q_PROPERTY(QString logPath READ logPath CONSTANT)
  Q_PROPERTY(QString pairedElsewhereText READ pairedElsewhereText CONSTANT)

 public:
  using BackendFactory = std::function<std::vector<std::shared_ptr<TetherBackend>>()>;

  struct Options {
    std::shared_ptr<UserDefaults> defaults;
    /// Absent: a log at TetherLog::defaultURL() capped at 1,000,000 bytes.
    std::shared_ptr<TetherLog> log;
    /// Absent: the system clock.
    std::shared_ptr<TetherClock> clock;
    /// Absent: a USB backend and the Wi-Fi backend.
    BackendFactory backends;
    /// Absent: PTPIPBackend::make with the standard settings over `log`.
    std::shared_ptr<PTPIPBackend> wireless;
    /// Today as "yyyy-MM-dd" for the default session name; absent: the local date.
    std::optional<std::string> today;
    /// How long after a successful release a frame must arrive.
    double arrivalWindow = 12;
    /// How long a hot folder waits for a file to settle; absent: the backend's own.
    std::optional<double> hotFolderSettle;
  };

  enum class TestKind { idle, testing, ok, failed };
  enum class PairingKind { idle, connecting, code, confirmed, reconnecting, failed, done };

  explicit TetherModel(Options options, QObject* parent = nullptr);
  ~TetherModel() override;

  void setLibrary(LibraryModel* library);
  /// The library arriving photos go into; null once it is gone.
  LibraryModel* library() const;
  /// Finds a listed develop preset by id (the application's presets model).
  using PresetLookup = std::function<std::optional<DevelopPreset>(const std::string& id)>;
  void setPresetLookup(PresetLookup lookup) { findPreset_ = std::move(lookup); }
  TetherLog& log() { return *log_; }
  LiveFrameSink& liveSink() { return *sink_; }
  std::shared_ptr<TetherSession> session() const { return session_; }
  const std::shared_ptr<PTPIPBackend>& wirelessBackend() const { return wireless_; }
  const TetherPrefs& prefs() const { return prefs_; }
  const std::vector<TetherCamera>& cameraList() const { return cameras_; }
  const CameraStatus& status() const { return status_; }
  const std::vector<PropertyState>& propertyList() const { return properties_; }
  const std::optional<TetherFrame>& latestFrame() const { return latestFrame_; }
  std::optional<ImageID> viewToastID() const { return viewToast_ ? std::optional(viewToast_->first) : std::nullopt; }
  const std::vector<PTPIPSavedCamera>& savedCameras() const { return saved_; }
  std::optional<TetherError> wirelessError() const { return wirelessError_; }
  LiveViewState liveViewStateValue() const { return liveViewState_; }
  TestKind testKind() const { return testKind_; }
  PairingKind pairingKind() const { return pairingKind_; }
  std::filesystem::path sessionFolderPath() const;
  TetherSettings makeSettings(std::optional<std::int64_t> startCounter) const;
  /// Applies one session event (the event reader posts each one here).
  void handle(const TetherEvent& event);

  // Preferences.
  QString sessionName() const;
  void setSessionName(const QString& v);
  QString customFolder() const;
  void setCustomFolder(const QString& v);
  QString sessionFolder() const;
  QString filenameTemplate() const;
  void setFilenameTemplate(const QString& v);
  QString pairPolicy() const;
  void setPairPolicy(const QString& v);
  double captureDelay() const { return prefs_.captureDelay; }
  void setCaptureDelay(double v);
  int intervalCount() const { return static_cast<int>(prefs_.intervalCount); }
  void setIntervalCount(int v);
  double intervalSeconds() const { return prefs_.intervalSeconds; }
  void setIntervalSeconds(double v);
  QString hotFolder() const;
  void setHotFolder(const QString& v);
  QString selectedCameraID() const;
  void setSelectedCameraID(const QString& v);
  bool applyPreset() const { return prefs_.applyPreset; }
  void setApplyPreset(bool on);
  QString presetIDText() const;
  /// Not a UUID: no preset.
  void setPresetIDText(const QString& id);
  bool liveViewGrid() const { return prefs_.liveGrid; }
  void setLiveViewGrid(bool v);
  bool liveViewCross() const { return prefs_.liveCross; }
  void setLiveViewCross(bool v);
  double liveViewGhost() const { return prefs_.liveGhost; }
  void setLiveViewGhost(double v);
  bool liveViewDebug() const { return prefs_.liveDebug; }
  void setLiveViewDebug(bool v);

  // Session state for the views.
  bool isActive() const { return session_ != nullptr; }
  QVariantList cameraRows() const;
  bool hasNonFolderCamera() const;
  QString statusText() const;
  QString statusColour() const;
  bool isConnected() const;
  bool canShoot() const;
  bool hasLiveView() const;
  bool isNikonNetworkCamera() const;
  QVariantList propertyRows() const;
  int receivedCount() const { return static_cast<int>(receivedCount_); }
  QString receivedText() const;
  QImage latestImage() const { return latestImage_; }
  bool hasLatestImage() const { return !latestImage_.isNull(); }
  QString downloadName() const;
  double downloadFraction() const { return download_ ? download_->second : -1; }
  bool hasCountdown() const { return countdown_.has_value(); }
  int countdownFigure() const;
  QString shutterLabel() const;
  QString intervalText() const;
  bool intervalRunning() const;
  QString message() const;
  void setMessageText(const QString& v);
  QString templateError() const;
  QString viewToastName() const;
  QString liveViewState() const;
  bool liveViewActive() const;
  QString liveStatsText() const;
  QVariantList savedCameraRows() const;
  QString linkSummary() const;
  QString linkColour() const;
  QString linkQualityNote() const;
  bool showLinkRow() const;
  /// "pairFirst", "pairedElsewhere" or "" for the selected camera.
  QString pairingBanner() const;
  QString pairingTitle() const;
  bool localNetworkDenied() const { return localNetworkDenied_; }
  QString testState() const;
  QString testText() const;
  QString queueCheckResult() const;
  bool isCheckingQueue() const { return checkingQueue_; }
  bool diagnosticsCopied() const { return diagnosticsCopied_; }
  QString transferDescription() const;
  QString captureTarget() const;
  QString pairingState() const;
  QString pairingCode() const;
  QString pairingText() const;
  bool pairingCanRetry() const { return pairingCanRetry_; }
  bool pairingInProgress() const;
  bool showPairingSheet() const { return showPairingSheet_; }
  QString logPath() const;
  static QString pairedElsewhereText();

 public slots:
  /// Starts a session when none runs (the window is shown).
  void startSession();
  /// The window is closed: only live view stops.
  void windowClosed();
  void connectCamera();
  void disconnectCamera();
  void shutter();
  void startInterval();
  void stopInterval();
  void refreshProperties();
  void setProperty(const QString& property, qint64 raw);
  void toggleLiveView();
  void startLiveView();
  void stopLiveView();
  /// Hides the banner; the same message coming back from a failed automatic
  /// reconnect stays hidden until the camera connects or the user connects.
  void dismissMessage() {
    dismissedMessage_ = message_;
    setMessage(std::nullopt);
  }
  void clearViewToast();
  /// Whether the window handles a key: Space, Return ("shutter") or V ("liveView").
  Q_INVOKABLE bool handleKey(const QString& action, bool editingText);

  // Wi-Fi cameras.
  void addWirelessCamera(const QString& host, const QString& port, const QString& name);
  void removeWirelessCamera(const QString& cameraID);
  void testWirelessCamera(const QString& host, const QString& port);
  void resetWirelessTest();
  Q_INVOKABLE bool portAccepted(const QString& port) const;
  Q_INVOKABLE bool hostAccepted(const QString& host) const;
  void startPairing(const QString& cameraID = {});
  /// "Try Again": the camera of the last pairing.
  void retryPairing();
  void cancelPairing();
  void closePairingSheet();
  void setCaptureTarget(const QString& target);
  void checkUploadQueue();
  void copyWirelessDiagnostics();
  void showLog();

 signals:
  void prefsChanged();
  void activeChanged();
  void camerasChanged();
  void statusChanged();
  void propertiesChanged();
  void frameChanged();
  void latestImageChanged();
  void progressChanged();
  void countdownChanged();
  void intervalChanged();
  void messageChanged();
  void templateErrorChanged();
  void viewToastChanged();
  void liveViewChanged();
  void liveStatsChanged();
  void wirelessChanged();
  void testChanged();
  void pairingChanged();
  /// A frame's intake ended (imported and selected, or given up); for tests.
  void frameTaken(const QString& path);

 private:
  struct Alive;
  // A received frame's photo in the catalog: its own, or the catalogued
  // photo it copies; whether the library's filters or search hide it.
  struct Arrival {
    ImageID id;
    std::filesystem::path photo;
    std::filesystem::path frame;
    bool hidden = false;
  };

  void restorePrefs();
  void savePrefs();
  void keepBeside(const char* key);
  void pushSettings();
  void restartSession();
  std::vector<std::shared_ptr<TetherBackend>> makeBackends();
  void startEventReader();
  void setMessage(std::optional<std::string> text);
  void setStatus(const CameraStatus& status);
  void setLiveViewStateValue(const LiveViewState& state);
  void selectCameraAfterChange();
  void changePrefs(const std::function<void(TetherPrefs&)>& change, bool push);

  // Intake.
  void receive(const TetherFrame& frame, std::function<void()> done);
  void frameImported(const TetherFrame& frame, std::function<void()> done, std::optional<ImageID> duplicateOf);
  void revealArrival(const Arrival& arrival, int attempt);

  // Shooting.
  void checkArrival(std::int64_t baseline);
  void runOnSession(std::function<void(TetherSession&)> work, std::function<void(const TetherError&)> failed = {});

  // Live view.
  void startStatsTimerIfNeeded();
  void refreshLiveStats();

  // Wi-Fi.
  void recordWirelessError(const TetherError& error, const std::string& cameraID);
  void watchLink(const TetherCamera& camera);
  void followIssues();
  void followPairingChanges();
  void startAutoConnect();
  void autoConnectTick(std::string cameraID, std::weak_ptr<TetherSession> session);
  void saveWirelessCameras();
  void applyPairingPhase(const PTPIPPairingPhase& phase, const std::string& cameraID);
  bool isSavedWirelessCamera(const std::string& id) const;
  PTPIPPairingStatus pairingStatusFor(const std::string& id) const;
  void bumpWireless();

  Options options_;
  std::shared_ptr<UserDefaults> defaults_;
  std::shared_ptr<TetherLog> log_;
  std::shared_ptr<TetherClock> clock_;
  std::shared_ptr<PTPIPBackend> wireless_;
  std::shared_ptr<LiveFrameSink> sink_ = std::make_shared<LiveFrameSink>();
  std::shared_ptr<GuiGate> gate_;
  std::shared_ptr<Alive> alive_;
  QPointer<LibraryModel> library_;
  PresetLookup findPreset_;

  TetherPrefs prefs_;
  bool restoring_ = true;
  bool prefsDamaged_ = false;
  bool camerasDamaged_ = false;

  std::shared_ptr<TetherSession> session_;
  std::jthread eventReader_;
  std::vector<TetherCamera> cameras_;
  CameraStatus status_{CameraStatus::Idle{}};
  std::vector<PropertyState> properties_;
  std::int64_t receivedCount_ = 0;
  std::optional<TetherFrame> latestFrame_;
  QImage latestImage_;
  std::optional<std::pair<std::string, double>> download_;
  std::optional<double> countdown_;
  std::optional<IntervalState> interval_;
  std::optional<std::string> message_;
  std::optional<std::string> templateError_;
  std::optional<std::pair<ImageID, std::string>> viewToast_;
  bool scopeSwitched_ = false;

  LiveViewState liveViewState_ = LiveViewState::off();
  LiveStats liveStats_;
  Task liveTask_;
  bool statsTimerRunning_ = false;

  std::vector<PTPIPSavedCamera> saved_;
  std::optional<PTPIPLinkStatus> linkStatus_;
  bool localNetworkDenied_ = false;
  std::optional<TetherError> wirelessError_;
  TestKind testKind_ = TestKind::idle;
  std::string testText_;
  std::uint64_t testGeneration_ = 0;
  bool diagnosticsCopied_ = false;
  std::optional<std::string> queueResult_;
  bool checkingQueue_ = false;
  PairingKind pairingKind_ = PairingKind::idle;
  std::string pairingCode_;
  std::string pairingText_;
  int pairingAttempt_ = 0;
  bool pairingCanRetry_ = false;
  std::optional<std::string> pairingCameraID_;
  bool showPairingSheet_ = false;
  bool userDisconnected_ = false;
  Task linkTask_, issueTask_, pairingTask_, pairingWatchTask_;
  std::uint64_t autoConnectGeneration_ = 0;
  std::optional<std::string> dismissedMessage_;  // kept away until the state changes
};

}  // namespace zelto
