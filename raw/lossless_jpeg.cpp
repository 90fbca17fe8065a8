/*
 * Turns one Huffman-coded scan into 16-bit samples in two stages. `parse` walks the marker
 * segments through `SegmentReader`, keeps the frame, copies one table per component and notes
 * where the coded data begin. `decode` then checks the wanted layout against the frame, and
 * `decodeScan` pulls differences from a `BitReader` and adds each to its prediction. The parsed
 * object holds only a view of the bytes, so they must outlive the last `decode`. Faults throw
 * through `fail`, and one found during the scan can leave the destination partly written.
 */
#include "raw/lossless_jpeg.h"

#include <cstring>
#include <optional>
#include <string>
#include <tuple>

#include "raw/raw_types.h"

namespace zelto {
namespace {

[[noreturn]] void fail(const std::string& message) {
  throw RawError::unpackFailed(-1, "lossless JPEG: " + message, {});
}

// The difference a category and its extra bits stand for (T.81 F.2.2.1);
// category 16 has no extra bits and stands for -32768.
int extend(int category, std::uint32_t extra) {
  if (category == 0) return 0;
  if (category == 16) return -32768;
  // The lower half of a category's values stands for negative differences: in category 3, extra
  // bits 010 give 2 - 8 + 1 = -5, while 101 is at least 4 and stays 5.
  const int value = static_cast<int>(extra);
  return value < (1 << (category - 1)) ? value - (1 << category) + 1 : value;
}

// The entropy-coded bytes, most significant bit first, with 0xFF00 read as
// 0xFF. At a marker or the end of the bytes no further bits arrive; the
// buffer's low bits stay zero and `consume` refuses bits that are not real.
class BitReader {
 public:
  BitReader(const std::uint8_t* begin, const std::uint8_t* end) : at_(begin), end_(end) {}

  // At least 32 real bits, unless the data ended.
  [[gnu::always_inline]] void refill() {
    // One refill covers a whole difference: a code takes at most 16 bits and its extra bits at
    // most 15, so 31 in all.
    if (count_ < 32) [[unlikely]]
      load();
  }

  std::uint64_t peek() const { return buffer_; }

  [[gnu::always_inline]] void consume(int bits) {
    // The zero padding below the real bits can look like a valid code, so a look-up at the end of
    // the data may succeed; this comparison is what turns that into an error.
    if (bits > count_) [[unlikely]]
      fail("the image data ends before its last sample");
    buffer_ <<= bits;
    count_ -= bits;
  }

