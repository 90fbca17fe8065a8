// tether/imagecapture/image_capture_backend.h: cameras on USB.
//
// The backend announces the cameras the USB browser lists, opens a PTP
// session on one, reports its new files and state as camera events,
// downloads files with progress by bytes, releases the shutter, reads and
// writes camera settings and runs live view over the camera's PTP
// transport.
//
// A session opens in a device task of its own: OpenSession, then the
// content catalogue (GetObjectHandles); only files the camera adds after
// that are announced (ObjectAdded, then GetObjectInfo), never what the card
// held. An open that gets no answer within `openTimeout` fails with
// `timedOut`. StoreFull is a warning (`cardFull`): the session stays open
// and tethering goes on once the user frees the card. A camera unplugged
// while connected ends its event stream after one `disconnected`.
//
// Threads: the browser thread reports devices; each session has an event
// thread. One lock guards the tables and every session's fields, held only
// for short steps that never log, block, send or call the camera. Shutter,
// settings and live-view commands pass the backend-wide `PTPGate` one at a
// time; downloads use the camera's transport without the gate (it carries
// one transaction at a time itself).
//
// Example:
//   auto usb = ImageCaptureBackend::make(log);
//   auto cameras = usb->discoveredCameras();      // starts the browser
//   auto events = usb->connect(camera);           // throws TetherError
//   usb->capture(camera.id);
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture/camera_browser.h"
#include "platform/capture/gphoto_camera.h"
#include "tether/core/task.h"
#include "tether/core/tether_backend.h"
#include "tether/core/tether_log.h"
#include "tether/imagecapture/ptp_gate.h"
#include "tether/imagecapture/ptp_usb_transport.h"
#include "tether/liveview/live_view_supervisor.h"

namespace zelto {

class ImageCaptureBackend : public TetherBackend, public std::enable_shared_from_this<ImageCaptureBackend> {
 public:
  /// How the backend reaches devices; the system's uses libgphoto2.
  struct Platform {
    CameraBrowser::Detector detect = detectCameras;
    std::function<std::unique_ptr<CameraPort>(const CaptureDeviceInfo&)> open =
        [](const CaptureDeviceInfo& d) { return openPTPPort(d.port); };
    /// Cameras without a PTP interface go through libgphoto2's drivers.
    std::function<std::unique_ptr<GPhotoCamera>(const CaptureDeviceInfo&)> openCamera =
        [](const CaptureDeviceInfo& d) { return GPhotoCamera::open(d.port, d.model); };
    double browseInterval = 1.0;  // seconds between USB listings
    double openTimeout = 30.0;    // seconds an open may take
    double readyTimeout = 20.0;   // seconds the shutter waits for the catalogue
    int commandTimeoutMs = 10'000;
    std::shared_ptr<TetherClock> liveViewClock;  // the system clock when absent
    LiveViewConfig liveViewConfig;
  };

  static std::shared_ptr<ImageCaptureBackend> make(std::shared_ptr<TetherLog> log);
  static std::shared_ptr<ImageCaptureBackend> make(std::shared_ptr<TetherLog> log, Platform platform);
  ~ImageCaptureBackend() override;

  /// The camera id of a device: its USB serial number, else its name (or
  /// "camera") + "-" + its bus-port path.
  static std::string cameraID(const CaptureDeviceInfo& device);
  static TetherCamera camera(const CaptureDeviceInfo& device, const std::string& backendID);

  std::string identifier() const override;
  std::string displayName() const override;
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

  /// The browser's report of a device appearing or going (also for tests).
  void deviceChanged(const CaptureDeviceInfo& device, bool added);
  /// One PTP command without the gate; callers hold `gate()` around it.
  PTPUsbTransport::Reply sendPTPUngated(const std::string& cameraID, std::uint16_t op,
                                        const std::vector<std::uint32_t>& params,
                                        const std::optional<Bytes>& out = std::nullopt);
  PTPGate& gate() { return gate_; }

 private:
  struct Item {
    std::uint32_t handle = 0;                 // PTP cameras
    std::optional<GPhotoCamera::File> file;   // cameras without PTP
  };
  struct Session {
    Sender<CameraEvent> events;
    bool ready = false;
    bool closed = false;
    std::shared_ptr<PTPUsbTransport> transport;  // PTP cameras
    std::shared_ptr<GPhotoCamera> gphoto;        // cameras without PTP
    std::map<std::string, Item> items;           // object id -> the camera's file
    Task eventTask;
  };
  using SessionPtr = std::shared_ptr<Session>;

  ImageCaptureBackend(std::shared_ptr<TetherLog> log, Platform platform);

  void write(const std::string& message, const char* tag = "icc") const;
  void startBrowserIfNeeded();
  std::optional<CaptureDeviceInfo> deviceLocked(const std::string& id) const;
  SessionPtr sessionLocked(const std::string& id) const;
  SessionPtr requireSession(const std::string& id) const;
  void openSession(const std::string& id, const CaptureDeviceInfo& device, const SessionPtr& session);
  void catalogue(const SessionPtr& session, bool ptp);
  static void eventLoop(const std::weak_ptr<ImageCaptureBackend>& weak, const std::string& id,
                        const SessionPtr& session);
  void handleEvent(const std::string& id, const SessionPtr& session, const Bytes& container);
  void announceObject(const std::string& id, const SessionPtr& session, std::uint32_t handle);
  void openDriverSession(const std::string& id, const CaptureDeviceInfo& device, const SessionPtr& session);
  void announce(const SessionPtr& session, IncomingFile file, Item item);
  static void endSession(const SessionPtr& session, std::optional<std::optional<TetherError>> disconnected);

  // Shutter.
  std::optional<PTPUsbTransport::Reply> gatedCommand(const std::string& id, const char* name, std::uint16_t op,
                                                     const std::vector<std::uint32_t>& params,
                                                     std::optional<TetherError>& failure);
  void waitUntilReady(const std::string& id);
  void nikonCapture(const std::string& id, bool canTakePicture);
  void requestTakePicture(const std::string& id);

  const std::string identifier_;
  const std::string displayName_;
  const std::shared_ptr<TetherLog> log_;
  const Platform platform_;
  mutable std::mutex lock_;
  std::unique_ptr<CameraBrowser> browser_;
  std::map<std::string, CaptureDeviceInfo> devices_;
  std::map<std::string, TetherCamera> cameras_;
  std::map<std::string, Sender<DiscoveryEvent>> subscribers_;
  std::map<std::string, SessionPtr> sessions_;
  std::shared_ptr<LiveViewSupervisor> liveViews_ = LiveViewSupervisor::make();
  PTPGate gate_;
};

/// The TetherError to report for a failure of the USB layer: a claim
/// refused, a locked port or a busy camera -> inUseByAnotherApp; a
/// time-out -> timedOut; an open refused for lack of permission ->
/// connectionFailed naming the udev rules; a device gone -> notConnected;
/// anything else -> downloadFailed with libgphoto2's text.
TetherError tetherError(const CaptureError& error);
/// The same for any failure: TetherError unchanged, a full disk while
/// saving -> diskFull("the download folder"), a refused write ->
/// destinationUnwritable("the download folder").
TetherError tetherError(std::exception_ptr error);

}  // namespace zelto
