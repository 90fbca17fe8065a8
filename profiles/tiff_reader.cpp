// profiles/tiff_reader.cpp: header, IFD and typed-value reading.
#include "profiles/tiff_reader.h"

#include <bit>
#include <cstring>

namespace zelto {
namespace {

// `tag` appears only in the invalidTag message; the other cases ignore it.
std::string describe(DCPError::Case c, std::int64_t tag) {
  switch (c) {
    case DCPError::Case::invalidTag:
      return "the value of tag " + std::to_string(tag) + " is unusable";
    case DCPError::Case::truncated:
      return "the file is truncated";
    case DCPError::Case::badHeader:
      return "the file is not a camera profile (bad header)";
    case DCPError::Case::tooLarge:
      return "the file holds data that is too large or of an unknown type";
    case DCPError::Case::noProfileData:
      return "the file holds no profile data";
  }
  // Reached only for a value outside the enum, since every named case returns above.
  return "the file cannot be read";
}

}  // namespace

DCPError::DCPError(Case c, std::int64_t t) : Error(describe(c, t)), kase(c), tag(t) {}

// The order matters: the size check makes the fixed header reads possible, and little_ must be set
// before uint16 and uint32, which decode by it.
TIFFReader::TIFFReader(std::string_view data) : data_(data) {
  if (data_.size() < 8) throw DCPError(DCPError::Case::truncated);
  if (data_[0] == 'I' && data_[1] == 'I') {
    little_ = true;
  } else if (data_[0] == 'M' && data_[1] == 'M') {
    little_ = false;
  } else {
    throw DCPError(DCPError::Case::badHeader);
  }
  const std::uint16_t magic = uint16(2);
  if (magic != 42 && magic != 0x4352) throw DCPError(DCPError::Case::badHeader);
  ifdOffset_ = uint32(4);
  // Offset 8 is the first byte after the header. In a file of exactly 8 bytes it fails, as 8 + 2 >
  // 8 leaves no room for the entry count. The entries themselves are checked later by readIFD.
  if (ifdOffset_ < 8 || static_cast<std::uint64_t>(ifdOffset_) + 2 > data_.size()) {
    throw DCPError(DCPError::Case::truncated);
  }
}

std::uint16_t TIFFReader::uint16(std::int64_t offset) const {
  // The sign has to be tested first: converted to unsigned, -1 becomes 2^64 - 1, and adding 2
  // wraps to 1, which would pass the size comparison.
  if (offset < 0 || static_cast<std::uint64_t>(offset) + 2 > data_.size()) {
    throw DCPError(DCPError::Case::truncated);
  }
  const auto* p = reinterpret_cast<const std::uint8_t*>(data_.data()) + offset;
  // The bytes 2A 00 give 42 in little-endian order and 0x2A00 (10752) in big-endian order.
  return little_ ? static_cast<std::uint16_t>(p[0] | (p[1] << 8))
                 : static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::uint32_t TIFFReader::uint32(std::int64_t offset) const {
  if (offset < 0 || static_cast<std::uint64_t>(offset) + 4 > data_.size()) {
    throw DCPError(DCPError::Case::truncated);
  }
  const auto* p = reinterpret_cast<const std::uint8_t*>(data_.data()) + offset;
  if (little_) {
    // Each byte is widened to 32 bits unsigned before the shift; as a plain int, a top byte of
    // 0x80 or more shifted by 24 would not fit.
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
  }
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

std::vector<TIFFReader::Entry> TIFFReader::readIFD(std::int64_t offset) const {
  const std::uint16_t n = uint16(offset);
  // Checks the whole table at once, before memory is reserved: 3 entries need 2 + 36 = 38 bytes
  // from `offset`. The memcpy below has no check of its own and depends on this one. A count of 0
  // gives an empty list.
  if (static_cast<std::uint64_t>(offset) + 2 + 12ULL * n > data_.size()) {
    throw DCPError(DCPError::Case::truncated);
  }
  std::vector<Entry> entries;
  entries.reserve(n);
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t e = offset + 2 + 12 * i;
    Entry entry;
    entry.tag = uint16(e);
    entry.type = uint16(e + 2);
    entry.count = uint32(e + 4);
    // Both the position and the raw field are kept, because whether it holds the value or an
    // offset depends on type and count. Neither is validated here, so an unknown type in one entry
    // does not stop the others from being read.
    entry.valueOffset = e + 8;
    std::memcpy(entry.inlineBytes.data(), data_.data() + e + 8, 4);
    entries.push_back(entry);
  }
  return entries;
}

int TIFFReader::typeSize(std::uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
  }
}

std::string TIFFReader::bytes(const Entry& entry) const {
  const int size = typeSize(entry.type);
  // The zero test comes first, which also keeps the division from dividing by 0. Dividing the
  // limit avoids a product that could overflow: for 8-byte values the largest count is 67108864 /
  // 8 = 8388608.
  if (size == 0 || entry.count > maxEntryBytes / size) throw DCPError(DCPError::Case::tooLarge);
  const std::uint64_t total = static_cast<std::uint64_t>(size) * entry.count;
  // Two SHORTs take 4 bytes and are stored in the entry; three take 6 and are stored elsewhere. A
  // count of 0 also ends here and returns an empty string.
  if (total <= 4) {
    return std::string(reinterpret_cast<const char*>(entry.inlineBytes.data()), total);
  }
  // The offset is read from this reader's buffer, so the entry must come from a reader over the
  // same data. The sum below is formed in 64 bits and cannot wrap.
  const std::uint64_t offset = uint32(entry.valueOffset);
  if (offset + total > data_.size()) throw DCPError(DCPError::Case::truncated);
  return std::string(data_.substr(offset, total));
}

namespace {

// Decodes value `i` of a buffer already known to hold count × size bytes.
struct ValueDecoder {
  // Not owned: the buffer must outlive the decoder. Nothing here checks bounds, so the caller must
  // keep `i` below the entry's count.
  const std::uint8_t* p;
  bool little;

