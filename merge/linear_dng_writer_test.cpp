/*
 * Drives the DNG writer with synthetic gradients in temporary folders, then reads the published
 * file back as raw bytes, as parsed tag directories, through command line tools and through the
 * program's own decoder. A recording file system passes calls on to the real one, so tests can
 * compare the order of sync, link, rename and unlink steps or make chosen ones fail. Other tests
 * take the preview path alone: block accumulation, brightening, the sRGB code table and the grey
 * fallback. Several tests end by listing the folder, which shows that no temporary file stays
 * behind.
 */
#include "merge/linear_dng_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "merge/merge_tool_support.h"
#include "merge/merge_types.h"
#include "platform/imageio/jpeg_codec.h"
#include "raw/libraw_decoder.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using testing::quoted;
using testing::readIfd;
using testing::run;

// Records the writer's system calls; optionally fails some of them.
class RecordingFileSystem : public DngFileSystem {
 public:
  // Holds the publishing steps in call order. Opens and pixel writes are not recorded, so an
  // expected list stays the same whatever the image size.
  std::vector<std::string> calls;
  // In each of the three errno fields, 0 lets the real call through.
  int failPwriteErrno = 0;   // pixel writes fail with this errno
  int failLinkErrno = 0;     // link fails with this errno
  int failRenameErrno = 0;   // renameNoReplace fails with this errno
  // Descriptor of the file opened last, or -1 before the first open; fsync compares against it to
  // label its entry.
  int fileFd = -1;

  int openExclusive(const std::string& path) override {
    fileFd = DngFileSystem::openExclusive(path);
    return fileFd;
  }
  // With an errno set, every write fails before it reaches the disk, in the way the system call
  // does: -1 with errno filled in.
  ssize_t pwrite(int fd, const void* data, std::size_t size, off_t offset) override {
    if (failPwriteErrno) {
      errno = failPwriteErrno;
      return -1;
    }
    return DngFileSystem::pwrite(fd, data, size, offset);
  }
  int fsync(int fd) override {
    // A sync of some other descriptor is recorded as "fsync(?)", which breaks the exact comparison
    // of the call list.
    calls.push_back(fd == fileFd ? "fsync(file)" : "fsync(?)");
    return DngFileSystem::fsync(fd);
  }
  int link(const std::string& from, const std::string& to) override {
    // Recorded before the failure check, so refused attempts are counted too.
    calls.push_back("link");
    if (failLinkErrno) {
      errno = failLinkErrno;
      return -1;
    }
    return DngFileSystem::link(from, to);
  }
  int renameNoReplace(const std::string& from, const std::string& to) override {
    calls.push_back("rename");
    if (failRenameErrno) {
      errno = failRenameErrno;
      return -1;
    }
    return DngFileSystem::renameNoReplace(from, to);
  }
  int unlink(const std::string& path) override {
    // The label depends on the path: removing anything that is not a ".tmp-" file shows up as
    // "unlink(?)" in the list.
    calls.push_back(path.find(".tmp-") != std::string::npos ? "unlink(temporary)" : "unlink(?)");
    return DngFileSystem::unlink(path);
  }
  int syncFolder(const std::string& folder) override {
    calls.push_back("fsync(folder)");
    return DngFileSystem::syncFolder(folder);
  }
};

// The values are easy to recognise in the output of other programs: 0.004 s prints as 1/250, and
// the aperture as f/8.0.
DNGShootingInfo sampleInfo() {
  DNGShootingInfo info;
  info.make = "Zelto";
  info.model = "Bracket One";
  info.captureDate = TimePoint{} + std::chrono::seconds(1'700'000'000);
  info.shutter = 0.004;
  info.iso = 400;
  info.aperture = 8;
  info.focalLength = 35;
  info.orientation = 1;
  return info;
}

// Builds interleaved three-channel samples row by row. The result depends on the arguments alone,
// so a test can call it again to get the expected pixels.
std::vector<std::uint16_t> gradient(std::int64_t w, std::int64_t h) {
  std::vector<std::uint16_t> px(static_cast<std::size_t>(w * h * 3));
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      for (std::int64_t c = 0; c < 3; ++c) {
        // Columns, rows and channels have different weights, so mixed-up axes change the data: x
        // 1, y 2, c 1 gives 997 + 262 + 7001 = 8260. The modulus keeps the sum within 16 bits.
        px[static_cast<std::size_t>((y * w + x) * 3 + c)] = static_cast<std::uint16_t>((x * 997 + y * 131 + c * 7001) % 60000);
      }
    }
  }
  return px;
}

