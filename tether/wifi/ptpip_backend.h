// tether/wifi/ptpip_backend.h: cameras on Wi-Fi and Ethernet, over PTP/IP.
//
// One backend per process, shared by the tether session and the tether
// window. It knows cameras added by address ("ptpip:" + lower-cased host +
// ":" + port) and cameras found by DNS-SD ("ptpip:svc:" + service name,
// exactly as advertised), opens a reconnecting link session per connected
// camera, announces each new object (through the Nikon wireless transfer,
// or by its ObjectInfo on other cameras), downloads it, releases the
// shutter and watches for the frame, polls Nikon events while the camera
// is idle, reads and writes settings, runs live view and pairs cameras.
//
// The client GUID lives in the user defaults under
// "tether.ptpip.clientGUID" (32 hex digits); the friendly name sent to
// cameras is "Zelto (" + this machine's name + ")".
//
// Threads: every operation may be called from any thread. One mutex guards
// the backend's tables; it is never held across a request, a channel send,
// a log write, a wait for a task or the closing of a session. Background
// work (announcement, idle poll, frame watch, pairing) runs in tasks that
// hold the backend weakly (the frame watch holds it for its short run).
// Camera-supplied texts are escaped in log lines.
//
// Example:
//   auto backend = PTPIPBackend::make(defaults, {.log = log});
//   backend->addCamera({"192.168.1.20", 15740, "Studio Z 8"});
//   auto events = backend->connect(camera);   // throws TetherError
//   backend->capture(camera.id);
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/core/json.h"
#include "platform/defaults/user_defaults.h"
#include "platform/net/dns_sd_browser.h"
#include "tether/core/channel.h"
#include "tether/core/task.h"
#include "tether/core/tether_backend.h"
#include "tether/core/tether_log.h"
#include "tether/liveview/live_view_supervisor.h"
#include "tether/ptp/ptp_operations.h"
#include "tether/ptpip/ptpip_link_session.h"
#include "tether/wifi/nikon_wireless_transfer.h"
#include "tether/wifi/ptpip_pairing_failure.h"
#include "tether/wifi/ptpip_pairing_flow.h"
#include "tether/wifi/ptpip_pairing_store.h"

namespace zelto {

/// A camera the user added by address; the tether window keeps the list.
struct PTPIPSavedCamera {
  std::string host;
  std::uint16_t port = 15740;
  std::string name;

  std::string id() const;
  Json json() const;
  /// nullopt unless "host", "port" and "name" are all there with their types.
  static std::optional<PTPIPSavedCamera> decode(const Json& j);
  bool operator==(const PTPIPSavedCamera&) const = default;
};

struct PTPIPTestResult {
  std::string model;
  std::string manufacturer;
  std::string serial;
  int roundTripMS = 0;
};

struct PTPIPBackendSettings {
  std::shared_ptr<TetherLog> log;
  PTPIPTimeouts timeouts{8, 10, 15, 5, 15};
  std::vector<double> reconnectDelays{0.5, 1, 2, 4, 8, 12, 15, 15};
  bool browseBonjour = true;
  std::optional<std::string> nameOverride;
  PTPIPXferTuning xferTuning;
  PTPIPPairingTuning pairingTuning;
  /// Where the transfers' scratch folders go; empty: the user's caches
  /// folder. Folders left there for more than a day are swept at creation.
  std::filesystem::path scratchParent;
  /// Empty: browse with Avahi.
  DNSSDBrowseFactory browse;
  /// Live-view limits of every pump.
  LiveViewConfig liveView{10.0, 0.02, 0.25, 10.0, 8.0, 2, 30, 5};
};

class PTPIPBackend : public TetherBackend, public std::enable_shared_from_this<PTPIPBackend> {
 public:
  using Clock = std::function<double()>;  // seconds, for the announcement and warning windows

  static std::shared_ptr<PTPIPBackend> make(std::shared_ptr<UserDefaults> defaults, PTPIPBackendSettings settings);
  ~PTPIPBackend() override;

  // Identity and ids.
  static std::string cameraID(const std::string& host, std::uint16_t port);
  static std::string serviceCameraID(const std::string& serviceName) { return "ptpip:svc:" + serviceName; }
  static const std::vector<std::string>& bonjourTypes();
  static Bytes clientGUID(UserDefaults& defaults);
  static std::string defaultFriendlyName();
  std::string friendlyName() const;

  // The TetherBackend interface.
  std::string identifier() const override { return "ptpip"; }
  std::string displayName() const override { return "Wi-Fi / Ethernet (PTP/IP)"; }
  Receiver<DiscoveryEvent> discoveredCameras() override;
  Receiver<CameraEvent> connect(const TetherCamera& camera) override;
  void disconnect(const std::string& cameraID) override;
  void capture(const std::string& cameraID) override;
  void download(const IncomingFile& file, const std::filesystem::path& destination,
                const std::function<void(double)>& progress) override;
  std::vector<PropertyState> properties(const std::string& cameraID) override;
  void setProperty(TetherProperty property, std::int64_t rawValue, const std::string& cameraID) override;
  Receiver<LiveViewFrame> liveViewFrames(const std::string& cameraID) override;
  void stopLiveView(const std::string& cameraID) override;

