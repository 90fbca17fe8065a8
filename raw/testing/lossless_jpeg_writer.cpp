/*
 * Encodes samples as a lossless JPEG, wraps such a stream in a small CR2 and reorders an image
 * into slice order. The encoder first derives one Huffman code per difference category, writes it
 * into the table segment, then uses the same codes for the data, so table and data agree. For a
 * sliced CR2 the samples go through inSliceOrder first, then makeLosslessJpeg, then makeCr2.
 */
#include "raw/testing/lossless_jpeg_writer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <stdexcept>

#include "raw/testing/tiff_writer.h"

namespace zelto {
namespace {

// Appends bits most significant first, stuffing a 0 after every 0xFF byte.
class BitWriter {
 public:
  // Keeps a reference to the output, so nothing else may append to it between the first put() and
  // finish().
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void put(std::uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      byte_ = static_cast<std::uint8_t>(byte_ << 1 | (value >> i & 1));
      if (++filled_ == 8) flushByte();
    }
  }
  // flushByte() resets filled_ to 0, which ends the loop; on a byte boundary nothing is added.
  void finish() {
    while (filled_ != 0) put(1, 1);
  }

 private:
  void flushByte() {
    out_.push_back(byte_);
    if (byte_ == 0xFF) out_.push_back(0);
    byte_ = 0;
    filled_ = 0;
  }
  std::vector<std::uint8_t>& out_;
  std::uint8_t byte_ = 0;
  int filled_ = 0;
};

struct Code {
  std::uint32_t bits = 0;
  int length = 0;
};

// The length field counts its own two bytes but not the marker, so a payload may hold at most
// 65,533 bytes.
void putMarker(std::vector<std::uint8_t>& out, std::uint8_t marker,
               const std::vector<std::uint8_t>& payload) {
  const std::size_t length = payload.size() + 2;
  out.insert(out.end(), {0xFF, marker, static_cast<std::uint8_t>(length >> 8),
                         static_cast<std::uint8_t>(length)});
  out.insert(out.end(), payload.begin(), payload.end());
}

}  // namespace

