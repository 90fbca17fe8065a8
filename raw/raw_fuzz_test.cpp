// Mutated RAW files through the LibRaw decoder: every operation gives its
// result or a RawError, never a crash (scripts/fuzz runs this under asan).
#include <gtest/gtest.h>

#include "raw/embedded_jpeg_reader.h"
#include "raw/libraw_decoder.h"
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
  const LibRawDecoder raw;
  fuzz::run("raw", {makeDng(o), makeDng(plain)}, 600, [&](const std::string& in) {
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

}  // namespace
}  // namespace zelto
