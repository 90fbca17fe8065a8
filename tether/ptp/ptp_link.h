// tether/ptp/ptp_link.h: one PTP operation in, one reply out.
//
// `PTPLink` is how vendor-level camera work (live view, property reads and
// writes, the shutter) reaches a camera, whatever carries it: the PTP/IP
// link session, the USB pass-through or a simulated camera. A camera that
// refuses an operation answers with a reply whose code is not ok; `send`
// throws only when the operation could not be carried out (no connection,
// a transport failure, a time-out, cancellation of the calling task).
// Implementations serialise concurrent callers themselves.
//
// Example:
//   PTPReply r = link.send(PTP::Op::getDevicePropValue, {PTP::Prop::batteryLevel});
//   if (r.code == PTP::Response::ok && r.data) use(*r.data);
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tether/ptp/ptp_bytes.h"

namespace zelto {

struct PTPReply {
  std::uint16_t code = 0;          // exactly as the camera answered
  std::optional<Bytes> data;       // the data-in phase; absent when none came
  std::vector<std::uint32_t> params;
  bool operator==(const PTPReply&) const = default;
};

class PTPLink {
 public:
  virtual ~PTPLink() = default;
  /// Runs one operation; `out` is the data-out phase. Blocks until the reply.
  virtual PTPReply send(std::uint16_t code, const std::vector<std::uint32_t>& params,
                        const std::optional<Bytes>& out = std::nullopt) = 0;
};

}  // namespace zelto