  // Saved cameras and the camera table.
  TetherCamera addCamera(const PTPIPSavedCamera& saved);
  void removeCamera(const std::string& cameraID);
  void registerCamera(const TetherCamera& camera, const PTPIPEndpoint& endpoint);
  std::vector<TetherCamera> knownCameras() const;

  // Discovery, pairing status, issues.
  void serviceFound(const DNSSDService& service);
  void serviceRemoved(const DNSSDService& service);
  void browseEvent(const DNSSDBrowseEvent& event);
  Receiver<std::optional<TetherError>> issues();
  void setIssue(const std::optional<TetherError>& issue);
  PTPIPPairingStatus pairingStatus(const std::string& cameraID);
  static bool isRestricted(const PTPDeviceInfo& info);
  Receiver<std::string> pairingChanges();
  void notifyPairingChanged(const std::string& cameraID);

  // Connections.
  PTPIPTestResult testConnection(const std::string& host, std::uint16_t port);
  Receiver<PTPIPLinkStatus> linkStatus(const std::string& cameraID);

  // Events and polling.
  static std::vector<PTPIPEvent> decodeNikonEventList(const std::optional<Bytes>& data);
  std::optional<std::vector<PTPIPEvent>> pollEvents(const std::shared_ptr<PTPIPLinkSession>& session,
                                                    const std::string& cameraID, const std::string& reason);
  bool shouldIdlePoll(const std::shared_ptr<PTPIPLinkSession>& session, const std::string& cameraID);

  // Object ids and windows (times from `now`).
  static std::string objectID(std::uint32_t handle, std::uint16_t eventCode,
                              const std::optional<std::vector<std::uint32_t>>& params);
  bool wasJustAnnounced(const std::string& key);
  bool noteBlocked(const std::string& cameraID);
  std::optional<WirelessCaptureTarget> recentCaptureTarget(const std::string& cameraID);

  // Transfer outcomes and capture targets.
  void publishOutcome(const XferOutcome& outcome, std::uint32_t handle, std::uint16_t eventCode,
                      const std::vector<std::uint32_t>& params, const std::shared_ptr<PTPIPLinkSession>& session,
                      const std::string& cameraID, const Sender<CameraEvent>& events);
  int checkQueue(const std::string& cameraID);
  std::optional<std::string> transferDescription(const std::string& cameraID);
  WirelessCaptureTarget captureTarget(const std::string& cameraID) const;
  void setCaptureTarget(WirelessCaptureTarget target, const std::string& cameraID);
  XferMemory transferMemory(const std::string& cameraID) const;
  void forgetTransferMemory(const std::string& cameraID);
  WirelessCaptureTarget effectiveCaptureTarget(const std::string& cameraID) const;

  // Pairing.
  Receiver<PTPIPPairingPhase> pair(const std::string& cameraID);
  void cancelPairing(const std::string& cameraID);
  void forgetPairing(const std::string& cameraID);

  // For the tether window and tests.
  /// The camera's open link session, if any.
  std::shared_ptr<PTPIPLinkSession> sessionOf(const std::string& cameraID) const;
  bool isWatching(const std::string& cameraID) const;
  bool hasIdlePoll(const std::string& cameraID) const;
  bool hasTransfer(const std::string& cameraID) const;
  bool isConnected(const std::string& cameraID) const;
  int objectEventCount(const std::string& cameraID) const;
  void setClock(Clock clock);

  const PTPIPBackendSettings settings;

 private:
  struct Sink;
  struct Capture {
    WirelessCaptureTarget target = WirelessCaptureTarget::card;
    double at = 0;
  };

  PTPIPBackend(std::shared_ptr<UserDefaults> defaults, PTPIPBackendSettings settings);

  void write(const std::string& tag, const std::string& message) const;
  bool logging() const { return settings.log != nullptr; }
  double now() const;
  std::shared_ptr<PTPIPLinkSession> openSession(const std::string& id, const PTPIPEndpoint& endpoint,
                                                std::vector<double> reconnectDelays) const;
  /// Records `tx` in `table` (running `underLock` in the same locked step)
  /// and removes it when its consumer stops.
  template <class T>
  void subscribe(std::map<std::string, Sender<T>> PTPIPBackend::*table, const Sender<T>& tx,
                 const std::function<void()>& underLock = {});
  std::vector<Sender<DiscoveryEvent>> subscribersLocked() const;
  void announce(const DiscoveryEvent& event, const std::vector<Sender<DiscoveryEvent>>& to);
  void startBrowsing();
  void forgetStalePairing(const TetherCamera& camera);

