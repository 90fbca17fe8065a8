// tether/ptp/ptp_reader.h: field-by-field reading of PTP datasets.
//
// A dataset is a run of little-endian integers, PTP strings (a count byte
// of UTF-16 units including the 0x0000 terminator, then the units) and
// PTP UInt16 arrays (a u32 count, then the elements). `PTPReader` reads one
// field at a time and returns nothing for a field that does not fit, so a
// decoder can keep what it read so far. Counts come from the camera: an
// array whose count exceeds the bytes left is refused before anything is
// allocated for it.
//
// Example:
//   PTPReader r(bytes);
//   auto version = r.readU16();         // nullopt when fewer than 2 bytes remain
//   auto name = r.readString();         // "AB" for 03 41 00 42 00 00 00
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tether/ptp/ptp_bytes.h"

namespace zelto {

class PTPReader {
 public:
  explicit PTPReader(ByteView data, std::size_t offset = 0) : data_(data), offset_(offset) {}

  std::size_t offset() const { return offset_; }
  std::size_t remaining() const { return offset_ < data_.size() ? data_.size() - offset_ : 0; }

  std::optional<std::uint8_t> readU8();
  std::optional<std::uint16_t> readU16();
  std::optional<std::uint32_t> readU32();
  /// Skips `count` bytes; false (offset unchanged) when fewer remain.
  bool skip(std::size_t count);
  /// The next PTP string. The count byte stays consumed even when the units
  /// do not fit; a final 0x0000 unit is dropped (only that one).
  std::optional<std::string> readString();
  /// The next PTP UInt16 array in wire order. Too few bytes for the count:
  /// nothing, offset unchanged; too few for the elements: nothing, offset
  /// after the count.
  std::optional<std::vector<std::uint16_t>> readU16Array();

 private:
  ByteView data_;
  std::size_t offset_ = 0;
};

/// `text` as a PTP string: its first 254 UTF-16 units, then the terminator;
/// the empty text is the single byte 0.
void appendPTPString(Bytes& out, std::string_view text);
void appendPTPArray16(Bytes& out, const std::vector<std::uint16_t>& values);

}  // namespace zelto
