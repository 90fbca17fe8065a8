// raw/lossless_jpeg.h: a decoder of the lossless JPEG streams in which
// cameras store their sensor data (ITU T.81, lossless process with Huffman
// coding: SOF3).
//
// It reads one frame of 2 or 4 interleaved components with sampling factors
// 1×1, one scan holding every component in frame order, predictor 1 (the
// sample to the left; the one above at the start of a line) and no point
// transform or restart interval. Anything else, a malformed marker segment,
// a Huffman table that is empty or over-full or holds a category above 16,
// an unassigned code, a marker or the end of the bytes before the last
// sample, or a sample outside the frame's precision throws
// RawError::unpackFailed with code -1 and a message naming the fault. It
// never reads outside the bytes it was given nor writes outside `out`.
//
// The samples go into the destination in vertical slices from left to
// right, each filled row by row from the top: the layout in which CR2 files
// cut their image (an unsliced image is one slice as wide as the image).
// A `Sink` may keep the image in pieces.
// Huffman codes are looked up 11 bits at a time, from a 64-bit bit buffer.
//
// Example:
//   LosslessJpeg jpeg = LosslessJpeg::parse(bytes);       // markers up to SOS
//   jpeg.frame().width * jpeg.frame().components == 3596  // samples per line
//   std::vector<std::uint16_t> raw(3596 * 2360);
//   jpeg.decode(raw, 3596, std::vector<std::size_t>{1798, 1798});
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace zelto {

/// One DHT table, with a look-up of the first `kLookupBits` bits of a code.
class LosslessHuffmanTable {
 public:
  static constexpr int kLookupBits = 11;

  /// From the 16 code counts per length and the symbols in code order.
  /// Throws RawError when the table is empty, over-full, or holds a symbol
  /// above 16.
  LosslessHuffmanTable(std::span<const std::uint8_t, 16> counts,
                       std::span<const std::uint8_t> symbols);
  LosslessHuffmanTable() = default;

  // A look-up result: when `bits` is 0 the code is longer than the look-up
  // or unassigned; when `complete`, `diff` is the decoded difference and
  // `bits` counts the code and its extra bits, else `diff` is the category
  // and `bits` the code's length.
  struct Entry {
    std::int16_t diff = 0;
    std::uint8_t bits = 0;
    bool complete = false;
  };
  const Entry& lookup(std::uint64_t topBits) const { return fast_[topBits >> (64 - kLookupBits)]; }

  /// The category of a code longer than the look-up whose bits start
  /// `topBits`, with its length; length 0 when no code matches.
  std::pair<int, int> decodeLong(std::uint64_t topBits) const;

 private:
  std::array<Entry, 1 << kLookupBits> fast_{};
  std::array<std::int32_t, 17> maxCode_{};  // largest code of each length, -1: none
  std::array<std::int32_t, 17>
      valueIndex_{};  // index in symbols_ of the first code of a length, minus that code
  std::vector<std::uint8_t> symbols_;
};

class LosslessJpeg {
 public:
  struct Frame {
    int precision = 0;   // bits per sample, 2 to 16
    int width = 0;       // samples per line of each component
    int height = 0;      // lines
    int components = 0;  // 2 or 4
  };

  /// Reads the markers from SOI to the start of the scan. Throws RawError
  /// for a structure outside those this decoder reads.
  static LosslessJpeg parse(std::span<const std::uint8_t> bytes);

  const Frame& frame() const { return frame_; }

  /// Where decoded samples go: an image that its owner may keep in pieces
  /// (a crop apart from its border, say), so that no second pass copies it.
  class Sink {
   public:
    virtual ~Sink() = default;
    /// Room for samples [x, x + n) of `row` of the image, n ≥ 1, or for the
    /// first of them that lie together: a span of 1 to n samples.
    virtual std::span<std::uint16_t> room(std::size_t row, std::size_t x, std::size_t n) = 0;
  };

  /// Decodes every sample into `sink`'s image of `width` × `height`, in
  /// vertical slices of `sliceWidths` from the left. The widths must add up
  /// to `width` and the frame's samples (width × components × height) must
  /// fill the image exactly; otherwise, or on corrupt data, or when the sink
  /// gives no room or too much, throws RawError.
  void decode(Sink& sink, std::size_t width, std::size_t height,
              std::span<const std::size_t> sliceWidths) const;

  /// The same into `out`, `outWidth` samples per row.
  void decode(std::span<std::uint16_t> out, std::size_t outWidth,
              std::span<const std::size_t> sliceWidths) const;

 private:
  template <int Components>
  void decodeScan(Sink& sink, std::size_t height, std::span<const std::size_t> sliceWidths) const;

  std::span<const std::uint8_t> bytes_;
  std::size_t scanStart_ = 0;  // first byte of the entropy-coded data
  Frame frame_;
  std::array<LosslessHuffmanTable, 4> tables_;  // per component, in frame order
};

}  // namespace zelto
