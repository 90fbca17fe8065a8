// Mutated RAW files through the LibRaw decoder: every operation gives its
// result or a RawError, never a crash (scripts/fuzz runs this under asan).
#include <gtest/gtest.h>

#include "raw/embedded_jpeg_reader.h"
#include "raw/libraw_decoder.h"
#include "raw/lossless_jpeg.h"
#include "raw/testing/lossless_jpeg_writer.h"
#include "raw/testing/raw_test_files.h"
#include "raw/testing/tiff_writer.h"
#include "tests/support/mutation_fuzz.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

TEST(RawFuzz, MutatedFilesDecodeOrFailWithRawError) {
  TempDir dir;
  const auto file = dir.path() / "f.dng";
  DngOptions o;
  o.previews = {{48, 32}};
  DngOptions plain;
  plain.orientation = 6;
  // A small CR2, which our lossless JPEG decoder reads in place of LibRaw.
  LosslessJpegOptions jpeg{.width = 32, .height = 24, .components = 2};
  for (int i = 0; i < 64 * 24; ++i)
    jpeg.samples.push_back(static_cast<std::uint16_t>(200 + i % 61));
  const std::string cr2 = makeCr2({.jpeg = makeLosslessJpeg(jpeg), .slices = {1, 32, 32}});
  // The real cameras' files, their directories, previews and the start of
  // their raw data.
  const std::string camera = readTestFile(raw_test::kCR2).substr(0, 600 * 1024);
  const std::string gopro = readTestFile(raw_test::kGPR).substr(0, 600 * 1024);
  const LibRawDecoder raw;
  fuzz::run("raw", {makeDng(o), makeDng(plain), cr2, camera, gopro}, 600, [&](const std::string& in) {
    writeTestFile(file, in);
    const auto guarded = [](auto&& op) {
      try {
        op();
      } catch (const RawError&) {
        // refused cleanly
      }
    };
    guarded([&] { (void)raw.metadata(file); });
    guarded([&] { (void)raw.embeddedPreview(file); });
    guarded([&] { (void)raw.mosaic(file); });
  });
}

// Our own reader of embedded JPEGs over mutated CR2 and DNG structures: it
// answers with a range inside the file or not at all, never crashes.
TEST(RawFuzz, MutatedFilesGiveAPreviewRangeInsideTheFileOrNone) {
  DngOptions two;
  two.previews = {{48, 32}, {96, 64}};
  two.orientation = 6;
  // The sample's directories, its preview and the start of its raw data.
  const std::string cr2 = readTestFile(ZELTO_CR2_SAMPLE).substr(0, 600 * 1024);
  fuzz::run("embedded-jpeg", {makeDng(two), cr2}, 3000, [&](const std::string& in) {
    const MemoryByteSource src(std::span(reinterpret_cast<const std::uint8_t*>(in.data()), in.size()));
    if (auto at = EmbeddedJpegReader::locate(src)) {
      if (at->offset > in.size() || at->length > in.size() - at->offset || at->length < 4) {
        throw std::runtime_error("preview range outside the file");
      }
    }
  });
}

// Our lossless JPEG decoder over mutated streams: small ones of 2 and 4
// components and the start of the sample CR2's raw data (its real tables, cut
// short). Every input decodes into a buffer of its frame's size or fails
// with RawError.
TEST(RawFuzz, MutatedLosslessJpegDecodesOrFailsWithRawError) {
  const auto stream = [](int width, int height, int components, int precision, bool longCodes) {
    LosslessJpegOptions o{.width = width,
                          .height = height,
                          .components = components,
                          .precision = precision,
                          .longCodes = longCodes};
    for (int i = 0; i < width * height * components; ++i) {
      o.samples.push_back(
          static_cast<std::uint16_t>((i * 2654435761u >> 7) & ((1u << precision) - 1)));
    }
    const auto bytes = makeLosslessJpeg(o);
    return std::string(bytes.begin(), bytes.end());
  };
  const std::string cr2 = readTestFile(ZELTO_CR2_SAMPLE);
  const std::size_t dataStart = cr2.find("\xFF\xD8\xFF\xC4");
  ASSERT_NE(dataStart, std::string::npos);
  std::vector<std::uint16_t> out;
  fuzz::run(
      "lossless-jpeg",
      {stream(24, 8, 2, 12, false), stream(10, 6, 4, 14, true), cr2.substr(dataStart, 64 * 1024)},
      2000, [&](const std::string& in) {
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(in.data()), in.size());
        try {
          const LosslessJpeg jpeg = LosslessJpeg::parse(bytes);
          const LosslessJpeg::Frame& f = jpeg.frame();
          const std::size_t width = std::size_t(f.width) * f.components;
          if (width * std::size_t(f.height) > 10'000'000) return;
          out.resize(width * f.height);
          const std::vector<std::size_t> split = {width / 2 + 1, width - width / 2 - 1};
          jpeg.decode(out, width, width > 2 ? split : std::vector<std::size_t>{width});
        } catch (const RawError&) {
          // refused cleanly
        }
      });
}

}  // namespace
}  // namespace zelto
