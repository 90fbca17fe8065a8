// platform/capture/camera_browser.h: the cameras on this computer's USB
// ports, as they come and go.
//
// libgphoto2 has no hot-plug callback, so a browser thread lists the ports
// and the cameras libgphoto2 detects on them once a second and reports
// each addition and removal. Facts libgphoto2 does not give come from the
// device's sysfs attributes: vendor id, serial number, product name and
// bus-port path, and whether one of its interfaces is a Still Image
// interface (class 6, subclass 1, protocol 1: it accepts PTP commands).
//
// Example:
//   CameraBrowser browser([](const CaptureDeviceInfo& d, bool added) { ... });
//   browser.start();
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture/camera_port.h"

namespace zelto {

struct CaptureDeviceInfo {
  std::string port;                    // libgphoto2's port path ("usb:001,005")
  std::optional<std::string> serial;   // the USB serial number
  std::optional<std::string> name;     // the product name, else libgphoto2's model
  std::string model;                   // libgphoto2's model name (its driver)
  std::int32_t usbVendorID = 0;
  std::string location;                // the bus-port path ("1-2.3")
  bool usb = true;
  bool acceptsPTP = false;             // a Still Image interface
  bool canTakePicture = false;
  bool canDeleteOneFile = false;
  bool operator==(const CaptureDeviceInfo&) const = default;
};

/// The sysfs facts of the USB device on `busnum`/`devnum` under `sysfsRoot`
/// (normally /sys/bus/usb/devices); nullopt when no device matches.
std::optional<CaptureDeviceInfo> usbDeviceFacts(const std::filesystem::path& sysfsRoot, int busnum, int devnum);

/// The cameras libgphoto2 detects now. Throws CaptureError.
std::vector<CaptureDeviceInfo> detectCameras();

/// Opens the PTP interface of the camera on `port`. Throws CaptureError.
std::unique_ptr<CameraPort> openPTPPort(const std::string& port);

class CameraBrowser {
 public:
  using Handler = std::function<void(const CaptureDeviceInfo& device, bool added)>;
  using Detector = std::function<std::vector<CaptureDeviceInfo>()>;

  explicit CameraBrowser(Handler handler, Detector detector = detectCameras, double interval = 1.0);
  ~CameraBrowser();
  CameraBrowser(const CameraBrowser&) = delete;
  CameraBrowser& operator=(const CameraBrowser&) = delete;

  void start();
  /// Runs one listing now (the thread does this every interval).
  void poll();
  /// The last listing failure's text, if the last listing failed.
  std::optional<std::string> lastError() const;

 private:
  // Shared with the thread, so that a handler that drops the browser's
  // owner (on the browser thread itself) leaves the thread nothing freed.
  struct State {
    Handler handler;
    Detector detector;
    double interval;
    mutable std::mutex mutex;
    std::map<std::string, CaptureDeviceInfo> present;
    std::optional<std::string> lastError;
    std::mutex pollMutex;
    void poll();
  };
  std::shared_ptr<State> state_;
  std::jthread thread_;
};

}  // namespace zelto
