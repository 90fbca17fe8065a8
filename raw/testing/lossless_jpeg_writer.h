// raw/testing/lossless_jpeg_writer.h: small lossless JPEG streams for tests.
//
// Tests of the lossless JPEG decoder need streams no sample here has: 4
// components, 16-bit precision, codes longer than the decoder's look-up,
// and corrupt tables and data. `makeLosslessJpeg` encodes samples with
// predictor 1 and one Huffman table per component; `inSliceOrder` gives the
// stream order of an image cut into vertical slices, as CR2 files store it.
//
// Example:
//   LosslessJpegOptions o{.width = 8, .height = 4, .components = 2};
//   o.samples = inSliceOrder(image, 16, {8, 8});  // a 16 × 4 image, 2 slices
//   std::vector<std::uint8_t> jpeg = makeLosslessJpeg(o);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zelto {

struct LosslessJpegOptions {
  int width = 0;  // samples per line of each component
  int height = 0;
  int components = 2;
  int precision = 12;
  std::vector<std::uint16_t> samples;  // width × components × height, stream order
  // Codes of 2 to 16 bits (a category per length) instead of 3 to 9 bits.
  bool longCodes = false;
};

/// SOI, DHT, SOF3, SOS, the entropy-coded data (0xFF stuffed, padded with
/// 1 bits) and EOI.
std::vector<std::uint8_t> makeLosslessJpeg(const LosslessJpegOptions& options);

/// A minimal CR2 that LibRaw reads: IFD0 naming the camera, then the raw
/// IFD holding `jpeg` (compression 6) and, when `slices` is not empty, the
/// slice tag 0xC640 (count, width, last width).
struct Cr2Options {
  std::string make = "Canon";
  std::string model = "Canon EOS 30D";
  std::vector<std::uint8_t> jpeg;
  std::vector<std::uint16_t> slices;
};
std::string makeCr2(const Cr2Options& options);

/// The samples of a row-major `width`-wide image in the order of a stream
/// that fills vertical slices of `sliceWidths` from the left, each row by row.
std::vector<std::uint16_t> inSliceOrder(const std::vector<std::uint16_t>& image, std::size_t width,
                                        const std::vector<std::size_t>& sliceWidths);

}  // namespace zelto
