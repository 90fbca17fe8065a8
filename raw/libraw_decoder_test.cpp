#include "raw/libraw_decoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <libraw/libraw.h>

#include <chrono>
#include <future>
#include <thread>

#include "perf/perf_recorder.h"
#include "raw/canon_raw_data.h"
#include "raw/embedded_jpeg_reader.h"
#include "raw/testing/lossless_jpeg_writer.h"
#include "raw/testing/raw_test_files.h"
#include "raw/testing/tiff_writer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown.h"

namespace zelto {
namespace {

using namespace std::chrono_literals;
using Case = RawError::Case;
using testing_support::thrown;
using raw_test::kCR2;
using raw_test::kGPR;

std::filesystem::path writeFixture(const TempDir& dir, const std::string& name,
                                   const std::string& bytes) {
  writeTestFile(dir.path() / name, bytes);
  return dir.path() / name;
}

// What LibRaw itself reports when it opens the file by name: the open code,
// and on success the default thumbnail's bytes.
struct DirectOpen {
  int code = 0;
  std::vector<std::uint8_t> thumbnail;
};
DirectOpen openDirectly(const std::filesystem::path& file) {
  libraw_data_t* p = libraw_init(0);
  DirectOpen out{libraw_open_file(p, file.c_str()), {}};
  if (out.code == 0 && libraw_unpack_thumb(p) == 0) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(p->thumbnail.thumb);
    out.thumbnail.assign(bytes, bytes + p->thumbnail.tlength);
  }
  libraw_close(p);
  return out;
}

TEST(LibRawDecoder, CR2MetadataAndPreview) {
  const LibRawDecoder raw;
  const RawMetadata m = raw.metadata(kCR2);
  EXPECT_EQ(m.make, "Canon");
  EXPECT_EQ(m.model, "EOS 30D");
  EXPECT_FLOAT_EQ(m.iso, 640);
  EXPECT_FLOAT_EQ(m.shutter, 1.0f / 400);
  EXPECT_FLOAT_EQ(m.aperture, 22);
  EXPECT_GT(m.focalLength, 0);
  EXPECT_TRUE(m.captureDate.has_value());
  EXPECT_EQ(m.width, 3522) << "LibRaw's visible area";
  EXPECT_EQ(m.height, 2348);
  EXPECT_EQ(m.orientation, 1);

  const EmbeddedPreview p = raw.embeddedPreview(kCR2);
  EXPECT_EQ(p.format, EmbeddedPreview::Format::jpeg);
  EXPECT_EQ(p.width, 1728);
  EXPECT_EQ(p.height, 1152);
  ASSERT_GT(p.data.size(), 2u);
  EXPECT_EQ(p.data[0], 0xFF);
  EXPECT_EQ(p.data[1], 0xD8);
  EXPECT_EQ(p.data, openDirectly(kCR2).thumbnail) << "the bytes LibRaw's own reader gives";
  if (!LibRawDecoder::selectsAmongThumbnails()) {
    EXPECT_EQ(raw.embeddedPreview(kCR2, 220), p) << "without a thumbnail list: the default";
  }
  EXPECT_FALSE(LibRawDecoder::version().empty());
}

// Copies of the sample cut short: while the main preview is whole it is
// given; once it is cut, the small thumbnail near the start still is,
// rather than no preview at all. The copy cut before the thumbnail has none.
TEST(LibRawDecoder, ACR2CutShortGivesTheEmbeddedJpegThatIsStillWhole) {
  TempDir dir;
  const std::string whole = readTestFile(kCR2);
  struct Cut {
    std::size_t bytes;
    std::int64_t width, height;  // 0: no preview
  } cuts[] = {{3'000'000, 1728, 1152}, {200'000, 160, 120}, {60'000, 0, 0}};
  const LibRawDecoder raw;
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.bytes);
    const auto cut = dir.path() / ("cut-" + std::to_string(c.bytes) + ".CR2");
    writeTestFile(cut, whole.substr(0, c.bytes));
    if (c.width == 0) {
      EXPECT_THROW((void)raw.embeddedPreview(cut), RawError);
      continue;
    }
    for (const EmbeddedPreview& p : {raw.embeddedPreview(cut), raw.embeddedPreview(cut, 100)}) {
      EXPECT_EQ(p.format, EmbeddedPreview::Format::jpeg);
      EXPECT_EQ(p.width, c.width);
      EXPECT_EQ(p.height, c.height);
      ASSERT_GT(p.data.size(), 2u);
      EXPECT_EQ(p.data[0], 0xFF);
      EXPECT_EQ(p.data[1], 0xD8);
    }
  }
}

