// profiles/tiff_reader.h: the minimal TIFF reader under camera profiles and
// DNG lens opcodes.
//
// Reads the byte order, the header, one image file directory (IFD) at a
// time and the typed values of its entries, all from bytes in memory. Every
// read is bounds-checked before it happens: an offset past the end throws
// `DCPError` (truncated), an entry of an unknown type or with more than
// 64 MiB of data throws `tooLarge`, so hostile files cost at most that much
// memory and never read outside the buffer. Offsets are relative to the
// first byte of the buffer given; pass a slice to read an embedded container.
//
// Example:
//   TIFFReader r(bytes);                         // "II*\0", "MM\0*" or the DCP magic
//   for (const TIFFReader::Entry& e : r.readIFD(r.ifdOffset()))
//     if (e.tag == 50721) std::vector<float> m = r.floats(e);
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"

namespace zelto {

/// Why a camera profile (or the TIFF structure of a DNG) cannot be read.
///  - invalidTag: a tag's value is unusable; `tag` names it (for a
///    hue/saturation map or look table, its data tag).
///  - truncated: a read would pass the end of the bytes, or the header's IFD
///    offset is below 8.
///  - badHeader: wrong byte-order mark or magic number; the profile store
///    also uses it for a stored file whose digest no longer matches its name.
///  - tooLarge: an entry's data would exceed 64 MiB or its type is unknown;
///    also a profile file over the store's 32 MiB limit.
///  - noProfileData: none of the matrices, maps, look table or tone curve.
class DCPError : public Error {
 public:
  enum class Case { invalidTag, truncated, badHeader, tooLarge, noProfileData };
  explicit DCPError(Case c, std::int64_t tag = 0);

  static DCPError invalidTag(std::int64_t tag) { return DCPError(Case::invalidTag, tag); }

  bool operator==(const DCPError& other) const {
    return kase == other.kase && tag == other.tag;
  }

  Case kase;
  std::int64_t tag = 0;  // the failing tag for invalidTag, else 0
};

class TIFFReader {
 public:
  /// One 12-byte IFD entry as stored.
  struct Entry {
    std::int64_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::int64_t valueOffset = 0;              // offset of the 4-byte value field
    std::array<std::uint8_t, 4> inlineBytes{};  // that value field, as stored
    bool operator==(const Entry&) const = default;
  };

  /// Most data one entry may carry (64 MiB).
  static constexpr std::int64_t maxEntryBytes = 67'108'864;

  /// Checks the header: byte order "II" or "MM", magic 42 (TIFF, DNG) or
  /// 0x4352 (camera profile), first IFD offset at least 8 with its count
  /// inside the data. Throws DCPError truncated or badHeader. The reader
  /// keeps a view of `data`, which must outlive it.
  explicit TIFFReader(std::string_view data);

  bool little() const { return little_; }
  std::int64_t ifdOffset() const { return ifdOffset_; }
  std::size_t size() const { return data_.size(); }

  /// The entries of the IFD at `offset`, in file order; the link to a next
  /// IFD is not read. Throws truncated.
  std::vector<Entry> readIFD(std::int64_t offset) const;

  /// Unsigned numbers in the file's byte order. Throw truncated when the
  /// offset is negative or the value would end past the last byte.
  std::uint16_t uint16(std::int64_t offset) const;
  std::uint32_t uint32(std::int64_t offset) const;

  /// Bytes of one TIFF field type; 0 for an unknown type.
  static int typeSize(std::uint16_t type);

  /// The entry's `count` × type-size raw bytes: from the value field when
  /// they fit in 4 bytes, else from the offset it holds. Throws tooLarge
  /// (unknown type, over 64 MiB) or truncated.
  std::string bytes(const Entry& entry) const;

  /// The entry's values as 32-bit floats (rationals divided in double
  /// precision, 0 for a zero denominator; doubles narrowed). Throws what
  /// `bytes` throws, and invalidTag(entry.tag) for ASCII.
  std::vector<float> floats(const Entry& entry) const;

  /// The same values without narrowing (a LONG keeps all 32 bits), for
  /// offsets.
  std::vector<double> numbers(const Entry& entry) const;

 private:
  std::string_view data_;
  bool little_ = true;
  std::int64_t ifdOffset_ = 0;
};

}  // namespace zelto