std::vector<fs::path> listing(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
  // directory_iterator returns entries in no specified order; sorting makes the list comparable.
  std::sort(out.begin(), out.end());
  return out;
}

// Writes a w × h gradient in two blocks, bottom first, and publishes it.
std::string writeGradient(const fs::path& dest, std::int64_t w, std::int64_t h, DNGShootingInfo info, double ev,
                          std::shared_ptr<DngFileSystem> system = DngFileSystem::standard(), PreviewEncoder enc = {}) {
  LinearDNGWriter writer(dest.string(), w, h, std::move(info), ev, std::move(system), std::move(enc));
  auto px = gradient(w, h);
  // Rounds down, so for an odd height the lower block takes the extra row: 9 rows split into 4 and
  // 5.
  std::int64_t half = h / 2;
  // Starting with the lower block shows that rows land by their y argument and not by call order.
  // For 40 × 30 the pointer skips 15 × 40 × 3 = 1800 samples.
  writer.writeRows(0, half, w, h - half, px.data() + half * w * 3);
  writer.writeRows(0, 0, w, half, px.data());
  // The returned path can differ from dest when that name is already taken.
  return writer.finish();
}

TEST(PreviewAccumulator, SizesAndDroppedEdges) {
  // The factor is the longer side over the limit, rounded up: 6000 / 1024 gives 6. The output
  // sides round down, so 4000 / 6 gives 666.
  PreviewAccumulator big(6000, 4000, 1024);
  EXPECT_EQ(big.factor, 6);
  EXPECT_EQ(big.outW, 1000);
  EXPECT_EQ(big.outH, 666);
  // An image below the limit keeps factor 1; it is not enlarged.
  PreviewAccumulator one(1, 1, 1024);
  EXPECT_EQ(one.factor, 1);
  PreviewAccumulator small(5, 2, 2);  // factor 3: out 1 × 1 (at least 1)
  std::vector<std::uint16_t> px(5 * 2 * 3, 10);
  small.add(0, 0, 5, 2, px.data());
  EXPECT_EQ(small.outW, 1);
  // The one cell receives three columns of the two existing rows, 6 pixels instead of a full 9.
  EXPECT_EQ(small.count[0], 6);  // columns 3, 4 lie beyond outW × factor

  // Blocks that start and end inside a cell give each cell the mean of its pixels.
  PreviewAccumulator mid(20, 9, 5);  // factor 4: out 5 × 2, column 20 and rows 8 on dropped
  std::vector<std::uint16_t> all(20 * 9 * 3);
  // 7919 is odd and there are only 540 samples, so no two of them are equal and a misplaced sample
  // changes a sum.
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint16_t>((i * 7919) % 65536);
  struct Block {
    std::int64_t x0, y0, w, rows;
  } blocks[] = {{0, 0, 7, 5}, {7, 0, 13, 5}, {0, 5, 20, 4}};
  // The three blocks tile the 20 × 9 image, with seams at column 7 and row 5. Neither is a
  // multiple of 4, so cells are filled from more than one block.
  for (const Block& b : blocks) {
    std::vector<std::uint16_t> part;
    for (std::int64_t y = b.y0; y < b.y0 + b.rows; ++y) {
      // Copies only the block's own columns, because add gets tightly packed rows of w × 3
      // samples.
      part.insert(part.end(), all.begin() + (y * 20 + b.x0) * 3, all.begin() + (y * 20 + b.x0 + b.w) * 3);
    }
    mid.add(b.x0, b.y0, b.w, b.rows, part.data());
  }
  for (std::int64_t py = 0; py < 2; ++py) {
    for (std::int64_t px = 0; px < 5; ++px) {
      double expected = 0;
      for (std::int64_t y = py * 4; y < py * 4 + 4; ++y) {
        for (std::int64_t x = px * 4; x < px * 4 + 4; ++x) expected += all[static_cast<std::size_t>((y * 20 + x) * 3 + 1)];
      }
      const auto cell = static_cast<std::size_t>(py * 5 + px);
      EXPECT_EQ(mid.count[cell], 16) << px << ", " << py;
      // Sums are whole numbers of at most 16 × 65535 = 1048560, which a double holds exactly, so
      // plain equality works. Only the middle channel is compared.
      EXPECT_EQ(mid.sum[cell * 3 + 1], expected) << px << ", " << py;
    }
  }
}