 private:
  void load() {
    const int room = (64 - count_) >> 3;  // whole bytes that fit
    if (end_ - at_ >= 8) {
      std::uint64_t word;
      std::memcpy(&word, at_, 8);
      word = __builtin_bswap64(word);
      // Any 0xFF byte among the eight: take the slow path.
      const std::uint64_t inverted = ~word;
      // Inverting makes 0xFF bytes zero, and the expression is non-zero when a zero byte is
      // present. Without one there is neither a stuffed zero nor a marker to look for, so the
      // bytes can be taken in bulk.
      if (((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) == 0) {
        // With 13 bits held, 6 bytes fit: the top 48 bits of the word land just below those 13 and
        // `count_` becomes 61.
        const int taken = room * 8;
        buffer_ |= (word >> (64 - taken)) << (64 - count_ - taken);
        at_ += room;
        count_ += taken;
        return;
      }
    }
    while (count_ <= 56 && !stopped_) {
      if (at_ == end_) {
        stopped_ = true;
        break;
      }
      std::uint8_t byte = *at_;
      if (byte == 0xFF) {
        // A 0xFF as the very last byte stops the reader too, since the byte that would tell data
        // from a marker is absent.
        if (end_ - at_ < 2 || at_[1] != 0) {
          stopped_ = true;  // a marker
          break;
        }
        ++at_;
      }
      ++at_;
      buffer_ |= std::uint64_t{byte} << (56 - count_);
      count_ += 8;
    }
  }

  const std::uint8_t* at_;
  const std::uint8_t* end_;
  std::uint64_t buffer_ = 0;
  // Real bits in `buffer_`, counted from its top bit down.
  int count_ = 0;
  bool stopped_ = false;
};

// The rest of a difference whose code and extra bits the look-up did not
// hold whole.
[[gnu::noinline]] int decodeLongDiff(BitReader& in, const LosslessHuffmanTable& table,
                                     const LosslessHuffmanTable::Entry& e) {
  const std::uint64_t top = in.peek();
  int category, length;
  // A non-zero `bits` means the look-up knew the code but its extra bits ran past the 11: a 5-bit
  // code of category 9 needs 14.
  if (e.bits != 0) {
    category = e.diff;
    length = e.bits;
  } else {
    std::tie(category, length) = table.decodeLong(top);
    if (length == 0) fail("a code its Huffman table does not hold");
  }
  in.consume(length);
  // Category 0 must leave here, because the shift below would then be by 64, which is undefined.
  if (category == 0 || category == 16) return extend(category, 0);
  const auto extra = static_cast<std::uint32_t>(in.peek() >> (64 - category));
  in.consume(category);
  return extend(category, extra);
}

[[gnu::always_inline]] inline int decodeDiff(BitReader& in, const LosslessHuffmanTable& table) {
  in.refill();
  const LosslessHuffmanTable::Entry& e = table.lookup(in.peek());
  if (e.complete) [[likely]] {
    in.consume(e.bits);
    return e.diff;
  }
  return decodeLongDiff(in, table, e);
}

// Marker segments, checked against the bytes before they are read.
class SegmentReader {
 public:
  explicit SegmentReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // The next marker and its payload (after the length field).
  std::pair<std::uint8_t, std::span<const std::uint8_t>> next() {
    // `at_` never passes the end, so this subtraction cannot wrap; the length test below keeps
    // that true for the next call.
    if (bytes_.size() - at_ < 4) fail("the markers end before the scan");
    if (bytes_[at_] != 0xFF) fail("a marker was expected");
    const std::uint8_t marker = bytes_[at_ + 1];
    const std::size_t length = std::size_t{bytes_[at_ + 2]} << 8 | bytes_[at_ + 3];
    if (length < 2 || length > bytes_.size() - at_ - 2)
      fail("a marker segment does not fit the data");
    const auto payload = bytes_.subspan(at_ + 4, length - 2);
    // The length counts its own two bytes but not the marker's: a length of 5 gives 3 payload
    // bytes and a step of 7.
    at_ += 2 + length;
    return {marker, payload};
  }
  std::size_t offset() const { return at_; }
  void skip(std::size_t n) { at_ += n; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

}  // namespace

LosslessHuffmanTable::LosslessHuffmanTable(std::span<const std::uint8_t, 16> counts,
                                           std::span<const std::uint8_t> symbols)
    : symbols_(symbols.begin(), symbols.end()) {
  std::size_t total = 0;
  for (std::uint8_t c : counts) total += c;
  if (total == 0 || total != symbols.size()) fail("an empty Huffman table");
  for (std::uint8_t s : symbols) {
    if (s > 16) fail("a Huffman category above 16");
  }
  maxCode_.fill(-1);
  std::int32_t code = 0;
  std::size_t k = 0;
  for (int length = 1; length <= 16; ++length) {
    // Adding a code to this gives its symbol's index. With one code of length 2 and two of length
    // 3, the latter are 2 and 3 and the offset is 1 - 2 = -1, so they reach symbols 1 and 2.
    valueIndex_[length] = static_cast<std::int32_t>(k) - code;
    for (int i = 0; i < counts[length - 1]; ++i, ++k, ++code) {
      // A code that needs more than `length` bits means the shorter codes used up the space; going
      // on would index past `fast_`.
      if (code >= (1 << length)) fail("an over-full Huffman table");
      // Longer codes are only counted here, by the loop's own increments; `decodeLong` finds them
      // through `maxCode_` and `valueIndex_`.
      if (length > kLookupBits) continue;
      const int category = symbols_[k];
      const int spare = kLookupBits - length;
      // Each index that begins with the code gets an entry. For code 101 of category 2, `spare` is
      // 8; suffixes starting with 01 have extra bits 1, so their entries hold the difference -2
      // and 5 bits.
      for (int suffix = 0; suffix < (1 << spare); ++suffix) {
        Entry& e = fast_[static_cast<std::size_t>(code << spare | suffix)];
        const int extraBits = category == 16 ? 0 : category;
        if (length + extraBits <= kLookupBits) {
          const auto extra = static_cast<std::uint32_t>(suffix >> (spare - extraBits));
          e = {static_cast<std::int16_t>(extend(category, extra)),
               static_cast<std::uint8_t>(length + extraBits), true};
        } else {
          e = {static_cast<std::int16_t>(category), static_cast<std::uint8_t>(length), false};
        }
      }
    }
    // A length without codes keeps -1, which no code read from the stream can be at or below.
    if (counts[length - 1] != 0) maxCode_[length] = code - 1;
    code <<= 1;
  }
}

std::pair<int, int> LosslessHuffmanTable::decodeLong(std::uint64_t topBits) const {
  // The shortest match must win: a longer reading of the same bits can also lie below its length's
  // maximum, yet index the wrong symbol. Codes within the look-up must already have been ruled out
  // by the caller.
  for (int length = kLookupBits + 1; length <= 16; ++length) {
    const auto code = static_cast<std::int32_t>(topBits >> (64 - length));
    if (code <= maxCode_[length])
      return {symbols_[static_cast<std::size_t>(valueIndex_[length] + code)], length};
  }
  return {0, 0};
}

LosslessJpeg LosslessJpeg::parse(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8) fail("no start-of-image marker");
  LosslessJpeg jpeg;
  jpeg.bytes_ = bytes;
  SegmentReader segments(bytes);
  segments.skip(2);
  std::array<std::optional<LosslessHuffmanTable>, 4> defined;
  std::array<std::uint8_t, 4> componentIds{};
  bool haveFrame = false;
  for (int count = 0;; ++count) {
    if (count > 1024) fail("too many marker segments");
    const auto [marker, data] = segments.next();
    if (marker == 0xC3) {
      if (haveFrame) fail("a second frame");
      if (data.size() < 6) fail("a short frame header");
      Frame& f = jpeg.frame_;
      f.precision = data[0];
      f.height = data[1] << 8 | data[2];
      f.width = data[3] << 8 | data[4];
      f.components = data[5];
      if (f.components != 2 && f.components != 4) fail("a frame of other than 2 or 4 components");
      if (data.size() != 6 + 3 * std::size_t(f.components))
        fail("a frame header of the wrong length");
      if (f.precision < 2 || f.precision > 16 || f.width == 0 || f.height == 0)
        fail("a frame without samples");
      for (int c = 0; c < f.components; ++c) {
        componentIds[c] = data[6 + 3 * c];
        if (data[7 + 3 * c] != 0x11) fail("subsampled components");
      }
      haveFrame = true;
    } else if (marker == 0xC4) {
      std::size_t at = 0;
      // One segment may carry several tables, each of 17 + `total` bytes, and a table whose id was
      // seen before replaces the earlier one.
      while (at < data.size()) {
        const std::uint8_t id = data[at];
        // The high four bits hold the table class, so this one comparison also refuses AC tables,
        // whose byte is 0x10 or more.
        if (id > 3) fail("a Huffman table other than DC 0 to 3");
        if (data.size() - at < 17) fail("a short Huffman table");
        const auto counts = data.subspan(at + 1).first<16>();
        std::size_t total = 0;
        for (std::uint8_t c : counts) total += c;
        if (data.size() - at - 17 < total) fail("a short Huffman table");
        defined[id].emplace(counts, data.subspan(at + 17, total));
        at += 17 + total;
      }
    } else if (marker == 0xDA) {
      if (!haveFrame) fail("a scan before the frame");
      const Frame& f = jpeg.frame_;
      // `empty` is tested first so that `data[0]` exists. The payload is a count, two bytes per
      // component and three closing bytes, so 8 bytes for two components.
      if (data.empty() || data[0] != f.components || data.size() != 4 + 2 * std::size_t(data[0])) {
        fail("a scan of other than all components");
      }
      for (int c = 0; c < f.components; ++c) {
        if (data[1 + 2 * c] != componentIds[c])
          fail("a scan whose components are not in frame order");
        // LibRaw takes component c's table by index, the last one defined
        // at or below c, whatever the scan selects; a scan that selects
        // another would decode differently there, so it is refused.
        int table = c;
        while (table > 0 && !defined[table]) --table;
        // With tables 0 and 2 defined, components 0 to 3 take tables 0, 0, 2 and 2, and the
        // selector's high four bits must say the same.
        if (!defined[table] || data[2 + 2 * c] >> 4 != table)
          fail("a component without its Huffman table");
        jpeg.tables_[c] = *defined[table];
      }
      const std::size_t n = 1 + 2 * std::size_t(f.components);
      if (data[n] != 1) fail("a predictor other than 1");
      if (data[n + 2] != 0) fail("a point transform");
      jpeg.scanStart_ = segments.offset();
      return jpeg;
    } else if ((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE) {
      // application data and comments
    } else {
      // A restart interval definition (0xDD) ends here, which is why `decodeScan` never has to
      // reset its predictions within the scan.
      fail("an unexpected marker");
    }
  }
}

template <int Components>
void LosslessJpeg::decodeScan(Sink& sink, std::size_t height,
                              std::span<const std::size_t> sliceWidths) const {
  BitReader in(bytes_.data() + scanStart_, bytes_.data() + bytes_.size());
  const std::size_t lineLength = std::size_t(frame_.width) * Components;
  const LosslessHuffmanTable* tables = tables_.data();
  std::array<int, Components> left{}, lineStart{};
  // The first line has none above it, so its first group is predicted from the middle of the
  // range, 2048 for 12 bits.
  lineStart.fill(1 << (frame_.precision - 1));
  unsigned beyond = 0;     // any bit above the precision in any sample
  std::size_t column = 0;  // in the frame's line; its component is column % Components
  // One sample, wherever it lies in the line.
  const auto sample = [&](std::uint16_t * dst) __attribute__((always_inline)) {
    const std::size_t c = column % Components;
    const bool first = column < Components;
    // The cast wraps the sum modulo 65536, as 16-bit data need: 10000 plus a difference of -32768
    // becomes 42768.
    const auto value =
        static_cast<std::uint16_t>((first ? lineStart[c] : left[c]) + decodeDiff(in, tables[c]));
    beyond |= value;
    *dst = value;
    left[c] = value;
    if (first) lineStart[c] = value;
    if (++column == lineLength) column = 0;
  };
  std::size_t x0 = 0;
  // Slices cut the image, not the frame's lines, so `column` runs on across rows and slices. With
  // lines of 80 samples and a first slice 32 wide, one line fills two and a half of its rows.
  for (std::size_t sliceWidth : sliceWidths) {
    for (std::size_t row = 0; row < height; ++row) {
      for (std::size_t x = x0; x < x0 + sliceWidth;) {
        const std::span<std::uint16_t> room = sink.room(row, x, x0 + sliceWidth - x);
        // An empty span would loop forever, and an oversized one would let the samples run past
        // the slice's edge.
        if (room.empty() || room.size() > x0 + sliceWidth - x) fail("the destination gave no room");
        std::uint16_t* dst = room.data();
        std::size_t n = room.size();
        x += n;
        while (n > 0) {
          // Whole groups of all components up to the end of the line or run.
          const std::size_t groups = column < Components || column % Components != 0
                                         ? 0
                                         : std::min(n, lineLength - column) / Components;
          // Single steps handle a line's first group, which is predicted from above, and groups
          // cut by the run's edges. For 4 components and a run of 30 from column 0, that is 4
          // single samples, six groups, then 2 single samples.
          if (groups == 0) {
            sample(dst++);
            --n;
            continue;
          }
          for (std::size_t g = 0; g < groups; ++g, dst += Components) {
            for (int c = 0; c < Components; ++c) {
              const auto value = static_cast<std::uint16_t>(left[c] + decodeDiff(in, tables[c]));
              beyond |= value;
              dst[c] = value;
              left[c] = value;
            }
          }
          n -= groups * Components;
          column += groups * Components;
          if (column == lineLength) column = 0;
        }
      }
    }
    x0 += sliceWidth;
  }
  // Checking once spares the loop a branch per sample. A sum below zero has wrapped to a large
  // value, so it shows up here as well when the precision is under 16.
  if (beyond >> frame_.precision) fail("a sample beyond the frame's precision");
}

void LosslessJpeg::decode(Sink& sink, std::size_t width, std::size_t height,
                          std::span<const std::size_t> sliceWidths) const {
  std::uint64_t widths = 0;
  for (std::size_t w : sliceWidths) {
    if (w == 0) fail("an empty slice");
    widths += w;
  }
  const std::uint64_t samples =
      std::uint64_t(frame_.width) * std::uint64_t(frame_.components) * std::uint64_t(frame_.height);
  // Dividing avoids a product of `width` and `height` that could overflow. Only totals are
  // compared, so the image's rows need not match the frame's lines: 8 × 4 with 2 components may
  // also fill 32 × 2.
  if (width == 0 || widths != width || samples / width != height || samples % width != 0) {
    fail("the slices do not add up to the frame");
  }
  if (frame_.components == 2) {
    decodeScan<2>(sink, height, sliceWidths);
  } else {
    decodeScan<4>(sink, height, sliceWidths);
  }
}

namespace {

// An image kept whole, row after row.
class RowMajorSink final : public LosslessJpeg::Sink {
 public:
  RowMajorSink(std::span<std::uint16_t> out, std::size_t width) : out_(out), width_(width) {}
  std::span<std::uint16_t> room(std::size_t row, std::size_t x, std::size_t n) override {
    // There is no bounds check here: the span is in range because `decode` has matched the slices
    // and the height to `out`.
    return out_.subspan(row * width_ + x, n);
  }

 private:
  std::span<std::uint16_t> out_;
  std::size_t width_;
};

}  // namespace

void LosslessJpeg::decode(std::span<std::uint16_t> out, std::size_t outWidth,
                          std::span<const std::size_t> sliceWidths) const {
  // Zero must be refused before the remainder is taken, and a partial last row would otherwise be
  // dropped by the division below.
  if (outWidth == 0 || out.size() % outWidth != 0) fail("the slices do not add up to the frame");
  RowMajorSink sink(out, outWidth);
  decode(sink, outWidth, out.size() / outWidth, sliceWidths);
}

}  // namespace zelto
