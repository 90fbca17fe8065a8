// tether/session/tether_session.h: the one object between the tether window
// and the camera backends.
//
// The session merges every backend's cameras, connects to one at a time
// (reconnecting when the wanted camera comes back), takes in every file the
// camera announces exactly once (RAW+JPEG pair policy, template naming,
// exclusive rename into the session folder), fires the shutter with a
// countdown or on an interval, runs live view and reads and sets camera
// properties. Everything it has to say arrives on `events()`.
//
// All state sits under one mutex that is never held across a backend call,
// a clock sleep or the frame handler; after each such call the connection
// generation and the live-view run and stream numbers are compared again,
// so late results of superseded work are dropped. Tasks the session starts
// hold it weakly.
//
// Example:
//   auto session = TetherSession::create({usb, wifi}, settings, clock, log);
//   session->start();
//   session->connect(cameraID);
//   while (auto event = session->events().next()) show(*event);
#pragma once

#include <functional>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tether/core/channel.h"
#include "tether/core/task.h"
#include "tether/core/tether_backend.h"
#include "tether/core/tether_clock.h"
#include "tether/core/tether_log.h"
#include "tether/core/tether_settings.h"

namespace zelto {

class TetherSession : public std::enable_shared_from_this<TetherSession> {
 public:
  using FrameHandler = std::function<void(const TetherFrame&)>;

  /// Throws TetherError invalidTemplate when the settings' template does
  /// not compile. Backends with an identifier already given are ignored.
  static std::shared_ptr<TetherSession> create(std::vector<std::shared_ptr<TetherBackend>> backends,
                                               TetherSettings settings,
                                               std::shared_ptr<TetherClock> clock,
                                               std::shared_ptr<TetherLog> log);
  ~TetherSession();
  TetherSession(const TetherSession&) = delete;
  TetherSession& operator=(const TetherSession&) = delete;

  /// The one event stream (one consumer); it ends after shutdown's `idle`.
  Receiver<TetherEvent>& events() { return events_; }

  void start();
  void shutdown();
  TetherSettings currentSettings() const;
  std::int64_t counter() const;
  /// Cameras sorted by name (code points of the composed text).
  std::vector<TetherCamera> knownCameras() const;
  std::optional<TetherCamera> connectedCamera() const;
  /// Throws TetherError invalidTemplate and keeps the old settings.
  void updateSettings(const TetherSettings& settings);
  void setFrameHandler(FrameHandler handler);

  void connect(const std::string& cameraID);
  void disconnect();
  /// Takes one announced file into the intake.
  void enqueue(const IncomingFile& file);

  /// Counts down the capture delay on the session clock, then captureNow().
  void capture();
  void captureNow();

  void startInterval(std::int64_t count, double interval);
  void stopInterval();
  bool isIntervalRunning() const;

  LiveViewState liveViewState() const;
  /// Frames of the connected camera, newest kept. Throws notConnected or
  /// unsupported("live view").
  Receiver<LiveViewFrame> startLiveView();
  void stopLiveView();
  std::vector<PropertyState> refreshProperties();
  void setProperty(TetherProperty property, std::int64_t rawValue);

  /// "IMG_1.JPG" with 2 -> "IMG_1-2.JPG".
  static std::string numberedFileName(const std::string& name, std::int64_t number);

 private:
  struct StemRecord {
    std::int64_t counter = 0;
    double at = 0;
    bool kept = false;
  };
  struct WorkItem {
    IncomingFile file;
    bool released = false;
  };

  TetherSession(TetherSettings settings, TetherTemplate tmpl, std::shared_ptr<TetherClock> clock,
                std::shared_ptr<TetherLog> log);

  void log(std::string_view tag, const std::string& message) const;
  void emit(TetherEvent event);
  std::shared_ptr<TetherBackend> backendLocked(const std::string& id) const;
  std::vector<TetherCamera> sortedCamerasLocked() const;

  // Discovery and connection.
  void handleDiscovery(const DiscoveryEvent& event);
  void openConnection(const TetherCamera& camera, std::shared_ptr<TetherBackend> backend,
                      CameraStatus first);
  void handleCameraEvent(const CameraEvent& event, std::int64_t generation);
  void handleDisconnect(const std::optional<TetherError>& error);
  void consumeCameraEvents(std::shared_ptr<Receiver<CameraEvent>> stream, std::int64_t generation);

  // Intake.
  void removeStaleParts();
  void processWorkItem(const WorkItem& item);
  void releaseHeld(const std::string& stemKey);
  bool receiveFile(const IncomingFile& file);
  TetherFrame downloadFile(const IncomingFile& file, std::int64_t counter, bool companion,
                           const std::string& cameraName);
  void pruneRecentStemsLocked(double now);

  // Capture and interval.
  void captureDuringLiveView(const TetherCamera& camera, std::shared_ptr<TetherBackend> backend);
  void triggerCapture(const TetherCamera& camera, std::shared_ptr<TetherBackend> backend);
  void fail(const TetherError& error);
  void runInterval(std::int64_t count, double interval, std::uint64_t series);
  void clearIntervalIfOwn(std::uint64_t series);

  // Live view.
  void setLiveViewStateLocked(LiveViewState state);
  void beginLiveViewRun();
  bool deliverFrame(std::int64_t run, LiveViewFrame frame);
  void liveViewRunEnded(std::int64_t run, std::optional<TetherError> error);
  void liveViewStreamTerminated(std::int64_t streamID);
  void endLiveView(const std::optional<TetherCamera>& camera);
  void pauseLiveViewForShot(const TetherCamera& camera, std::shared_ptr<TetherBackend> backend);
  void resumeLiveViewAfterShot();

  mutable std::mutex mutex_;
  Sender<TetherEvent> emit_;
  Receiver<TetherEvent> events_;
  std::vector<std::string> backendOrder_;
  std::map<std::string, std::shared_ptr<TetherBackend>> backends_;
  std::shared_ptr<TetherClock> clock_;
  std::shared_ptr<TetherLog> log_;
  TetherSettings settings_;
  TetherTemplate template_;
  std::int64_t nextCounter_ = 0;
  std::map<std::string, TetherCamera> cameras_;
  std::optional<TetherCamera> connected_;
  std::optional<std::string> desiredCameraID_;
  std::optional<std::string> attemptCameraID_;  // the camera of the newest connect attempt
  std::int64_t generation_ = 0;
  std::vector<Task> discoveryTasks_;
  Task consumeTask_;
  Task workTask_;
  Task intervalTask_;
  std::uint64_t intervalSeries_ = 0;
  std::vector<Task> holdTasks_;
  Sender<WorkItem> work_;
  FrameHandler frameHandler_;
  std::set<std::string> seenObjects_;
  std::set<std::string> seenFingerprints_;
  std::map<std::string, StemRecord> recentStems_;
  // Every write of recentStems_ (its time and key), oldest first.
  std::deque<std::pair<double, std::string>> stemWrites_;
  std::map<std::string, IncomingFile> heldFiles_;
  bool started_ = false;

  Sender<LiveViewFrame> lvOut_;
  Task lvTask_;
  std::int64_t lvRun_ = 0;
  std::int64_t lvStreamID_ = 0;
  bool lvWanted_ = false;
  LiveViewState lvState_ = LiveViewState::off();
};

}  // namespace zelto
