/*
 * Checks the decoder by round trip and by refusal. `encoded` builds a repeatable image and its
 * stream, `decoded` reads that back, and the first test compares the two over several layouts,
 * both into one buffer and through a `PiecewiseSink`. The second test damages one valid stream in
 * a single place at a time and looks for the matching message. The last passes layouts and a sink
 * that do not suit the frame.
 */
#include "raw/lossless_jpeg.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "raw/raw_types.h"
#include "raw/testing/lossless_jpeg_writer.h"

namespace zelto {
namespace {

// Samples with every size of step: smooth runs, jumps across the whole
// range and the extremes, so that every category and 0xFF bytes in the
// coded data occur.
std::vector<std::uint16_t> testImage(std::size_t count, int precision) {
  std::vector<std::uint16_t> out(count);
  const std::uint32_t top = (1u << precision) - 1;
  // The fixed seed gives the same image on each run, so a failure can be repeated.
  std::uint32_t state = 12345, value = top / 2;
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 1664525u + 1013904223u;
    // The top three bits choose among eight equal ranges: three of them jump to the maximum, to
    // zero or to an arbitrary value, and the other five climb by 0 to 7, stopping at the maximum.
    switch (state >> 29) {
      case 0:
        value = top;
        break;
      case 1:
        value = 0;
        break;
      case 2:
        value = (state >> 8) & top;
        break;
      default:
        value = std::min<std::uint32_t>(top, value + ((state >> 12) & 7));
        break;
    }
    out[i] = static_cast<std::uint16_t>(value);
  }
  return out;
}

struct Stream {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint16_t> image;  // row-major, width × components wide
};

Stream encoded(int width, int height, int components, int precision, bool longCodes,
               const std::vector<std::size_t>& slices) {
  const std::size_t outWidth = std::size_t(width) * components;
  Stream s;
  s.image = testImage(outWidth * height, precision);
  LosslessJpegOptions o{.width = width,
                        .height = height,
                        .components = components,
                        .precision = precision,
                        .longCodes = longCodes};
  // The encoder gets the samples in the order in which the decoder will fill the slices, while
  // `image` stays row-major for the comparison.
  o.samples = inSliceOrder(s.image, outWidth, slices);
  s.bytes = makeLosslessJpeg(o);
  return s;
}

std::vector<std::uint16_t> decoded(const std::vector<std::uint8_t>& bytes, std::size_t outWidth,
                                   std::size_t rows, const std::vector<std::size_t>& slices) {
  std::vector<std::uint16_t> out(outWidth * rows);
  LosslessJpeg::parse(bytes).decode(out, outWidth, slices);
  return out;
}

// Keeps a row-major image but gives room for at most `piece` samples at a
// time (0: more than asked for), as a sink that stores an image in pieces.
class PiecewiseSink final : public LosslessJpeg::Sink {
 public:
  PiecewiseSink(std::size_t width, std::size_t height, std::size_t piece)
      : image(width * height), width_(width), piece_(piece) {}
  std::span<std::uint16_t> room(std::size_t row, std::size_t x, std::size_t n) override {
    // For `piece` 0 the extra sample makes the span longer than asked, which the decoder must
    // refuse. The clamp below keeps even that span inside the image.
    const std::size_t given = piece_ == 0 ? n + 1 : std::min(n, piece_);
    return std::span(image).subspan(row * width_ + x,
                                    std::min(given, image.size() - row * width_ - x));
  }
  std::vector<std::uint16_t> image;

