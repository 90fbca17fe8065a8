// Mutated RAW files through the LibRaw decoder: every operation gives its
// result or a RawError, never a crash (scripts/fuzz runs this under asan).
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zelto