std::vector<std::uint8_t> makeLosslessJpeg(const LosslessJpegOptions& o) {
  const std::size_t line = std::size_t(o.width) * o.components;
  if (o.samples.size() != line * o.height) throw std::invalid_argument("sample count");
  // Code length of each category 0..16, then canonical codes in order.
  std::array<int, 17> lengths{};
  for (int k = 0; k <= 16; ++k) {
    if (o.longCodes) {
      // Categories 0 to 14 get 2 to 16 bits; 15 and 16 share the limit of 16.
      lengths[k] = std::min(k + 2, 16);
    } else {
      // Categories 0 to 5 take 3 bits, then each pair one more, up to 9 bits for category 16.
      lengths[k] = k < 6 ? 3 : 4 + (k - 6) / 2;
    }
  }
  std::array<int, 17> order{};
  for (int k = 0; k <= 16; ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return lengths[a] < lengths[b]; });
  std::array<Code, 17> codes{};
  std::vector<std::uint8_t> table(17, 0);  // class/id, 16 counts, symbols
  std::uint32_t code = 0;
  int length = 1;
  for (int k : order) {
    // Moving to a longer length appends a zero bit. In the default table the six 3-bit codes end
    // at 101, so the next is 110 shifted to 1100.
    while (length < lengths[k]) {
      code <<= 1;
      ++length;
    }
    codes[k] = {code++, length};
    // Entry 0 is the class/id byte, so the count for a length sits at the index equal to that
    // length.
    ++table[length];
    table.push_back(static_cast<std::uint8_t>(k));
  }

  std::vector<std::uint8_t> out = {0xFF, 0xD8};
  std::vector<std::uint8_t> dht;
  for (int c = 0; c < o.components; ++c) {
    // Each component gets the same codes under its own table id, which the scan header selects in
    // its high four bits.
    table[0] = static_cast<std::uint8_t>(c);
    dht.insert(dht.end(), table.begin(), table.end());
  }
  putMarker(out, 0xC4, dht);
  std::vector<std::uint8_t> sof = {
      static_cast<std::uint8_t>(o.precision), static_cast<std::uint8_t>(o.height >> 8),
      static_cast<std::uint8_t>(o.height),    static_cast<std::uint8_t>(o.width >> 8),
      static_cast<std::uint8_t>(o.width),     static_cast<std::uint8_t>(o.components)};
  for (int c = 0; c < o.components; ++c) sof.insert(sof.end(), {std::uint8_t(c + 1), 0x11, 0});
  putMarker(out, 0xC3, sof);
  std::vector<std::uint8_t> sos = {static_cast<std::uint8_t>(o.components)};
  for (int c = 0; c < o.components; ++c)
    sos.insert(sos.end(), {std::uint8_t(c + 1), std::uint8_t(c << 4)});
  // Predictor 1, then a zero end-of-selection byte and no point transform.
  sos.insert(sos.end(), {1, 0, 0});
  putMarker(out, 0xDA, sos);

  BitWriter bits(out);
  const int initial = 1 << (o.precision - 1);
  // The first sample of a row is predicted from the one above it, and in row 0 from half the
  // range, 2048 at 12 bits.
  std::vector<int> lineStart(o.components, initial);
  for (std::size_t row = 0; row < std::size_t(o.height); ++row) {
    for (std::size_t i = 0; i < line; ++i) {
      const std::size_t c = i % o.components;
      const int value = o.samples[row * line + i];
      const int predictor =
          i < std::size_t(o.components) ? lineStart[c] : o.samples[row * line + i - o.components];
      if (i < std::size_t(o.components)) lineStart[c] = value;
      // Differences are taken modulo 65536 into -32768 to 32767: value 0 after 65535 becomes 1.
      int diff = (value - predictor) & 0xFFFF;
      if (diff >= 32768) diff -= 65536;
      // The category is the bit count of the magnitude: 5 gives 3, and -32768 gives 16, which is
      // written without extra bits.
      int category = 0;
      while (category < 16 && (1 << category) <= std::abs(diff)) ++category;
      bits.put(codes[category].bits, codes[category].length);
      if (category > 0 && category < 16) {
        // Negative differences are offset so that their top bit is 0: in category 3, 5 is written
        // as 101 and -5 as 010.
        bits.put(static_cast<std::uint32_t>(diff > 0 ? diff : diff + (1 << category) - 1),
                 category);
      }
    }
  }
  bits.finish();
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

std::string makeCr2(const Cr2Options& o) {
  TiffIfd ifd0;
  ifd0.add(TiffEntry::text(271, o.make)).add(TiffEntry::text(272, o.model));
  // No size tags are written here; the dimensions stand only in the JPEG's frame header.
  TiffIfd raw;
  raw.add(TiffEntry::shorts(259, {6}));
  if (!o.slices.empty()) raw.add(TiffEntry::shorts(0xC640, o.slices));
  raw.strip = o.jpeg;
  return writeTiff({ifd0, raw});
}

std::vector<std::uint16_t> inSliceOrder(const std::vector<std::uint16_t>& image, std::size_t width,
                                        const std::vector<std::size_t>& sliceWidths) {
  // The width must not be 0 and the slice widths must not add up to more than it. Two rows 0 1 2 3
  // and 4 5 6 7 cut into {2, 2} come out as 0 1 4 5 2 3 6 7.
  std::vector<std::uint16_t> stream;
  stream.reserve(image.size());
  const std::size_t rows = image.size() / width;
  std::size_t x0 = 0;
  for (std::size_t w : sliceWidths) {
    for (std::size_t row = 0; row < rows; ++row) {
      const auto* at = image.data() + row * width + x0;
      stream.insert(stream.end(), at, at + w);
    }
    x0 += w;
  }
  return stream;
}

}  // namespace zelto