 private:
  std::size_t width_, piece_;
};

TEST(LosslessJpeg, DecodesWhatWasEncodedInEveryLayout) {
  // `slices` must add up to width × components: the last case has 5 × 2 = 10 samples per row, cut
  // into 3 and 7, so its first slice ends in the middle of a pair.
  struct Case {
    int width, height, components, precision;
    bool longCodes;
    std::vector<std::size_t> slices;  // of the width × components wide image
  };
  const std::vector<Case> cases = {
      {40, 12, 2, 12, false, {80}},
      {40, 12, 2, 12, true, {32, 48}},      // the sample's layout: slices of whole lines
      {20, 9, 4, 14, false, {30, 30, 20}},  // slices that split the components
      {21, 7, 4, 16, true, {84}},           // 16 bits: the wrap of differences
      {5, 3, 2, 2, false, {3, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.components << " components, " << c.precision
                                    << " bits, slices " << c.slices.size());
    const Stream s = encoded(c.width, c.height, c.components, c.precision, c.longCodes, c.slices);
    const LosslessJpeg jpeg = LosslessJpeg::parse(s.bytes);
    EXPECT_EQ(jpeg.frame().width, c.width);
    EXPECT_EQ(jpeg.frame().components, c.components);
    const std::size_t outWidth = std::size_t(c.width) * c.components;
    EXPECT_EQ(decoded(s.bytes, outWidth, c.height, c.slices), s.image);
    // Rows of 80 samples in one slice arrive as 26 pieces of 3 and one of 2, so the decoder keeps
    // switching between single samples and whole groups.
    PiecewiseSink pieces(outWidth, c.height, 3);  // pieces that split the components
    jpeg.decode(pieces, outWidth, c.height, c.slices);
    EXPECT_EQ(pieces.image, s.image);
  }
}

// Edits a valid stream of 8 × 4 samples, 2 components, 12 bits, one slice.
struct Fault {
  const char* what;
  std::function<void(std::vector<std::uint8_t>&)> edit;
  const char* message;
};

// The search starts at 2, behind the start-of-image marker, and returns the position of the
// marker's 0xFF byte. A missing marker fails the test without stopping it.
std::size_t markerAt(const std::vector<std::uint8_t>& b, std::uint8_t marker) {
  for (std::size_t i = 2; i + 1 < b.size(); ++i) {
    if (b[i] == 0xFF && b[i + 1] == marker) return i;
  }
  ADD_FAILURE() << "no marker " << int(marker);
  return 0;
}

TEST(LosslessJpeg, RefusesWhatItDoesNotReadWithAClearError) {
  const Stream valid = encoded(8, 4, 2, 12, false, {16});
  const std::size_t dht = markerAt(valid.bytes, 0xC4), sof = markerAt(valid.bytes, 0xC3),
                    sos = markerAt(valid.bytes, 0xDA);
  // The segment's length counts from just behind the marker, so this is the first coded byte; the
  // predictor lies 3 bytes before it and the point transform 1.
  const std::size_t scan = sos + 2 + (valid.bytes[sos + 2] << 8 | valid.bytes[sos + 3]);
  // Offsets count from a marker's 0xFF, so payload starts at 4: `sof + 9` is the component count
  // and `dht + 5` the number of 1-bit codes. Five codes of 2 bits are over-full because only four
  // exist.
  const std::vector<Fault> faults = {
      {"no SOI", [](auto& b) { b[1] = 0xD9; }, "no start-of-image"},
      {"baseline frame", [&](auto& b) { b[sof + 1] = 0xC0; }, "unexpected marker"},
      {"3 components", [&](auto& b) { b[sof + 9] = 3; }, "2 or 4 components"},
      {"subsampled", [&](auto& b) { b[sof + 11] = 0x21; }, "subsampled"},
      {"predictor 2", [&](auto& b) { b[scan - 3] = 2; }, "predictor"},
      {"point transform", [&](auto& b) { b[scan - 1] = 1; }, "point transform"},
      {"segment past the end", [&](auto& b) { b[dht + 2] = 0xFF; }, "does not fit"},
      {"over-full table", [&](auto& b) { b[dht + 5 + 1] = 5; }, "over-full"},
      {"category 17", [&](auto& b) { b[dht + 5 + 16] = 17; }, "above 16"},
      {"restart interval",
       [&](auto& b) {
         b.insert(b.begin() + sos, {0xFF, 0xDD, 0, 4, 0, 1});
       },
       "unexpected marker"},
      {"truncated data", [&](auto& b) { b.resize(scan + (b.size() - scan) / 2); }, "ends before"},
      {"marker in the data",
       [&](auto& b) {
         // Three bytes leave 24 bits before the marker, while the 64 samples need at least one bit
         // each, so the reader must run dry.
         b.insert(b.begin() + scan + 3, {0xFF, 0xD0});
       },
       "ends before"},
      {"12-bit samples declared as 11", [&](auto& b) { b[sof + 4] = 11; }, "precision"},
  };
  // In the last fault the first predictions drop from 2048 to 1024, so each sample comes out 1024
  // lower; a 0 wraps to 64512, far beyond 11 bits.
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    std::vector<std::uint8_t> bytes = valid.bytes;
    f.edit(bytes);
    try {
      (void)decoded(bytes, 16, 4, {16});
      ADD_FAILURE() << "decoded";
    } catch (const RawError& e) {
      EXPECT_EQ(e.kase, RawError::Case::unpackFailed);
      // Matching the text shows that the intended check refused the stream, not an earlier one
      // that happened to fail.
      EXPECT_NE(e.message.find(f.message), std::string::npos) << e.message;
    }
  }
}

TEST(LosslessJpeg, RefusesSlicesThatDoNotFillTheFrameAndSinksWithoutRoom) {
  const Stream s = encoded(8, 4, 2, 12, false, {16});
  // The first pair adds up to 15 instead of 16; the second has the right sum but holds an empty
  // slice.
  for (const std::vector<std::size_t>& slices :
       {std::vector<std::size_t>{8, 7}, std::vector<std::size_t>{16, 0}}) {
    EXPECT_THROW((void)decoded(s.bytes, 16, 4, slices), RawError);
  }
  EXPECT_THROW((void)decoded(s.bytes, 16, 3, {16}), RawError);  // the frame has 4 rows
  // The first request is for 16 samples and gets 17, so decoding stops before anything is written.
  PiecewiseSink overgenerous(16, 4, 0);
  EXPECT_THROW(
      LosslessJpeg::parse(s.bytes).decode(overgenerous, 16, 4, std::vector<std::size_t>{16}),
      RawError);
}

}  // namespace
}  // namespace zelto
