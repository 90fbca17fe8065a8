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
// A bulk transfer takes no copies of its own: `receive` lets a socket
// read straight into the buffer, and `take` hands out a whole packet as a
// view of its bytes there, which stays valid until the framer is next
// changed (a consumed packet is dropped by the next call, not at once).
//
// Example:
//   PTPIP::Framer f;
//   f.append(received);
//   while (auto packet = f.next()) handle(*packet);   // throws WireError
//
//   f.receive(f.missing(), [&](std::span<std::uint8_t> room) { return channel.receiveInto(room, 15, "data"); });
//   if (auto frame = f.take()) consume(frame->type, frame->payload);
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "tether/ptpip/ptpip_packet.h"

namespace zelto::PTPIP {

struct Framer {
  /// Consumed bytes beyond which the buffer is compacted.
  static constexpr std::size_t compactAbove = 1'048'576;
  /// The least room a `receive` offers, so a stream of small packets is
  /// read many at a time.
  static constexpr std::size_t receiveRoom = 262'144;
  /// A buffer grown beyond this for one large packet is given back once
  /// that packet is read.
  static constexpr std::size_t keepCapacity = 4 * compactAbove;

  /// A whole packet still in `buffer`: its type and payload (header excluded).
  struct Frame {
    std::uint32_t type = 0;
    ByteView payload;
  };

  ReceiveBytes buffer;  // received bytes not yet dropped; unread from `pos`
  std::size_t pos = 0;  // read position in `buffer`

  void append(ByteView bytes);
  std::size_t available() const { return buffer.size() - pos; }
  /// The next whole packet, or nothing while its bytes have not all arrived.
  std::optional<Packet> next();
  /// The next whole packet as a view into `buffer`, undecoded; nothing while
  /// its bytes have not all arrived. Header errors as `next`.
  std::optional<Frame> take();
  /// Bytes still to come of the packet whose header is buffered (0 when no
  /// header is); read it only after checking that length.
  std::size_t missing() const;
  /// Lets `read` write straight behind the buffered bytes: it is handed room
  /// for at least `want` bytes (at least `receiveRoom`) and returns how many
  /// it wrote. The buffer grows only as far as that room needs, so the
  /// caller bounds `want` before asking. What `read` throws passes on, and
  /// the buffered bytes stay as they were.
  template <class Read>
  void receive(std::size_t want, Read&& read) {
    const std::span<std::uint8_t> room = makeRoom(want);
    std::size_t got = 0;
    try {
      got = read(room);
    } catch (...) {
      buffer.resize(buffer.size() - room.size());
      throw;
    }
    buffer.resize(buffer.size() - room.size() + std::min(got, room.size()));
  }
  /// Up to `limit` unread bytes as upper-case hex, " …" when more are held.
  std::string peekHex(std::size_t limit) const;

 private:
  /// The header of the next packet, checked; nothing while fewer than 8 bytes are held.
  std::optional<Frame> header() const;
  void dropConsumed();
  std::span<std::uint8_t> makeRoom(std::size_t want);
};

}  // namespace zelto::PTPIP
