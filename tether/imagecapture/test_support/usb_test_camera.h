// tether/imagecapture/test_support/usb_test_camera.h: a PTP camera on USB
// for tests and benchmarks, over socket pairs.
//
// The device speaks the real USB containers on a bulk pipe and posts event
// containers on an interrupt pipe (SocketCameraPipes); what it answers is
// the simulated camera's operation handling, reached as a PTP/IP initiator
// over loopback, so the one operation table serves both roads. Each `open`
// is one plug-in: it connects to the simulated camera and returns the host
// end of the pipes. It can also be unplugged, stop answering, send raw
// bytes on either pipe, and garble its next reply.
//
// Example:
//   auto usb = UsbTestCamera::make({.model = "Z 9", .nikonExtension = true},
//                                  {.serial = "3012345", .name = "NIKON Z 9", .usbVendorID = 0x04B0});
//   platform.open = [&](const CaptureDeviceInfo&) { return usb->open(); };
//   usb->camera().addObject({"DSC_0001.NEF", bytes, now}, true);
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/capture/camera_browser.h"
#include "tether/testing/mock_ptpip_camera.h"

namespace zelto {

class UsbTestCamera {
 public:
  static std::shared_ptr<UsbTestCamera> make(MockPTPIPCamera::Options options, CaptureDeviceInfo info);
  ~UsbTestCamera();

  MockPTPIPCamera& camera() { return *camera_; }
  const CaptureDeviceInfo& info() const { return info_; }
  /// Plugs in: the host end of fresh pipes. Throws when the camera refuses.
  std::unique_ptr<CameraPort> open();
  /// Pulls the cable: both pipes close.
  void unplug();
  /// Commands are read but never answered.
  void stopAnswering(bool on) { silent_ = on; }
  /// The next reply is these bytes instead of the real one.
  void replaceNextReply(Bytes bytes);
  void sendEventBytes(const Bytes& bytes);
  /// The next data phase stops after `bytes` bytes and the cable is pulled.
  void cutNextDataAfter(std::size_t bytes);
  std::int64_t commandsSeen() const { return commands_; }

 private:
  UsbTestCamera(MockPTPIPCamera::Options options, CaptureDeviceInfo info);
  void serveBulk(int fd, const std::shared_ptr<struct TestInitiator>& initiator);
  void forwardEvents(int fd, const std::shared_ptr<struct TestInitiator>& initiator);
  bool readExactly(int fd, std::uint8_t* into, std::size_t size);

  std::shared_ptr<MockPTPIPCamera> camera_;
  std::uint16_t port_ = 0;
  CaptureDeviceInfo info_;
  std::mutex mutex_;
  int bulk_ = -1;
  int interrupt_ = -1;
  std::optional<Bytes> nextReply_;
  std::optional<std::size_t> cutAfter_;
  std::shared_ptr<struct TestInitiator> initiator_;
  std::atomic<bool> silent_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<std::int64_t> commands_{0};
  std::vector<std::thread> threads_;
};

}  // namespace zelto
