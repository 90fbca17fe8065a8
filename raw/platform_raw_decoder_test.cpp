/*
 * Runs the exiv2 and libopenraw decoder against sample camera files and against DNG and JPEG files
 * written into a temporary directory. The sample files pin exact metadata and preview sizes, while
 * the generated ones make the expected pixels, orientation and errors known in advance. Failures
 * are caught with the thrown helper, so a test can compare the whole error or only its case. The
 * later tests run both decoders side by side on several threads and check paths that are no
 * regular file.
 */
#include "raw/platform_raw_decoder.h"

#include <gtest/gtest.h>

#include <thread>

#include "raw/embedded_jpeg_reader.h"
#include "raw/libraw_decoder.h"
#include "raw/testing/raw_test_files.h"
#include "raw/testing/tiff_writer.h"
#include "tests/support/named_pipe.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown.h"

namespace zelto {
namespace {

using Case = RawError::Case;
using testing_support::thrown;
using raw_test::kCR2;
using raw_test::kGPR;

// Checks only the start marker FF D8 and the end marker FF D9, so it catches truncated output but
// decodes nothing. The size test comes first because size() - 2 would wrap around on an empty
// vector.
bool looksLikeJpeg(const std::vector<std::uint8_t>& d) {
  return d.size() > 4 && d[0] == 0xFF && d[1] == 0xD8 && d[d.size() - 2] == 0xFF &&
         d.back() == 0xD9;
}

TEST(PlatformRawDecoder, CR2MetadataAndPreview) {
  const PlatformRawDecoder alt;
  const RawMetadata m = alt.metadata(kCR2);
  EXPECT_EQ(m.make, "Canon");
  EXPECT_EQ(m.model, "Canon EOS 30D");
  EXPECT_EQ(m.lens, "") << "this file names no lens model";
  EXPECT_FLOAT_EQ(m.iso, 640);
  // 0.0025 s is 1/400 s.
  EXPECT_FLOAT_EQ(m.shutter, 0.0025f);
  EXPECT_FLOAT_EQ(m.aperture, 22);
  EXPECT_FLOAT_EQ(m.focalLength, 22);
  EXPECT_FALSE(m.captureDate.has_value());
  EXPECT_EQ(m.width, 3504);
  EXPECT_EQ(m.height, 2336);
  EXPECT_EQ(m.orientation, 1);

  const EmbeddedPreview p = alt.embeddedPreview(kCR2);
  EXPECT_EQ(p.format, EmbeddedPreview::Format::jpeg);
  EXPECT_EQ(p.width, 1728);
  EXPECT_EQ(p.height, 1152);
  EXPECT_EQ(p.orientation, 1);
  EXPECT_TRUE(looksLikeJpeg(p.data));
  // No preview here reaches 4000 pixels, yet the call returns the main one instead of throwing.
  // Comparing whole structs also requires both encodings to give identical bytes.
  EXPECT_EQ(alt.embeddedPreview(kCR2, 4000), p);
}

TEST(PlatformRawDecoder, FixturesAndFailures) {
  TempDir dir;
  const PlatformRawDecoder alt;
  DngOptions grey;
  grey.orientation = 6;
  // With black at 0 and white at 65535 the level scaling changes nothing: 32768 / 65535 * 65535 is
  // 32768 again, the value expected of the decode below.
  grey.blackLevel = {0};
  grey.whiteLevel = 65535;
  grey.pixels.assign(grey.width * grey.height, 32768);
  const auto bare = dir.path() / "grey.dng";
  writeTestFile(bare, makeDng(grey));
  const RawMetadata m = alt.metadata(bare);
  EXPECT_EQ(m.make, "Zelto");
  EXPECT_EQ(m.orientation, 6);
  EXPECT_EQ(thrown<RawError>([&] { (void)alt.embeddedPreview(bare); }).kase, Case::noPreview)
      << "nothing is rendered from the sensor data";

  // A uniform frame stays uniform grey: the colour matrix is balanced on white.
  const DecodedImage img = alt.decode(bare);
  ASSERT_EQ(img.rgb16.size(), static_cast<std::size_t>(img.width * img.height * 3));
  EXPECT_EQ(img.width, 32);
  // The tolerance of 2 leaves room for rounding in the matrix step; ASSERT stops at the first bad
  // sample rather than reporting thousands.
  for (std::size_t i = 0; i < img.rgb16.size(); ++i) {
    ASSERT_NEAR(img.rgb16[i], 32768, 2) << i;
  }

  DngOptions withPreview;
  // The larger preview is listed second, so a decoder that took the first would give width 48.
  withPreview.previews = {{48, 32}, {96, 64}};
  const auto previewed = dir.path() / "previews.dng";
  writeTestFile(previewed, makeDng(withPreview));
  const EmbeddedPreview p = alt.embeddedPreview(previewed);
  EXPECT_EQ(p.width, 96);
  EXPECT_TRUE(looksLikeJpeg(p.data));

  const auto jpeg = makeJpeg(64, 48);
  const auto renamed = dir.path() / "photo.NEF";
  writeTestFile(renamed, std::string(jpeg.begin(), jpeg.end()));
  const auto zero = dir.path() / "zero.cr2";
  writeTestFile(zero, "");
  // The error is compared whole, path included, for a JPEG under a RAW name and for a sample that
  // libopenraw cannot decode.
  for (const auto& file : {renamed, kGPR}) {
    SCOPED_TRACE(file);
    const RawError e = thrown<RawError>([&] { (void)alt.decode(file); });
    EXPECT_EQ(e, RawError::openFailed(-1, "libopenraw could not decode file", file));
  }
  for (const auto& file : {zero, dir.path() / "missing.cr2"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(thrown<RawError>([&] { (void)alt.metadata(file); }),
              RawError::openFailed(-1, "exiv2 could not open file", file));
    EXPECT_EQ(thrown<RawError>([&] { (void)alt.embeddedPreview(file); }).kase, Case::openFailed);
    EXPECT_EQ(thrown<RawError>([&] { (void)alt.decode(file); }).kase, Case::openFailed);
  }
}

TEST(PlatformRawDecoder, CR2Decode) {
  const DecodedImage img = PlatformRawDecoder().decode(kCR2);
  EXPECT_GT(img.width, 3000);
  EXPECT_GT(img.height, 2000);
  ASSERT_EQ(img.rgb16.size(), static_cast<std::size_t>(img.width * img.height * 3));
  // 64 bits are needed: 3000 * 2000 * 3 samples of up to 65535 can add up to about 1.2e12.
  std::uint64_t sum = 0;
  for (std::uint16_t v : img.rgb16) sum += v;
  EXPECT_GT(sum, 0u);
}

// Metadata and preview reads of both decoders share no state: eight threads
// reading the same files see what one thread sees (and ThreadSanitizer sees
// no race in the tsan preset).
TEST(RawDecoders, ConcurrentReadsAgree) {
  TempDir dir;
  DngOptions o;
  o.previews = {{48, 32}};
  const auto dng = dir.path() / "fixture.dng";
  writeTestFile(dng, makeDng(o));
  const LibRawDecoder libraw;
  const PlatformRawDecoder alt;
  const RawDecoder* decoders[] = {&libraw, &alt};
  const std::filesystem::path files[] = {kCR2, dng};
  struct Result {
    RawMetadata metadata;
    EmbeddedPreview preview;
    bool operator==(const Result&) const = default;
  };
  auto readAll = [&] {
    std::vector<Result> out;
    for (const RawDecoder* d : decoders) {
      for (const auto& f : files) out.push_back({d->metadata(f), d->embeddedPreview(f, 220)});
    }
    return out;
  };
  const std::vector<Result> expected = readAll();
  // Sized before the threads start, so each thread writes its own element and no reference moves.
  std::vector<std::vector<Result>> seen(8);
  {
    // The inner scope ends by joining the threads, so the comparison below reads finished results.
    std::vector<std::jthread> threads;
    for (auto& s : seen) threads.emplace_back([&s, &readAll] { s = readAll(); });
  }
  for (const auto& s : seen) EXPECT_TRUE(s == expected);
}

// A photo's name that has become a named pipe, or a link to a device, gives
// no embedded preview and no decode, at once: neither reader waits for a
// writer to come nor reads a device without end.
TEST(PlatformRawDecoder, APhotoThatIsNoRegularFileFailsAtOnce) {
  TempDir dir;
  const SpecialFiles special(dir.path(), ".dng");
  EXPECT_TRUE(special.readsEndAtOnce([](const std::filesystem::path& photo) {
    EXPECT_FALSE(EmbeddedJpegReader::read(photo));
    EXPECT_EQ(thrown<RawError>([&] { (void)PlatformRawDecoder().decode(photo); }).kase, RawError::Case::openFailed);
  }));
}

}  // namespace
}  // namespace zelto