// The sensor data of a copy cut short cannot be read whole: the error says
// the file ends early, in words, not as a read error of the disk.
TEST(LibRawDecoder, ACR2CutShortSaysItsFileEndsEarly) {
  TempDir dir;
  const auto cut = dir.path() / "IMG_0002.CR2";
  writeTestFile(cut, readTestFile(kCR2).substr(0, 4'700'000));
  try {
    (void)LibRawDecoder().decode(cut);
    FAIL() << "a file cut short decodes";
  } catch (const RawError& e) {
    EXPECT_EQ(e.kase, RawError::Case::unpackFailed);
    EXPECT_EQ(e.message, kFileEndsEarly);
    EXPECT_NE(std::string(e.what()).find(": the file ends early: its image data are incomplete"), std::string::npos) << e.what();
  }
}

// A copy of the sample with a megabyte of random bytes written into its
// sensor data: LibRaw reads what it can without a word, and the mosaic says
// the data are damaged; the sample itself is whole.
TEST(LibRawDecoder, DamagedSensorDataAreReadInPartAndSaidToBe) {
  TempDir dir;
  std::string bytes = readTestFile(kCR2);
  std::mt19937 random(7);
  for (std::size_t i = 2'751'441; i < 2'751'441 + (1u << 20); ++i) bytes[i] = static_cast<char>(random() & 0xFF);
  const auto damaged = dir.path() / "IMG_0020.CR2";
  writeTestFile(damaged, bytes);
  const LibRawDecoder raw;
  const RawMosaic m = raw.mosaic(damaged);
  EXPECT_TRUE(m.isUsable());
  EXPECT_EQ(m.width, 3522);
  EXPECT_TRUE(m.damage.starts_with("the image data is damaged (")) << m.damage;
  EXPECT_TRUE(raw.mosaic(kCR2).damage.empty()) << raw.mosaic(kCR2).damage;
}

TEST(LibRawDecoder, CR2MosaicAndDecode) {
  const LibRawDecoder raw;
  const RawMosaic m = raw.mosaic(kCR2);
  ASSERT_TRUE(m.isUsable());
  EXPECT_EQ(m.pattern, RawMosaic::Pattern::bayer);
  EXPECT_EQ(m.cfa, (std::vector<std::uint8_t>{0, 1, 1, 2}));
  EXPECT_EQ(m.libRawCFA, (std::vector<std::uint8_t>{0, 1, 3, 2}));
  EXPECT_EQ(m.pixels.size(), static_cast<std::size_t>(m.width * m.height));
  EXPECT_GE(m.width, 3504);
  ASSERT_EQ(m.blackLevel.size(), 4u);
  EXPECT_GT(m.meanBlackLevel(), 0);
  EXPECT_GT(m.whiteLevel, m.meanBlackLevel());
  EXPECT_LE(m.whiteLevel, m.nominalWhiteLevel);
  EXPECT_EQ(m.cameraMultipliers.size(), 4u);
  EXPECT_GT(m.cameraMultipliers[0], 0);
  EXPECT_EQ(m.cameraToSRGB.size(), 9u);
  EXPECT_EQ(m.xyzToCamera.size(), 9u);
  EXPECT_EQ(m.make, "Canon");
  EXPECT_EQ(m.baselineExposure, 0);  // only DNGs carry one

  const DecodedImage img = raw.decode(kCR2);
  EXPECT_GT(img.width, 3000);
  EXPECT_GT(img.height, 2000);
  ASSERT_EQ(img.rgb16.size(), static_cast<std::size_t>(img.width * img.height * 3));
  std::uint16_t brightest = 0;
  for (std::uint16_t v : img.rgb16) brightest = std::max(brightest, v);
  EXPECT_GT(brightest, 0);
}

// Whether our CR2 decoder answers for the file and reads its data.
bool canonDecoderReads(const std::filesystem::path& file) {
  libraw_data_t* p = libraw_init(0);
  bool reads = libraw_open_file(p, file.c_str()) == 0 && CanonRawData::answersFor(p);
  try {
    if (reads) (void)CanonRawData::decodeActiveArea(p, file);
  } catch (const RawError&) {
    reads = false;
  }
  libraw_close(p);
  return reads;
}

// Our CR2 decoder gives LibRaw's mosaic: every sample, the levels measured
// on the masked border, the active area and the pattern. Data it refuses
// (here cut short in the middle of the image) get LibRaw's answer.
TEST(LibRawDecoder, OwnCR2DecoderGivesLibRawsMosaic) {
  TempDir dir;
  const LibRawDecoder raw;
  ASSERT_TRUE(canonDecoderReads(kCR2));
  const std::string whole = readTestFile(kCR2);
  const auto cut = writeFixture(dir, "cut.CR2", whole.substr(0, whole.size() * 3 / 4));
  const auto dng = writeFixture(dir, "plain.dng", makeDng({}));
  EXPECT_FALSE(canonDecoderReads(cut));
  EXPECT_FALSE(canonDecoderReads(dng));
  for (const auto& file : {kCR2, cut, dng}) {
    SCOPED_TRACE(file.filename().string());
    std::optional<RawMosaic> theirs;
    try {
      theirs = raw.libRawMosaic(file);
    } catch (const RawError& e) {
      EXPECT_EQ(thrown<RawError>([&] { (void)raw.mosaic(file); }), e);
      continue;
    }
    const RawMosaic ours = raw.mosaic(file);
    EXPECT_EQ(ours.width, theirs->width);
    EXPECT_EQ(ours.height, theirs->height);
    EXPECT_EQ(ours.blackLevel, theirs->blackLevel);
    EXPECT_EQ(ours.whiteLevel, theirs->whiteLevel);
    EXPECT_EQ(ours.libRawCFA, theirs->libRawCFA);
    EXPECT_TRUE(ours.pixels == theirs->pixels) << "the samples differ";
    EXPECT_TRUE(ours == *theirs);
  }
}

