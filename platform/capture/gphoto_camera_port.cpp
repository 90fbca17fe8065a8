// The PTP interface of a USB camera over libgphoto2's port library, and
// the error texts of libgphoto2's result codes.
#include <gphoto2/gphoto2-port-info-list.h>
#include <gphoto2/gphoto2-port-result.h>
#include <gphoto2/gphoto2-port.h>
#include <gphoto2/gphoto2-result.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <mutex>

#include "platform/capture/camera_browser.h"

namespace zelto {

// Always yields Kind::library; code that wants deviceGone or permissionDenied constructs the error
// itself. The fallback text matters because a std::string cannot be built from a null pointer.
CaptureError CaptureError::fromResult(int code) {
  const char* text = gp_result_as_string(code);
  return CaptureError(Kind::library, code, text ? text : "unknown libgphoto2 error");
}

namespace {
// Hands non-negative results back, so calls that yield an index or a byte count can be wrapped in
// place. A failed read or write counts as a camera that has gone, while a time-out keeps the
// library kind.
int check(int result) {
  if (result < 0) {
    if (result == GP_ERROR_IO_USB_FIND || result == GP_ERROR_IO_READ || result == GP_ERROR_IO_WRITE)
      throw CaptureError(CaptureError::Kind::deviceGone, result, gp_result_as_string(result));
    throw CaptureError::fromResult(result);
  }
  return result;
}

class GPhotoCameraPort : public CameraPort {
 public:
  explicit GPhotoCameraPort(const std::string& path) {
    // Stands outside the try block because nothing needs freeing if it fails. After it, the catch
    // block must free the port itself, since a destructor does not run for an object whose
    // constructor threw.
    check(gp_port_new(&port_));
    GPPortInfoList* list = nullptr;
    try {
      check(gp_port_info_list_new(&list));
      check(gp_port_info_list_load(list));
      const int index = check(gp_port_info_list_lookup_path(list, path.c_str()));
      GPPortInfo info;
      check(gp_port_info_list_get_info(list, index, &info));
      check(gp_port_set_info(port_, info));
      // Selects the Still Image interface on the port set just above, and must precede the open,
      // which uses that choice.
      check(gp_port_usb_find_device_by_class(port_, 6, 1, 1));
      const int opened = gp_port_open(port_);
      // These two open failures are reported as a lack of permission; others, such as an interface
      // claimed by another program, keep their own code through check().
      if (opened == GP_ERROR_IO || opened == GP_ERROR_IO_INIT)
        throw CaptureError(CaptureError::Kind::permissionDenied, opened, gp_result_as_string(opened));
      check(opened);
    } catch (...) {
      if (list) gp_port_info_list_free(list);
      gp_port_free(port_);
      throw;
    }
    gp_port_info_list_free(list);
  }
  ~GPhotoCameraPort() override {
    gp_port_close(port_);
    gp_port_free(port_);
  }

  void write(std::span<const std::uint8_t> bytes) override {
    std::lock_guard lock(mutex_);
    ensureOpen();
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      // The 1 MiB cap keeps the length within an int. The loop advances by what was accepted: 2.5
      // MiB goes out as 1, 1 and 0.5 MiB if each write is taken whole.
      const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size() - sent, 1 << 20));
      sent += static_cast<std::size_t>(
          check(gp_port_write(port_, reinterpret_cast<const char*>(bytes.data() + sent), chunk)));
    }
  }
  std::size_t read(std::span<std::uint8_t> buffer, int timeoutMs) override {
    std::lock_guard lock(mutex_);
    ensureOpen();
    // The time-out is a setting of the port, not an argument of the read, so it is set under the
    // same lock.
    gp_port_set_timeout(port_, timeoutMs);
    const int size = static_cast<int>(std::min<std::size_t>(buffer.size(), 1 << 20));
    const int n = check(gp_port_read(port_, reinterpret_cast<char*>(buffer.data()), size));
    // An empty transfer is reported as a time-out, which keeps the promise that a successful read
    // returns at least one byte.
    if (n == 0) throw CaptureError::fromResult(GP_ERROR_TIMEOUT);
    return static_cast<std::size_t>(n);
  }
  std::optional<std::vector<std::uint8_t>> readEvent(int timeoutMs) override {
    std::vector<std::uint8_t> buffer(512);
    int n = 0;
    {
      std::lock_guard lock(mutex_);
      ensureOpen();
      n = gp_port_check_int_fast(port_, reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()));
    }
    if (n == GP_ERROR_TIMEOUT || n == 0) {
      // Sleeps after the mutex is released, so a command or read can use the port meanwhile. The
      // pause is at most 50 ms: with timeoutMs 200 there is one check and a 50 ms sleep, and the
      // caller is expected to ask again.
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 50)));
      return std::nullopt;
    }
    buffer.resize(static_cast<std::size_t>(check(n)));
    return buffer;
  }
  // Takes no lock, so it returns at once even while a read holds the mutex. Later calls throw from
  // ensureOpen(); the port itself is closed in the destructor.
  void close() override { closed_ = true; }

 private:
  void ensureOpen() const {
    if (closed_) throw CaptureError(CaptureError::Kind::deviceGone, 0, "the camera was closed");
  }
  GPPort* port_ = nullptr;
  std::mutex mutex_;
  std::atomic<bool> closed_{false};
};
}  // namespace

std::unique_ptr<CameraPort> openPTPPort(const std::string& port) { return std::make_unique<GPhotoCameraPort>(port); }

}  // namespace zelto
