#include "tether/ptpip/ptpip_framer.h"

#include <algorithm>

namespace zelto::PTPIP {

void Framer::append(ByteView bytes) {
  dropConsumed();
  buffer.append(bytes);
}

std::optional<Framer::Frame> Framer::header() const {
  if (available() < 8) return std::nullopt;
  const ByteView unread(buffer.data() + pos, available());
  const std::uint32_t length = leU32(unread, 0);
  const std::uint32_t type = leU32(unread, 4);
  if (length < 8) throw WireError::malformed("packet length " + std::to_string(length) + " is below the 8 byte header");
  if (length > maxPacketLength) throw WireError::oversize(length);
  return Frame{type, unread.first(std::min<std::size_t>(length, unread.size())).subspan(8)};
}

std::size_t Framer::missing() const {
  if (available() < 8) return 0;
  const std::size_t length = leU32(ByteView(buffer.data() + pos, 4), 0);
  return length > available() ? length - available() : 0;
}

std::optional<Framer::Frame> Framer::take() {
  dropConsumed();
  const std::optional<Frame> head = header();
  if (!head) return std::nullopt;
  const std::size_t length = leU32(ByteView(buffer.data() + pos, 4), 0);
  if (available() < length) return std::nullopt;
  pos += length;
  return head;  // dropped by the next call, so the view stays valid until then
}

std::optional<Packet> Framer::next() {
  const std::optional<Frame> frame = take();
  if (!frame) return std::nullopt;
  // Decoded before compaction moves the bytes; an error still leaves the packet consumed.
  std::optional<Packet> packet;
  std::exception_ptr error;
  try {
    packet = decode(frame->type, frame->payload);
  } catch (const WireError&) {
    error = std::current_exception();
  }
  dropConsumed();
  if (error) std::rethrow_exception(error);
  return packet;
}

void Framer::dropConsumed() {
  if (pos <= compactAbove && pos != buffer.size()) return;
  buffer.dropFront(pos);
  pos = 0;
  if (buffer.capacity() > keepCapacity && buffer.size() <= compactAbove) buffer.shrinkToFit();
}

std::span<std::uint8_t> Framer::makeRoom(std::size_t want) {
  dropConsumed();
  if (pos > 0 && buffer.size() + std::max(want, receiveRoom) > buffer.capacity()) {
    // Moving the unread bytes down is cheaper than growing past them.
    buffer.dropFront(pos);
    pos = 0;
  }
  const std::size_t size = buffer.size();
  const std::size_t need = size + std::max(want, receiveRoom);
  // Doubling for a stream of small packets; a large packet gets exactly its own length.
  if (need > buffer.capacity()) buffer.reserve(want > receiveRoom ? need : std::max(need, 2 * buffer.capacity()));
  buffer.resize(buffer.capacity());  // the new bytes are left unset
  return std::span<std::uint8_t>(buffer.data() + size, buffer.size() - size);
}

std::string Framer::peekHex(std::size_t limit) const {
  return hexBytes(ByteView(buffer.data() + pos, available()), {.limit = limit});
}

}  // namespace zelto::PTPIP