// Layouts the sample does not have, in CR2s of the sample camera's size (so
// that LibRaw gives them its margins and measures black on them): 4
// components, a frame of half the height and twice the width, slices that
// split the components, and no slices at all.
TEST(LibRawDecoder, OwnCR2DecoderGivesLibRawsMosaicForEveryLayout) {
  struct Layout {
    const char* name;
    std::size_t rawWidth, rawHeight;
    int width, height, components;      // of the frame
    std::vector<std::uint16_t> slices;  // the tag: count, width, last width
  };
  const std::vector<Layout> layouts = {
      {"4 components", 3596, 2360, 899, 2360, 4, {2, 1198, 1200}},
      {"half height", 3596, 2360, 1798, 1180, 4, {1, 1798, 1798}},
      {"no slices", 3596, 2360, 1798, 2360, 2, {}},
      {"no masked border", 64, 24, 32, 24, 2, {1, 32, 32}},  // a size LibRaw gives no margins
  };
  TempDir dir;
  const LibRawDecoder raw;
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    // A black level near 128 with noise, under a gradient.
    std::vector<std::uint16_t> image(l.rawWidth * l.rawHeight);
    for (std::size_t i = 0; i < image.size(); ++i) {
      const std::size_t x = i % l.rawWidth, y = i / l.rawWidth;
      image[i] = static_cast<std::uint16_t>(120 + (i * 2654435761u >> 24 & 15) +
                                            (x < 80 ? 0 : (x + y) % 3000));
    }
    std::vector<std::size_t> widths = {l.rawWidth};
    if (!l.slices.empty()) {
      widths.assign(l.slices[0], l.slices[1]);
      widths.push_back(l.slices[2]);
    }
    LosslessJpegOptions o{.width = l.width, .height = l.height, .components = l.components};
    o.samples = inSliceOrder(image, l.rawWidth, widths);
    const auto file = writeFixture(dir, std::string(l.name) + ".CR2",
                                   makeCr2({.jpeg = makeLosslessJpeg(o), .slices = l.slices}));
    ASSERT_TRUE(canonDecoderReads(file));
    const RawMosaic theirs = raw.libRawMosaic(file);
    const RawMosaic ours = raw.mosaic(file);
    EXPECT_EQ(ours.width, theirs.width);
    EXPECT_EQ(ours.blackLevel, theirs.blackLevel);
    EXPECT_TRUE(ours.pixels == theirs.pixels) << "the samples differ";
    EXPECT_TRUE(ours == theirs);
  }
}

TEST(LibRawDecoder, BayerPhasesLevelsAndActiveArea) {
  TempDir dir;
  const LibRawDecoder raw;
  struct Phase {
    std::vector<std::uint8_t> cfa, libRaw;
  };
  // LibRaw numbers the green that shares a row with blue as 3.
  const Phase phases[] = {{{0, 1, 1, 2}, {0, 1, 3, 2}},
                          {{1, 0, 2, 1}, {1, 0, 2, 3}},
                          {{1, 2, 0, 1}, {3, 2, 0, 1}},
                          {{2, 1, 1, 0}, {2, 3, 1, 0}}};
  for (const Phase& ph : phases) {
    SCOPED_TRACE(testing::PrintToString(ph.cfa));
    DngOptions o;
    o.cfa = ph.cfa;
    // Active area rows 2..30, columns 4..32; each value encodes its place.
    o.activeArea = std::array<std::uint32_t, 4>{2, 4, 30, 32};
    o.blackRepeat = {2, 2};
    o.blackLevel = {500, 510, 520, 530};
    o.whiteLevel = 16383;
    for (std::uint32_t r = 0; r < o.height; ++r) {
      for (std::uint32_t c = 0; c < o.width; ++c) o.pixels.push_back(static_cast<std::uint16_t>(1000 + r * 100 + c));
    }
    const RawMosaic m = raw.mosaic(writeFixture(dir, "phase.dng", makeDng(o)));
    ASSERT_TRUE(m.isUsable());
    EXPECT_EQ(m.cfa, ph.cfa);
    EXPECT_EQ(m.libRawCFA, ph.libRaw);
    EXPECT_EQ(m.width, 28);
    EXPECT_EQ(m.height, 28);
    EXPECT_EQ(m.pixels.front(), 1000 + 2 * 100 + 4);
    EXPECT_EQ(m.pixels.back(), 1000 + 29 * 100 + 31);
    EXPECT_EQ(m.blackLevel, (std::vector<float>{500, 510, 520, 530}));
    EXPECT_EQ(m.meanBlackLevel(), 515);
    EXPECT_TRUE(m.cfa6.empty());
    EXPECT_TRUE(m.blackLevel6.empty());
  }
}