  // Connecting and events.
  void setUpNikon(const std::shared_ptr<PTPIPLinkSession>& session, const PTPDeviceInfo& info,
                  const std::string& cameraID);
  void startIdlePoll(const std::shared_ptr<PTPIPLinkSession>& session, const std::string& cameraID);
  static void runIdlePoll(std::weak_ptr<PTPIPBackend> weak, std::weak_ptr<PTPIPLinkSession> weakSession,
                          std::string cameraID, double interval);
  void handleEvent(const PTPIPEvent& event, const std::string& cameraID, const Sender<PTPIPEvent>& objects,
                   const Sender<CameraEvent>& events);
  void sessionGivenUp(const TetherError& failure, const std::string& cameraID, const Sender<CameraEvent>& events);
  void noteInitFail(const TetherError& error, const std::string& cameraID);
  void dropPollStateLocked(const std::string& cameraID);
  static void consumeObjectEvents(std::weak_ptr<PTPIPBackend> weak, Receiver<PTPIPEvent> queue,
                                  std::shared_ptr<PTPIPLinkSession> session, std::string cameraID,
                                  Sender<CameraEvent> events);
  void handleObjectEvent(const PTPIPEvent& event, const std::shared_ptr<PTPIPLinkSession>& session,
                         const std::string& cameraID, const Sender<CameraEvent>& events);
  void readObjectInfo(std::uint32_t handle, const PTPIPEvent& event, const std::shared_ptr<PTPIPLinkSession>& session,
                      const std::string& cameraID, const Sender<CameraEvent>& events);
  void publishFetched(const FetchedObject& object, const std::shared_ptr<PTPIPLinkSession>& session,
                      const std::string& cameraID, const Sender<CameraEvent>& events);
  void publishRecord(const PTPIPLinkSession::ObjectRecord& record, const std::string& objectID,
                     const std::shared_ptr<PTPIPLinkSession>& session, const std::string& cameraID,
                     const Sender<CameraEvent>& events, const std::string& suffix,
                     const std::optional<std::filesystem::path>& localURL);

  // Downloads.
  void downloadObject(const IncomingFile& file, const std::filesystem::path& destination,
                      const std::function<void(double)>& progress, const std::shared_ptr<PTPIPLinkSession>& session);
  static std::optional<std::uint32_t> refindObject(const PTPIPLinkSession::ObjectRecord& record,
                                                   PTPIPLinkSession& session);

  // Shooting and settings.
  void requirePaired(const std::string& cameraID, const std::string& action);
  PTPOperations makeOperations(PTPIPLinkSession& session) const;
  void watchForFrame(const std::shared_ptr<PTPIPLinkSession>& session, const std::string& cameraID,
                     bool capturedToMemory);
  void runFrameWatch(const std::shared_ptr<PTPIPLinkSession>& session, const std::string& cameraID,
                     bool capturedToMemory, int countAtShot);
  bool probeSdramHandle(PTPIPLinkSession& session);
  std::shared_ptr<PTPIPLinkSession> requireSettingsSession(const std::string& cameraID, const std::string& action);

  // Pairing.
  void recordPaired(const std::string& cameraID, const std::string& cameraGUID);
  static void runPairing(std::weak_ptr<PTPIPBackend> weak, std::string cameraID, std::string runID,
                         PTPIPPairingFlow flow, Task previous, Sender<PTPIPPairingPhase> phases);

  const std::shared_ptr<UserDefaults> defaults_;
  const std::filesystem::path scratchParent_;
  const std::shared_ptr<LiveViewSupervisor> liveViews_;

  mutable std::mutex mutex_;
  Clock clock_;
  std::map<std::string, TetherCamera> cameras_;
  std::map<std::string, PTPIPEndpoint> endpoints_;
  std::map<std::string, std::shared_ptr<PTPIPLinkSession>> sessions_;
  std::map<std::string, Sender<CameraEvent>> streams_;
  std::map<std::string, Sender<DiscoveryEvent>> subscribers_;
  std::unique_ptr<DNSSDBrowser> browser_;
  bool browsing_ = false;
  std::map<std::string, Sender<std::optional<TetherError>>> issueSubs_;
  std::optional<TetherError> lastIssue_;
  struct PairingRun {
    std::string id;  // a UUID per run: a run that ends removes only its own entry
    Task task;
  };
  std::map<std::string, PairingRun> pairingTasks_;
  std::map<std::string, Sender<std::string>> pairingChangeSubs_;
  std::set<std::string> restrictedSessions_;
  std::map<std::string, std::shared_ptr<NikonWirelessTransfer>> transfers_;
  std::map<std::string, Task> pollers_;
  std::set<std::string> watching_;
  std::map<std::string, int> objectEventCounts_;
  std::map<std::string, double> recentAnnounce_;
  std::map<std::string, Capture> lastCapture_;
  std::set<std::string> blockedCameras_;
  std::map<std::string, double> lastBlockedWarning_;
};

}  // namespace zelto
