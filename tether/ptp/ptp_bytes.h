// tether/ptp/ptp_bytes.h: the byte-buffer routines of the PTP and PTP/IP code.
//
// Every integer on the PTP and PTP/IP wire is little-endian. The readers
// are bounds-checked: the parsers test lengths before they read, so a read
// past the end is a programming error, and it throws std::out_of_range
// instead of reading foreign memory. Texts on the wire are UTF-16; the
// converters here never fail (a lone surrogate or a byte that is not UTF-8
// becomes U+FFFD).
//
// Example:
//   Bytes b;
//   appendLE16(b, 0x1016);                 // 16 10
//   leU16(b, 0);                           // 0x1016
//   hexBytes(b, {});                       // "16 10"
//   hexBytes(guid, {.upper = false, .separator = ""});  // "00a1..."
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelto {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

/// A receive buffer: bytes in one block, like `Bytes`, except that growing
/// it leaves the new bytes unset for a read to write over (a vector zeroes
/// them first, one more pass over every received byte).
class ReceiveBytes {
 public:
  ReceiveBytes() = default;
  ReceiveBytes(const ReceiveBytes& other) { append(other); }
  ReceiveBytes& operator=(const ReceiveBytes& other);
  ReceiveBytes(ReceiveBytes&& other) noexcept;
  ReceiveBytes& operator=(ReceiveBytes&& other) noexcept;

  std::uint8_t* data() { return bytes_.get(); }
  const std::uint8_t* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  const std::uint8_t* begin() const { return data(); }
  const std::uint8_t* end() const { return data() + size_; }
  operator ByteView() const { return {data(), size_}; }

  /// Room for `n` bytes in all; the held ones stay.
  void reserve(std::size_t n);
  /// Holds `n` bytes: the first ones as they were, any new ones unset.
  void resize(std::size_t n);
  void clear() { size_ = 0; }
  void append(ByteView bytes);
  /// Drops the first `n` bytes; the rest move to the front.
  void dropFront(std::size_t n);
  /// Gives back the room beyond the held bytes.
  void shrinkToFit();

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

void appendLE16(Bytes& out, std::uint16_t value);
void appendLE32(Bytes& out, std::uint32_t value);
void appendLE64(Bytes& out, std::uint64_t value);

/// The value at `offset`; throws std::out_of_range when the bytes end first.
std::uint16_t leU16(ByteView bytes, std::size_t offset);
std::uint32_t leU32(ByteView bytes, std::size_t offset);
std::uint64_t leU64(ByteView bytes, std::size_t offset);

/// How `hexBytes` writes: two digits per byte in the given case, joined by
/// `separator`, at most `limit` bytes, then " …" when bytes were left out.
struct HexStyle {
  bool upper = true;
  std::string_view separator = " ";
  std::size_t limit = std::numeric_limits<std::size_t>::max();
};

/// The one hex dump of the tether code: byte previews ("0A FF …"), GUIDs
/// in log lines (lower case, no separator) and the live-view previews.
std::string hexBytes(ByteView bytes, HexStyle style = {});

/// UTF-16 code units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8FromUTF16(std::span<const std::uint16_t> units);
/// UTF-8 to UTF-16 code units (surrogate pairs above the BMP); an invalid
/// byte becomes U+FFFD.
std::vector<std::uint16_t> utf16FromUTF8(std::string_view text);

/// "0x" + `value` in lower-case hex without leading zeros ("0x2005").
std::string hexLower(std::uint64_t value);
/// `value` as "0x%04X" (at least four upper-case digits).
std::string hex4(std::uint64_t value);
/// `value` as "0x%X".
std::string hexUpper(std::uint64_t value);

}  // namespace zelto
