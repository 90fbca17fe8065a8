// tether/ptpip/ptpip_framer.h: cutting a TCP byte stream into PTP/IP packets.
//
// The owner appends what it received and calls `next` until it returns
// nothing. Header errors (a length below the 8-byte header, or above
// `maxPacketLength`) leave the framer untouched, so they repeat on every
// call: the stream cannot be followed any more. A payload too short for
// its type is consumed before the error is thrown, so the owner may log it
// and go on. Consumed bytes are dropped only once more than 1 MiB is
// consumed or nothing unread is left, so many small packets do not copy
// the buffer once each.
//
// Example:
//   PTPIP::Framer f;
//   f.append(received);
//   while (auto packet = f.next()) handle(*packet);   // throws WireError
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "tether/ptpip/ptpip_packet.h"

namespace zelto::PTPIP {

struct Framer {
  /// Consumed bytes beyond which the buffer is compacted.
  static constexpr std::size_t compactAbove = 1'048'576;

  Bytes buffer;         // received bytes not yet dropped; unread from `pos`
  std::size_t pos = 0;  // read position in `buffer`

  void append(ByteView bytes) { buffer.insert(buffer.end(), bytes.begin(), bytes.end()); }
  std::size_t available() const { return buffer.size() - pos; }
  /// The next whole packet, or nothing while its bytes have not all arrived.
  std::optional<Packet> next();
  /// Up to `limit` unread bytes as upper-case hex, " …" when more are held.
  std::string peekHex(std::size_t limit) const;
};

}  // namespace zelto::PTPIP
