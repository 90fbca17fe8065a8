#include "tether/ptpip/ptpip_framer.h"

namespace zelto::PTPIP {

std::optional<Packet> Framer::next() {
  if (available() < 8) return std::nullopt;
  const ByteView unread(buffer.data() + pos, available());
  const std::uint32_t length = leU32(unread, 0);
  const std::uint32_t type = leU32(unread, 4);
  if (length < 8) throw WireError::malformed("packet length " + std::to_string(length) + " is below the 8 byte header");
  if (length > maxPacketLength) throw WireError::oversize(length);
  if (unread.size() < length) return std::nullopt;
  const ByteView payload = unread.subspan(8, length - 8);
  pos += length;
  // Decoded before compaction moves the bytes; an error still leaves the packet consumed.
  std::optional<Packet> packet;
  std::exception_ptr error;
  try {
    packet = decode(type, payload);
  } catch (const WireError&) {
    error = std::current_exception();
  }
  if (pos > compactAbove || pos == buffer.size()) {
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(pos));
    pos = 0;
  }
  if (error) std::rethrow_exception(error);
  return packet;
}

std::string Framer::peekHex(std::size_t limit) const {
  return hexBytes(ByteView(buffer.data() + pos, available()), {.limit = limit});
}

}  // namespace zelto::PTPIP