TEST(LibRawDecoder, WhiteLevelOrientationAndDate) {
  TempDir dir;
  const LibRawDecoder raw;
  struct Case {
    std::uint16_t brightest;
    float white;
    std::uint16_t exifOrientation;
  };
  // The brightest value clips when it lies in the top quarter of the range.
  // Data beyond the declared level clip at the full range of their bits.
  const Case cases[] = {{15000, 15000, 8}, {9000, 16383, 6}, {16383, 16383, 1}, {40000, 65535, 1},
                        {16384, 65535, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.brightest);
    DngOptions o;
    o.blackLevel = {512};
    o.whiteLevel = 16383;
    o.orientation = c.exifOrientation;
    o.dateTime = "2024:05:06 07:08:09";
    o.pixels.assign(o.width * o.height, 600);
    o.pixels[37] = c.brightest;
    const auto file = writeFixture(dir, "levels.dng", makeDng(o));
    const RawMosaic m = raw.mosaic(file);
    EXPECT_EQ(m.meanBlackLevel(), 512);
    EXPECT_EQ(m.whiteLevel, c.white);
    EXPECT_EQ(m.nominalWhiteLevel, 16383);
    EXPECT_EQ(m.orientation, c.exifOrientation);
    const RawMetadata md = raw.metadata(file);
    EXPECT_EQ(md.orientation, c.exifOrientation);
    EXPECT_EQ(md.make, "Zelto");
    EXPECT_TRUE(md.captureDate.has_value());
  }
  DngOptions undated;
  EXPECT_FALSE(raw.metadata(writeFixture(dir, "undated.dng", makeDng(undated))).captureDate);
}

