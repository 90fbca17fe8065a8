// platform/capture/camera_port.h: the byte pipes of one opened USB camera.
//
// A camera that speaks PTP over USB has a bulk pipe in each direction and
// an interrupt pipe on which it posts events. `CameraPort` carries bytes
// only; the PTP containers are the caller's. Every failure is a
// `CaptureError` holding libgphoto2's result code (GP_ERROR_TIMEOUT for a
// read that timed out, GP_ERROR_IO_USB_CLAIM when another program holds the
// interface, ...), or a kind of our own for a device that is gone and an
// open refused for lack of permission.
//
// Example:
//   port->write(command);
//   std::size_t n = port->read(buffer, 5000);
//   if (auto event = port->readEvent(200)) handle(*event);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/core/error.h"

namespace zelto {

class CaptureError : public Error {
 public:
  enum class Kind { library, deviceGone, permissionDenied };
  CaptureError(Kind kind, int code, const std::string& description)
      : Error(description), kind(kind), code(code) {}
  /// The error of libgphoto2 result `code`, with libgphoto2's own text.
  static CaptureError fromResult(int code);

  Kind kind;
  int code;  // libgphoto2's result code (negative); 0 for our own kinds
};

class CameraPort {
 public:
  virtual ~CameraPort() = default;
  /// Writes all of `bytes` to the bulk-out pipe.
  virtual void write(std::span<const std::uint8_t> bytes) = 0;
  /// Reads up to `buffer.size()` bytes from the bulk-in pipe; at least one.
  /// Throws CaptureError (GP_ERROR_TIMEOUT after `timeoutMs`).
  virtual std::size_t read(std::span<std::uint8_t> buffer, int timeoutMs) = 0;
  /// One event from the interrupt pipe; nullopt when none came in `timeoutMs`.
  virtual std::optional<std::vector<std::uint8_t>> readEvent(int timeoutMs) = 0;
  /// Ends every pending and later call with deviceGone.
  virtual void close() = 0;
};

}  // namespace zelto