TEST(LinearDNGWriter, RefusesSizesAClassicTiffCannotHold) {
  TempDir dir;
  struct Case {
    std::int64_t w, h;
    bool refused;
  } cases[] = {{0, 10, true}, {10, 0, true}, {26000, 25000, true}, {33407, 19457, false}};
  // The last two cases lie on either side of the limit: 26000 × 25000 is 650,000,000 pixels and is
  // refused, 33407 × 19457 is 649,999,999 and is accepted. At 6 bytes a pixel that is about 3.9
  // GB, which still fits 32-bit offsets.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    if (c.refused) {
      try {
        LinearDNGWriter w((dir.path() / "big.dng").string(), c.w, c.h, {}, 0);
        FAIL();
      } catch (const MergeError& e) {
        EXPECT_EQ(e, MergeError::outputTooLarge(c.w, c.h));
      }
    } else {
      LinearDNGWriter w((dir.path() / "big.dng").string(), c.w, c.h, {}, 0);
      w.discard();
    }
  }
  // Holds for the refused sizes as well: a constructor that throws must not leave a temporary
  // file.
  EXPECT_TRUE(listing(dir.path()).empty());
}

// Each case writes its own 40 × 30 file; the layout checks in the loop are shared, and the case's
// check then looks at the tag values.
TEST(LinearDNGWriter, WritesTheFieldsAsStated) {
  TempDir dir;
  struct Case {
    const char* name;
    DNGShootingInfo info;
    double ev;
    std::function<void(const std::map<std::uint16_t, testing::TiffField>& ifd0,
                       const std::map<std::uint16_t, testing::TiffField>& exif)>
        check;
  } cases[] = {
      {"shooting facts", sampleInfo(), 1.5,
       [](const auto& ifd0, const auto& exif) {
         EXPECT_EQ(ifd0.size(), 26u);
         EXPECT_EQ(exif.size(), 6u);
         EXPECT_EQ(exif.at(33434).u(0), 4000u);  // 0.004 s
         EXPECT_EQ(exif.at(33434).u(1), 1000000u);
         EXPECT_EQ(exif.at(34855).u(), 400u);
         // Signed rationals in millionths, so 1.5 EV is stored as 1500000.
         EXPECT_EQ(ifd0.at(50730).s(0), 1500000);  // BaselineExposure 1.5
         EXPECT_EQ(ifd0.at(50706).data, (std::vector<std::uint8_t>{1, 4, 0, 0}));
         EXPECT_EQ(ifd0.at(50721).s(0), 3240454);
         // Index 4 because s() counts numerators and denominators alike.
         EXPECT_EQ(ifd0.at(50721).s(4), -498531);  // third numerator
         EXPECT_EQ(ifd0.at(50708).text(), "Zelto Bracket One");
         EXPECT_EQ(ifd0.at(305).text(), "Zelto DuzadAvo");
         EXPECT_EQ(ifd0.at(306).text(), exif.at(36867).text());
         // Four characters without a terminating zero, unlike the text fields.
         EXPECT_EQ(exif.at(36864).data, (std::vector<std::uint8_t>{'0', '2', '3', '0'}));
       }},
      {"defaults", [] { DNGShootingInfo i; i.orientation = 0; return i; }(), 0,
       [](const auto& ifd0, const auto& exif) {
         EXPECT_EQ(ifd0.at(271).text(), "Zelto");
         // The count includes the terminating zero: five letters and one more byte.
         EXPECT_EQ(ifd0.at(271).count, 6u);
         EXPECT_EQ(ifd0.at(272).text(), "Merged");
         EXPECT_EQ(ifd0.at(50708).text(), "Zelto Merged");
         // Orientation 0 is outside the valid range 1 to 8 and is raised to 1.
         EXPECT_EQ(ifd0.at(274).u(), 1u);
         // An unknown date keeps its colons and blanks out the digits, so the field still has its
         // 19 characters.
         EXPECT_EQ(ifd0.at(306).text(), "    :  :     :  :  ");
         EXPECT_EQ(exif.size(), 1u);  // ExifVersion only
       }},
      {"clamps", [] { DNGShootingInfo i; i.make = "Abc"; i.orientation = 9; i.iso = 102400; return i; }(), -1,
       [](const auto& ifd0, const auto& exif) {
         EXPECT_EQ(ifd0.at(274).u(), 8u);
         // The ISO field has 16 bits, so 102400 is held at 65535 and does not wrap around.
         EXPECT_EQ(exif.at(34855).u(), 65535u);
         EXPECT_EQ(ifd0.at(271).text(), "Abc");  // 4 bytes: inside the entry
         EXPECT_EQ(ifd0.at(50730).s(0), -1000000);
       }},
      {"fractional ISO", [] { DNGShootingInfo i; i.iso = 0.5; return i; }(), 0,
       [](const auto&, const auto& exif) { EXPECT_EQ(exif.at(34855).u(), 0u); }},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new name for each case, since a taken one would be published under another name and fail
    // the assertion below.
    fs::path dest = dir.path() / ("f" + std::to_string(k++) + ".dng");
    ASSERT_EQ(writeGradient(dest, 40, 30, c.info, c.ev), dest.string());
    std::string file = readTestFile(dest);
    // The first directory follows directly after the 8-byte TIFF header; the Exif and preview
    // directories are reached through the offsets in tags 34665 and 330.
    auto ifd0 = readIfd(file, 8);
    auto exif = readIfd(file, ifd0.at(34665).u());
    auto preview = readIfd(file, ifd0.at(330).u());
    EXPECT_EQ(preview.size(), 11u);
    std::uint32_t pixelOffset = ifd0.at(273).u();
    EXPECT_EQ(pixelOffset % 16, 0u);
    EXPECT_EQ(preview.at(273).u() % 4, 0u);
    // The preview starts right where the pixels end, 40 × 30 × 6 = 7200 bytes on, and the next
    // check shows that it also ends the file.
    EXPECT_EQ(preview.at(273).u(), pixelOffset + 40 * 30 * 6);
    EXPECT_EQ(file.size(), preview.at(273).u() + preview.at(279).u());
    auto px = gradient(40, 30);
    // Compares against the samples as they lie in memory, so the file's byte order has to be that
    // of the machine.
    EXPECT_EQ(file.compare(pixelOffset, px.size() * 2, reinterpret_cast<const char*>(px.data()), px.size() * 2), 0);
    c.check(ifd0, exif);
  }
}

