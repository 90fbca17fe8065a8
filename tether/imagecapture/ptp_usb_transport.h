// tether/imagecapture/ptp_usb_transport.h: PTP transactions over the bulk
// pipes of a USB camera, and its events from the interrupt pipe.
//
// One transaction at a time (a mutex): the command container, the data-out
// container when there is outgoing data, then the camera's data container
// (streamed to a sink, or kept) and its response container. A reply always
// ends with a response container here: a read that times out is
// `timedOut`, a container of another kind or shorter than its header is a
// garbled reply, after which the transport is broken (the pipes are out of
// step) and every later call fails with `notConnected`. Pipe failures come
// out as the CaptureError of the port; `tetherError` maps them.
//
// Example:
//   PTPUsbTransport usb(std::move(port));
//   auto reply = usb.transact(PTP::Op::openSession, {1});
//   usb.transact(PTP::Op::getObject, {handle}, std::nullopt, [&](ByteView chunk, std::uint64_t done, std::uint64_t total) { ... });
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/capture/camera_port.h"
#include "tether/ptp/ptp.h"

namespace zelto {

class PTPUsbTransport {
 public:
  /// Receives the data phase in pieces: a piece, the bytes so far, the total.
  using Sink = std::function<void(ByteView piece, std::uint64_t received, std::uint64_t total)>;

  struct Reply {
    std::optional<Bytes> data;  // absent when a sink took it, or none came
    PTP::ResponseContainer response;
  };

  explicit PTPUsbTransport(std::unique_ptr<CameraPort> port, int timeoutMs = 10'000);

  /// One transaction. Throws CaptureError (pipes), TetherError (garbled
  /// reply), or what the sink threw once the reply has been read.
  Reply transact(std::uint16_t op, const std::vector<std::uint32_t>& params,
                 const std::optional<Bytes>& out = std::nullopt, const Sink& sink = {});
  /// One event container, or nullopt when none came within `timeoutMs`.
  std::optional<Bytes> readEvent(int timeoutMs);
  /// Ends every pending and later call (deviceGone).
  void close();

 private:
  Reply exchange(std::uint16_t op, const std::vector<std::uint32_t>& params, const std::optional<Bytes>& out,
                 const Sink& sink);
  void readExactly(std::uint8_t* into, std::size_t size);
  void fill();
  [[noreturn]] void garbled(const char* what);

  std::unique_ptr<CameraPort> port_;
  const int timeoutMs_;
  std::mutex mutex_;
  std::uint32_t nextTransaction_ = 1;
  ReceiveBytes buffer_;    // bytes read from the bulk pipe, not consumed yet (growing it zeroes nothing)
  std::size_t start_ = 0;  // first unconsumed byte of buffer_
  std::atomic<bool> broken_{false};
};

}  // namespace zelto