  std::uint64_t unsignedAt(std::size_t at, int width) const {
    std::uint64_t v = 0;
    for (int b = 0; b < width; ++b) {
      // Takes bytes from most to least significant, which in little-endian data means from the
      // last to the first. For 2A 00 it reads 00, then 2A, and gives 42.
      const std::uint64_t byte = p[at + static_cast<std::size_t>(little ? width - 1 - b : b)];
      v = (v << 8) | byte;
    }
    return v;
  }

  double value(std::uint16_t type, std::size_t i) const {
    switch (type) {
      case 1: case 7: return p[i];
      case 6: return static_cast<std::int8_t>(p[i]);
      case 3: return static_cast<double>(unsignedAt(i * 2, 2));
      // The narrowing cast restores the sign: the bits 0xFFFE are 65534 as type 3 and -2 as type
      // 8. Types 6, 9 and 10 work the same way.
      case 8: return static_cast<std::int16_t>(unsignedAt(i * 2, 2));
      case 4: return static_cast<double>(unsignedAt(i * 4, 4));
      case 9: return static_cast<std::int32_t>(unsignedAt(i * 4, 4));
      case 5: {
        const double num = static_cast<double>(unsignedAt(i * 8, 4));
        const double den = static_cast<double>(unsignedAt(i * 8 + 4, 4));
        // A zero denominator yields 0, so a rational never produces an infinity or NaN.
        return den == 0 ? 0.0 : num / den;
      }
      case 10: {
        const double num = static_cast<std::int32_t>(unsignedAt(i * 8, 4));
        const double den = static_cast<std::int32_t>(unsignedAt(i * 8 + 4, 4));
        return den == 0 ? 0.0 : num / den;
      }
      // The stored bits are taken as they are, so NaN and infinity pass through for types 11 and
      // 12; callers that need finite values must test for them.
      case 11: return std::bit_cast<float>(static_cast<std::uint32_t>(unsignedAt(i * 4, 4)));
      case 12: return std::bit_cast<double>(unsignedAt(i * 8, 8));
      // Not reached from numbers or floats: bytes rejects unknown types, and both refuse type 2
      // before decoding.
      default: return 0;
    }
  }
};

}  // namespace

std::vector<double> TIFFReader::numbers(const Entry& entry) const {
  // Fetching the bytes comes first, so an ASCII entry that is too large or truncated is reported
  // as such and not as invalidTag. `raw` must stay alive while the decoder points into it.
  const std::string raw = bytes(entry);
  if (entry.type == 2) throw DCPError::invalidTag(entry.tag);
  const ValueDecoder decoder{reinterpret_cast<const std::uint8_t*>(raw.data()), little_};
  std::vector<double> values(entry.count);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = decoder.value(entry.type, i);
  return values;
}

std::vector<float> TIFFReader::floats(const Entry& entry) const {
  const std::string raw = bytes(entry);
  if (entry.type == 2) throw DCPError::invalidTag(entry.tag);
  const ValueDecoder decoder{reinterpret_cast<const std::uint8_t*>(raw.data()), little_};
  std::vector<float> values(entry.count);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // A float holds integers exactly only up to 2^24: a LONG of 16777217 becomes 16777216. Use
    // numbers where the exact value matters.
    values[i] = static_cast<float>(decoder.value(entry.type, i));
  }
  return values;
}

}  // namespace zelto