TEST(LinearDNGWriter, OtherProgramsReadTheFile) {
  TempDir dir;
  fs::path dest = dir.path() / "merged.dng";
  const std::int64_t w = 48, h = 36;
  writeGradient(dest, w, h, sampleInfo(), 1.5);

  // tiffdump lists one directory per offset; count its entry lines.
  auto entries = [&](std::uint32_t offset) {
    std::string dump = run("tiffdump -o " + std::to_string(offset) + " " + quoted(dest));
    std::size_t from = dump.find("Directory");
    from = dump.find('\n', from) + 1;
    int n = 0;
    // Counts lines up to the first empty one; e > from is false there and ends the loop.
    for (std::size_t e; (e = dump.find('\n', from)) != std::string::npos && e > from; from = e + 1) ++n;
    return n;
  };
  std::string file = readTestFile(dest);
  auto ifd0 = readIfd(file, 8);
  EXPECT_EQ(entries(8), 26);
  EXPECT_EQ(entries(ifd0.at(34665).u()), 6);
  EXPECT_EQ(entries(ifd0.at(330).u()), 11);
  EXPECT_NE(run("tiffdump " + quoted(dest)).find("StripOffsets (273) LONG (4) 1<" + std::to_string(ifd0.at(273).u()) + ">"),
            std::string::npos);

  std::string validate = run("exiftool -validate -warning -a " + quoted(dest));
  EXPECT_NE(validate.find("Validate                        : OK"), std::string::npos) << validate;

  std::string identify = run("raw-identify -v " + quoted(dest));
  EXPECT_NE(identify.find("DNG Version: 1.4.0.0"), std::string::npos) << identify;
  EXPECT_NE(identify.find("ISO speed: 400"), std::string::npos) << identify;
  EXPECT_NE(identify.find("Shutter: 1/250"), std::string::npos) << identify;
  EXPECT_NE(identify.find("Aperture: f/8.0"), std::string::npos) << identify;
  // An image this small is not reduced, so the preview has the full size.
  EXPECT_NE(identify.find("Thumb size:    48 x 36"), std::string::npos) << identify;

  std::uint32_t dw = 0, dh = 0;
  auto decoded = testing::linearDecode(dest, dw, dh);
  ASSERT_EQ(dw, w);
  ASSERT_EQ(dh, h);
  // Exact equality: the decoded samples must come back without any scaling, curve or rounding.
  EXPECT_EQ(decoded, gradient(w, h));

  LibRawDecoder decoder;
  RawMetadata meta = decoder.metadata(dest);
  EXPECT_EQ(meta.make, "Zelto");
  EXPECT_EQ(meta.iso, 400);
  EXPECT_NEAR(meta.shutter, 0.004, 1e-6);
  EXPECT_EQ(meta.width, w);
  EXPECT_EQ(decoder.embeddedPreview(dest).width, w);
  EXPECT_EQ(decoder.decode(dest).width, w);
}