// A date beyond the years the clock holds is no date, never one wrapped
// into them (2263 once read as 1678, 9999 as 1815).
TEST(LibRawDecoder, DatesBeyondTheClockAreNoDateNeverAnother) {
  TempDir dir;
  const LibRawDecoder raw;
  struct Case {
    const char* exif;
    const char* kept;  // local time; nullptr: no date
  };
  for (const Case& c : {Case{"2261:12:31 12:00:00", "2261-12-31 12:00:00"},
                        Case{"1999:12:31 23:59:59", "1999-12-31 23:59:59"}, Case{"2263:01:01 00:00:00", nullptr},
                        Case{"2300:06:01 00:00:00", nullptr}, Case{"9999:12:31 23:59:59", nullptr}}) {
    SCOPED_TRACE(c.exif);
    DngOptions o;
    o.dateTime = c.exif;
    const RawMetadata m = raw.metadata(writeFixture(dir, "dated.dng", makeDng(o)));
    if (c.kept) {
      ASSERT_TRUE(m.captureDate);
      EXPECT_EQ(formatDate(*m.captureDate, "yyyy-MM-dd HH:mm:ss"), c.kept);
    } else {
      EXPECT_FALSE(m.captureDate) << formatISO8601(*m.captureDate);
    }
  }
  // A camera's own file, redated as a user would with exiftool.
  if (std::system("command -v exiftool >/dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool is not installed";
  for (const Case& c : {Case{"2263:01:01 00:00:00", nullptr}, Case{"2261:06:01 10:00:00", "2261-06-01 10:00:00"}}) {
    SCOPED_TRACE(c.exif);
    const auto file = dir.path() / "redated.CR2";
    std::filesystem::copy_file(raw_test::kCR2, file, std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(std::system(("exiftool -q -overwrite_original '-AllDates=" + std::string(c.exif) + "' '" +
                           file.string() + "'").c_str()), 0);
    const RawMetadata m = raw.metadata(file);
    if (c.kept) {
      ASSERT_TRUE(m.captureDate);
      EXPECT_EQ(formatDate(*m.captureDate, "yyyy-MM-dd HH:mm:ss"), c.kept);
    } else {
      EXPECT_FALSE(m.captureDate) << formatISO8601(*m.captureDate);
    }
  }
}

TEST(LibRawDecoder, DngBaselineExposure) {
  TempDir dir;
  const LibRawDecoder raw;
  struct Case {
    std::optional<double> tag;
    float expected;
  };
  const Case cases[] = {{std::nullopt, 0}, {0.75, 0.75}, {-1.5, -1.5}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag.value_or(-99));
    DngOptions o;
    if (c.tag) o.rawIfdExtra.push_back(TiffEntry::srationals(50730, {*c.tag}));
    const RawMosaic m = raw.mosaic(writeFixture(dir, "baseline.dng", makeDng(o)));
    EXPECT_NEAR(m.baselineExposure, c.expected, 1e-6);
  }
}

TEST(LibRawDecoder, DataBeyondTheDeclaredLevelAreNotClipped) {
  // A 16-bit file declaring 14 bits, as scanners write: the left half at
  // 20000, the right half at 40000, both above the declared 16383.
  TempDir dir;
  DngOptions o;
  o.width = o.height = 64;
  o.whiteLevel = 16383;
  o.asShotNeutral = {1, 1, 1};
  o.colorMatrix1 = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (std::uint32_t y = 0; y < o.height; ++y)
    for (std::uint32_t x = 0; x < o.width; ++x) o.pixels.push_back(x < o.width / 2 ? 20000 : 40000);
  const auto file = writeFixture(dir, "scan.dng", makeDng(o));
  const LibRawDecoder raw;
  EXPECT_EQ(raw.mosaic(file).whiteLevel, 65535);
  const DecodedImage img = raw.decode(file);
  auto green = [&](std::int64_t x) { return img.rgb16[(img.width * (img.height / 2) + x) * 3 + 1]; };
  const int left = green(img.width / 4), right = green(img.width * 3 / 4);
  EXPECT_LT(left, 65535);
  EXPECT_GT(right, left + left / 2);  // twice the light reads brighter, not the same clipped value
}

TEST(LibRawDecoder, XTransMosaic) {
  TempDir dir;
  DngOptions o;
  o.width = o.height = 36;
  o.cfaRepeat = {6, 6};
  o.cfa = {1, 1, 0, 1, 1, 2, 1, 1, 2, 1, 1, 0, 2, 0, 1, 0, 2, 1,
           1, 1, 2, 1, 1, 0, 1, 1, 0, 1, 1, 2, 0, 2, 1, 2, 0, 1};
  o.blackLevel = {256};
  const RawMosaic m = LibRawDecoder().mosaic(writeFixture(dir, "xtrans.dng", makeDng(o)));
  ASSERT_TRUE(m.isUsable());
  EXPECT_FALSE(m.isBayer);
  EXPECT_EQ(m.pattern, RawMosaic::Pattern::xtrans);
  EXPECT_EQ(m.cfa6, o.cfa);
  EXPECT_EQ(m.blackLevel6, std::vector<float>(36, 256));
  EXPECT_EQ(m.meanBlackLevel(), 256);
  EXPECT_TRUE(m.cfa.empty());
  EXPECT_TRUE(m.libRawCFA.empty());
  EXPECT_TRUE(m.blackLevel.empty());
  EXPECT_EQ(m.pixels.size(), 36u * 36u);
}

TEST(LibRawDecoder, PreviewsOfFixtures) {
  TempDir dir;
  const LibRawDecoder raw;
  DngOptions none;
  const auto bare = writeFixture(dir, "bare.dng", makeDng(none));
  EXPECT_EQ(thrown<RawError>([&] { (void)raw.embeddedPreview(bare); }).kase, Case::noPreview);
  EXPECT_EQ(thrown<RawError>([&] { (void)raw.embeddedPreview(bare, 1000); }).kase, Case::noPreview);

  DngOptions two;
  two.previews = {{48, 32}, {96, 64}};
  two.orientation = 6;
  const EmbeddedPreview p = raw.embeddedPreview(writeFixture(dir, "two.dng", makeDng(two)));
  EXPECT_EQ(p.format, EmbeddedPreview::Format::jpeg);
  EXPECT_EQ(p.width, 96);
  EXPECT_EQ(p.height, 64);
  EXPECT_EQ(p.orientation, 6);
}

// Our own reader of the embedded JPEG gives LibRaw's bytes and facts, or
// leaves the file to LibRaw; either way the decoder's answer is LibRaw's.
TEST(LibRawDecoder, OwnPreviewReaderGivesLibRawsThumbnail) {
  TempDir dir;
  const LibRawDecoder raw;
  struct Fixture {
    std::string name;
    DngOptions options;
    bool ownReaderAnswers;
  };
  const auto dng = [](std::vector<DngPreview> previews, std::uint16_t orientation = 1) {
    DngOptions o;
    o.previews = std::move(previews);
    o.orientation = orientation;
    return o;
  };
  std::vector<Fixture> fixtures = {
      {"one.dng", dng({{48, 32}}), true},
      {"two.dng", dng({{48, 32}, {96, 64}}, 6), true},
      {"reversed.dng", dng({{96, 64}, {48, 32}}, 8), true},
      {"turned.dng", dng({{64, 48}}, 3), true},
      {"tie.dng", dng({{48, 32}, {32, 48}}), false},
      {"bare.dng", dng({}), false},
      {"not-jpeg.dng", dng({{48, 32, std::vector<std::uint8_t>(600, 0)}}), false},
      {"start-only.dng", dng({{48, 32, {0xFF, 0xD8}}}), false},
      {"wrong-size.dng", dng({{40, 30, makeJpeg(48, 32)}}), false},
  };
  std::vector<std::pair<std::filesystem::path, bool>> files = {{kCR2, true}, {kGPR, false}};
  for (const Fixture& f : fixtures) {
    files.emplace_back(writeFixture(dir, f.name, makeDng(f.options)), f.ownReaderAnswers);
  }
  // A preview cut short by the end of the file.
  std::string cut = makeDng(dng({{48, 32}}));
  const auto jpegAt = cut.find("\xFF\xD8\xFF");
  ASSERT_NE(jpegAt, std::string::npos);
  files.emplace_back(writeFixture(dir, "cut.dng", cut.substr(0, jpegAt + 40)), false);

  for (const auto& [file, answers] : files) {
    SCOPED_TRACE(file.filename().string());
    const std::optional<EmbeddedPreview> ours = EmbeddedJpegReader::read(file);
    EXPECT_EQ(ours.has_value(), answers);
    try {
      const EmbeddedPreview theirs = raw.libRawThumbnail(file);
      if (ours) {
        EXPECT_EQ(*ours, theirs);
      }
      EXPECT_EQ(raw.embeddedPreview(file), theirs);
      EXPECT_EQ(raw.embeddedPreview(file, 1024), theirs);
    } catch (const RawError& e) {
      EXPECT_FALSE(ours) << "LibRaw failed: " << e.message;
      EXPECT_EQ(thrown<RawError>([&] { (void)raw.embeddedPreview(file); }), e);
    }
  }
}

// A film scanner's NEF holds the scan as an RGB image, with no raw data,
// and JPEGs of it beside: the preview is the largest JPEG that is whole and
// measures as its directory says. A camera's NEF (raw data in a CFA
// directory) and other makers' files stay LibRaw's.
TEST(EmbeddedJpegReader, AFilmScannersNefGivesItsJpegOfTheScan) {
  const auto jpegIfd = [](int width, int height, std::vector<std::uint8_t> bytes = {}) {
    TiffIfd ifd;
    ifd.add(TiffEntry::longs(256, {static_cast<std::uint32_t>(width)}))
        .add(TiffEntry::longs(257, {static_cast<std::uint32_t>(height)}))
        .add(TiffEntry::shorts(258, {8, 8, 8}))
        .add(TiffEntry::shorts(259, {6}))
        .add(TiffEntry::shorts(277, {3}));
    ifd.strip = bytes.empty() ? makeJpeg(width, height) : std::move(bytes);
    ifd.stripIsJpegInterchange = true;
    return ifd;
  };
  struct Scan {
    std::string make = "Nikon";
    std::uint16_t photometric = 2;  // of the scan; 32803: a camera's CFA data
    std::vector<std::uint8_t> previewBytes;  // empty: a JPEG of its size
    int previewWidth = 87;
  };
  const auto scanFile = [&](const Scan& o) {
    TiffIfd scan;
    scan.add(TiffEntry::text(271, o.make))
        .add(TiffEntry::text(272, "Film Scanner 5000"))
        .add(TiffEntry::longs(256, {120}))
        .add(TiffEntry::longs(257, {80}))
        .add(TiffEntry::shorts(258, {8, 8, 8}))
        .add(TiffEntry::shorts(259, {1}))
        .add(TiffEntry::shorts(262, {o.photometric}))
        .add(TiffEntry::shorts(274, {6}))
        .add(TiffEntry::shorts(277, {3}));
    scan.strip.assign(120 * 80 * 3, 200);
    scan.subIfds.push_back(jpegIfd(o.previewWidth, 59, o.previewBytes));
    return writeTiff({scan, jpegIfd(16, 11)});
  };
  struct Case {
    const char* what;
    Scan scan;
    std::optional<std::pair<int, int>> preview;  // width, height
  };
  const Case cases[] = {
      {"the JPEG of the scan", {}, std::pair{87, 59}},
      {"the make in capitals", {.make = "NIKON"}, std::pair{87, 59}},
      {"the scan's JPEG not a JPEG: the thumbnail", {.previewBytes = std::vector<std::uint8_t>(900, 7)}, std::pair{16, 11}},
      {"the scan's JPEG of another size than said: the thumbnail", {.previewBytes = makeJpeg(60, 40)}, std::pair{16, 11}},
      {"a camera's raw data", {.photometric = 32803}, std::nullopt},
      {"another maker", {.make = "Scanner Co"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = scanFile(c.scan);
    const MemoryByteSource src(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    const auto at = EmbeddedJpegReader::locate(src);
    ASSERT_EQ(at.has_value(), c.preview.has_value());
    if (!at) continue;
    EXPECT_EQ(std::pair(static_cast<int>(at->width), static_cast<int>(at->height)), *c.preview);
    EXPECT_EQ(at->orientation, 6);
    ASSERT_LE(at->offset + at->length, bytes.size());
    const std::vector<std::uint8_t> jpeg(bytes.begin() + static_cast<std::ptrdiff_t>(at->offset),
                                         bytes.begin() + static_cast<std::ptrdiff_t>(at->offset + at->length));
    EXPECT_EQ(jpeg, c.preview->first == 16 ? makeJpeg(16, 11) : makeJpeg(87, 59));
  }

  // The decoder's preview of such a file is that JPEG.
  TempDir dir;
  const EmbeddedPreview p = LibRawDecoder().embeddedPreview(writeFixture(dir, "scan.nef", scanFile({})));
  EXPECT_EQ(p.format, EmbeddedPreview::Format::jpeg);
  EXPECT_EQ(p.width, 87);
  EXPECT_EQ(p.height, 59);
  EXPECT_EQ(p.data, makeJpeg(87, 59));
}

TEST(LibRawDecoder, InconsistentThumbnailsAreNoPreview) {
  // A JPEG thumbnail of one byte: LibRaw would write its two-byte start
  // marker past the buffer and hand back one byte as a JPEG.
  TempDir dir;
  const LibRawDecoder raw;
  for (std::vector<std::uint8_t> bytes : {std::vector<std::uint8_t>{0xFF}, std::vector<std::uint8_t>{0xFF, 0xD8}}) {
    DngOptions o;
    o.previews = {{48, 32, bytes}};
    const auto file = writeFixture(dir, "tiny.dng", makeDng(o));
    EXPECT_EQ(thrown<RawError>([&] { (void)raw.embeddedPreview(file); }).kase, Case::noPreview);
    EXPECT_EQ(thrown<RawError>([&] { (void)raw.embeddedPreview(file, 100); }).kase, Case::noPreview);
    EXPECT_NO_THROW((void)raw.metadata(file));
  }
}

TEST(LibRawDecoder, SelectsThumbnailByLongEdgeAndAspect) {
  using E = LibRawDecoder::ThumbnailEntry;
  const std::vector<E> list = {{4, 160, 120, 100},   {4, 1620, 1080, 100}, {4, 6000, 4000, 100},
                               {4, 3000, 3000, 100},  // square: wrong aspect
                               {1, 2000, 1333, 100},  // not a JPEG
                               {4, 2500, 1666, 0}};   // empty
  struct Case {
    std::int64_t minLongEdge;
    std::optional<std::size_t> index;
  };
  // 160×120 is 4:3, 1.333 against the photo's 1.5: more than 3 % off.
  const Case cases[] = {{1000, 1}, {7000, 2}, {0, 1}, {1620, 1}, {1621, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minLongEdge);
    EXPECT_EQ(LibRawDecoder::selectThumbnail(list, 6000, 4000, c.minLongEdge), c.index);
  }
  // Without a known photo size every aspect is eligible.
  EXPECT_EQ(LibRawDecoder::selectThumbnail(list, 0, 0, 0), 0u);
  EXPECT_EQ(LibRawDecoder::selectThumbnail(list, 4000, 6000, 3000), 2u) << "portrait photo";
  const std::vector<E> ties = {{4, 1620, 1080, 9}, {4, 1620, 1080, 9}};
  EXPECT_EQ(LibRawDecoder::selectThumbnail(ties, 6000, 4000, 0), 0u);
  std::vector<E> many(8, E{1, 100, 100, 1});
  many.push_back({4, 150, 100, 1});
  EXPECT_EQ(LibRawDecoder::selectThumbnail(many, 6000, 4000, 0), std::nullopt)
      << "only the first eight entries count";
  EXPECT_EQ(LibRawDecoder::selectThumbnail({}, 6000, 4000, 0), std::nullopt);
}

// Every operation on every bad file fails with its case and LibRaw's own
// code and text, and releases its handle (checked under LeakSanitizer).
TEST(LibRawDecoder, BadFilesFailWithTheirCase) {
  TempDir dir;
  const auto jpeg = makeJpeg(64, 48);
  DngOptions good;
  const std::string dng = makeDng(good);
  DngOptions hugeOptions;
  std::string huge = makeDng(hugeOptions);
  // Declare 60000 × 60000 pixels in the width and height entries (LONG
  // values stored inline) while the strip stays 32 × 32.
  for (std::size_t i = 8; i + 12 <= huge.size(); ++i) {
    if ((huge[i] == 0x00 || huge[i] == 0x01) && huge[i + 1] == 0x01 && huge[i + 2] == 4 &&
        huge[i + 3] == 0 && huge[i + 4] == 1 && huge[i + 8] == 32) {
      huge[i + 8] = '\x60';
      huge[i + 9] = '\xEA';
    }
  }
  struct Bad {
    std::string name, bytes;
    Case kase;
    std::int32_t code;
  };
  const Bad bad[] = {
      {"zero.cr2", "", Case::openFailed, -100009},
      {"photo.NEF", std::string(jpeg.begin(), jpeg.end()), Case::openFailed, -2},
      {"image.tif", makeRgbTiff(32, 32), Case::openFailed, -2},
      {"half.dng", dng.substr(0, 200), Case::openFailed, -2},
      {"gopro.gpr", readTestFile(kGPR), Case::openFailed, -2},
  };
  const LibRawDecoder raw;
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    const auto file = writeFixture(dir, b.name, b.bytes);
    const RawError errors[] = {thrown<RawError>([&] { (void)raw.metadata(file); }),
                               thrown<RawError>([&] { (void)raw.embeddedPreview(file); }),
                               thrown<RawError>([&] { (void)raw.embeddedPreview(file, 500); }),
                               thrown<RawError>([&] { (void)raw.mosaic(file); }),
                               thrown<RawError>([&] { (void)raw.decode(file); })};
    for (const RawError& e : errors) {
      EXPECT_EQ(e.kase, b.kase);
      EXPECT_EQ(e.code, b.code);
      EXPECT_EQ(e.message, std::string(libraw_strerror(b.code)));
      EXPECT_EQ(e.path, file);
      EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos);
    }
  }
  // A folder cannot be mapped and fails with the code LibRaw's own opening
  // gives; a file that is gone says so, whatever is asked of it.
  const auto folder = dir.path() / "folder.cr2";
  std::filesystem::create_directory(folder);
  const RawError notFile = thrown<RawError>([&] { (void)raw.embeddedPreview(folder); });
  EXPECT_EQ(notFile.kase, Case::openFailed);
  EXPECT_EQ(notFile.code, openDirectly(folder).code);
  for (const auto& file : {dir.path() / "missing.cr2", dir.path() / "gone" / "IMG_0019.CR2"}) {
    SCOPED_TRACE(file);
    for (const RawError& e : {thrown<RawError>([&] { (void)raw.embeddedPreview(file); }),
                              thrown<RawError>([&] { (void)raw.decode(file); }),
                              thrown<RawError>([&] { (void)raw.mosaic(file); })}) {
      EXPECT_EQ(e.kase, Case::missing);
      EXPECT_STREQ(e.what(), "The original file is missing");
    }
  }

  // A declared size far beyond the data: an error, never a crash or an
  // empty image.
  const auto hugeFile = writeFixture(dir, "huge.dng", huge);
  for (auto op : {+[](const LibRawDecoder& d, const std::filesystem::path& f) { (void)d.decode(f); },
                  +[](const LibRawDecoder& d, const std::filesystem::path& f) { (void)d.mosaic(f); }}) {
    const RawError e = thrown<RawError>([&] { op(raw, hugeFile); });
    EXPECT_NE(e.kase, Case::noPreview);
    EXPECT_NE(e.code, 0);
  }
}

TEST(LibRawDecoder, OnlyUnpackingTakesTheLock) {
  TempDir dir;
  DngOptions o;
  o.previews = {{48, 32}};
  const auto file = writeFixture(dir, "lock.dng", makeDng(o));
  const LibRawDecoder raw;
  std::unique_lock held(LibRawLock::shared());
  auto meta = std::async(std::launch::async, [&] { return raw.metadata(file); });
  auto preview = std::async(std::launch::async, [&] { return raw.embeddedPreview(file, 100); });
  ASSERT_EQ(meta.wait_for(10s), std::future_status::ready) << "metadata waited for the lock";
  ASSERT_EQ(preview.wait_for(10s), std::future_status::ready) << "preview waited for the lock";
  EXPECT_EQ(meta.get().width, 32);
  EXPECT_EQ(preview.get().width, 48);

  auto mosaic = std::async(std::launch::async, [&] { return raw.mosaic(file); });
  auto decode = std::async(std::launch::async, [&] { return raw.decode(file); });
  EXPECT_EQ(mosaic.wait_for(100ms), std::future_status::timeout);
  EXPECT_EQ(decode.wait_for(0ms), std::future_status::timeout);
  held.unlock();
  EXPECT_TRUE(mosaic.get().isUsable());
  EXPECT_EQ(decode.get().rgb16.size(), 32u * 32u * 3u);
}

TEST(LibRawDecoder, TimesEveryOperationUnderItsFileTag) {
  TempDir dir;
  DngOptions o;
  const auto nef = writeFixture(dir, "frame.NEF", makeDng(o));
  const auto broken = writeFixture(dir, "broken.abcdef", "");
  const LibRawDecoder raw;
  (void)PerfRecorder::shared().snapshot(true);
  (void)raw.metadata(nef);
  (void)raw.mosaic(nef);
  (void)raw.decode(nef);
  EXPECT_THROW((void)raw.embeddedPreview(nef), RawError);
  EXPECT_THROW((void)raw.metadata(broken), RawError);
  std::vector<std::pair<std::string, std::string>> spans;
  for (const MetricSummary& m : PerfRecorder::shared().snapshot(true).metrics) {
    if (m.name.starts_with("raw.")) spans.emplace_back(m.name, m.tag.value_or(""));
  }
  EXPECT_THAT(spans, testing::UnorderedElementsAre(
                         std::pair<std::string, std::string>{"raw.metadata", "nef"},
                         std::pair<std::string, std::string>{"raw.metadata", "other"},
                         std::pair<std::string, std::string>{"raw.decode", "nef"},
                         std::pair<std::string, std::string>{"raw.decode", "nef-full"},
                         std::pair<std::string, std::string>{"raw.embedded-jpeg", "nef"}));
}

}  // namespace
}  // namespace zelto