TEST(LinearDNGWriter, PreviewIsBrightenedByTheBaselineExposure) {
  TempDir dir;
  LinearDNGWriter writer((dir.path() / "p.dng").string(), 8, 8, {}, 1.5);
  // Works backwards from the wanted result: 65535 / 2.828 / 2 is about 11585, which the gain of
  // 2^1.5 lifts to half of full scale. A flat area also keeps JPEG loss small.
  std::vector<std::uint16_t> px(8 * 8 * 3, static_cast<std::uint16_t>(std::round(65535 / std::exp2(1.5) / 2)));
  writer.writeRows(0, 0, 8, 8, px.data());
  std::int64_t pw, ph;
  auto jpeg = writer.previewJpeg(pw, ph);
  ImageRef img = decodeJpeg(jpeg);
  ASSERT_TRUE(img);
  // Linear 0.5 after the gain of 2^1.5 is sRGB 188.
  EXPECT_NEAR(img->pixel(4, 4)[0], 188, 2);
}

// The preview's codes come from a table; they must be the curve's own:
// round(255 × (12.92 v, or 1.055 v^(1/2.4) − 0.055 above 0.0031308)).
TEST(LinearDNGWriter, PreviewCodesAreTheSrgbCurves) {
  auto curve = [](double v) {
    v = std::clamp(v, 0.0, 1.0);
    double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    return static_cast<int>(std::clamp(std::round(e * 255), 0.0, 255.0));
  };
  int wrong = 0;
  constexpr int steps = 1 << 22;  // over a thousand points within the narrowest code
  for (int i = 0; i <= steps; ++i) {
    double v = static_cast<double>(i) / steps;
    // Also tries the neighbouring doubles, where a table lookup could fall on the wrong side of a
    // code boundary. At 0 and 1 nextafter returns the end itself, so x stays in range.
    for (double x : {v, std::nextafter(v, 0.0), std::nextafter(v, 1.0)}) {
      // Every mismatch is counted, but only the first five are reported.
      if (srgbPreviewByte(x) != curve(x) && ++wrong <= 5) ADD_FAILURE() << "code of " << x;
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(srgbPreviewByte(-0.5), 0);
  // Checked apart from the reference curve, because clamp lets NaN through and its conversion to
  // int is undefined.
  EXPECT_EQ(srgbPreviewByte(std::nan("")), 0);
  EXPECT_EQ(srgbPreviewByte(7.0), 255);
}

TEST(LinearDNGWriter, PublishesUnderAFreeNameAndSyncsTheFolder) {
  TempDir dir;
  fs::path dest = dir.path() / "HDR.dng";
  writeTestFile(dest, "first");
  writeTestFile(dir.path() / "HDR 2.dng", "second");
  auto system = std::make_shared<RecordingFileSystem>();
  std::string published = writeGradient(dest, 8, 8, {}, 0, system);
  EXPECT_EQ(published, (dir.path() / "HDR 3.dng").string());
  EXPECT_EQ(readTestFile(dest), "first");
  EXPECT_EQ(readTestFile(dir.path() / "HDR 2.dng"), "second");
  // The links try "HDR.dng", "HDR 2.dng" and "HDR 3.dng"; the first two exist and refuse. The file
  // is synced before any link so that no public name points to unsynced data, and the folder last
  // so that the new entry itself is durable.
  EXPECT_EQ(system->calls, (std::vector<std::string>{"fsync(file)", "link", "link", "link", "unlink(temporary)",
                                                     "fsync(folder)"}));
  EXPECT_EQ(listing(dir.path()), (std::vector<fs::path>{"HDR 2.dng", "HDR 3.dng", "HDR.dng"}));
}

TEST(LinearDNGWriter, WithoutHardLinksRenamesExclusivelyOrFails) {
  TempDir dir;
  auto noLinks = std::make_shared<RecordingFileSystem>();
  noLinks->failLinkErrno = EPERM;  // vfat, exfat
  std::string published = writeGradient(dir.path() / "a.dng", 8, 8, {}, 0, noLinks);
  EXPECT_EQ(published, (dir.path() / "a.dng").string());
  // No unlink here: the rename moves the temporary file, so nothing is left to remove.
  EXPECT_EQ(noLinks->calls, (std::vector<std::string>{"fsync(file)", "link", "rename", "fsync(folder)"}));

  auto neither = std::make_shared<RecordingFileSystem>();
  neither->failLinkErrno = EPERM;
  neither->failRenameErrno = EINVAL;  // RENAME_NOREPLACE refused: never a replacing rename
  try {
    writeGradient(dir.path() / "b.dng", 8, 8, {}, 0, neither);
    FAIL();
  } catch (const MergeError& e) {
    EXPECT_EQ(e, MergeError::writeFailed("cannot publish " + (dir.path() / "b.dng").string() + ": errno 22"));
  }
  auto taken = std::make_shared<RecordingFileSystem>();
  // With every name reported as taken, the search has to end; the last name tried carries the
  // number 1000.
  taken->failLinkErrno = EEXIST;
  taken->failRenameErrno = EEXIST;
  try {
    writeGradient(dir.path() / "c.dng", 8, 8, {}, 0, taken);
    FAIL();
  } catch (const MergeError& e) {
    EXPECT_EQ(e, MergeError::writeFailed("cannot publish " + (dir.path() / "c 1000.dng").string() + ": errno 17"));
  }
  // Both failed attempts have removed their temporary files.
  EXPECT_EQ(listing(dir.path()), std::vector<fs::path>{"a.dng"});
}

TEST(LinearDNGWriter, FailuresLeaveNoFile) {
  TempDir dir;
  auto full = std::make_shared<RecordingFileSystem>();
  full->failPwriteErrno = ENOSPC;
  try {
    writeGradient(dir.path() / "full.dng", 8, 8, {}, 0, full);
    FAIL();
  } catch (const MergeError& e) {
    EXPECT_EQ(e, MergeError::writeFailed("write failed (errno 28)"));
  }
  // A regular file stands where a folder is needed, so the folder "sub" cannot be created.
  writeTestFile(dir.path() / "file", "x");
  try {
    LinearDNGWriter w((dir.path() / "file" / "sub" / "x.dng").string(), 8, 8, {}, 0);
    FAIL();
  } catch (const MergeError& e) {
    EXPECT_EQ(e.kase, MergeError::Case::writeFailed);
    // Only the start of the text is compared, as the reason after the colon comes from the system.
    EXPECT_EQ(e.text.rfind((dir.path() / "file" / "sub").string() + ": ", 0), 0u) << e.text;
  }
  {
    // Neither finish nor discard is called; leaving the scope alone has to remove the temporary
    // file.
    LinearDNGWriter released((dir.path() / "released.dng").string(), 8, 8, {}, 0);
    EXPECT_TRUE(fs::exists(released.temp()));
  }
  LinearDNGWriter done((dir.path() / "done.dng").string(), 8, 8, {}, 0);
  done.finish();
  // After finish, discard must leave the published file alone.
  done.discard();
  EXPECT_EQ(listing(dir.path()), (std::vector<fs::path>{"done.dng", "file"}));
}

TEST(LinearDNGWriter, AFailedPreviewBecomesAFixedGreyJpeg) {
  TempDir dir;
  fs::path dest = dir.path() / "grey.dng";
  writeGradient(dest, 40, 30, sampleInfo(), 0, DngFileSystem::standard(),
                [](const Image&, double) { return std::optional<std::vector<std::uint8_t>>(); });
  std::string file = readTestFile(dest);
  auto preview = readIfd(file, readIfd(file, 8).at(330).u());
  EXPECT_EQ(preview.at(279).u(), LinearDNGWriter::greyJpeg().size());
  // The directory must give the fallback's own width of 8, not the 40 of the image.
  EXPECT_EQ(preview.at(256).u(), 8u);
  auto info = readJpegInfo(LinearDNGWriter::greyJpeg());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->width, 8);
  std::string validate = run("exiftool -validate -warning -a " + quoted(dest));
  EXPECT_NE(validate.find(": OK"), std::string::npos) << validate;
}

}  // namespace
}  // namespace zelto
