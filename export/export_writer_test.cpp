/*
 * Runs ExportWriter on real files in temporary folders and checks the results with separate
 * readers: exiftool for metadata, and libtiff, libpng and a JPEG decoder for pixels. The helpers
 * build a predictable bitmap and read samples back as flat RGB lists, so that lossless formats can
 * be compared exactly. Other tests look at collisions, racing threads and cancelling, and replace
 * single system calls or mount small volumes to reach the fallback and error paths. Tests that
 * need exiftool, root or file system tools skip themselves where those are missing, so a passing
 * run does not prove that they ran.
 */
#include "export/export_writer.h"

#include "export/bitmap_ops.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/mount.h>
#include <tiffio.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <limits>
#include <thread>

#include "platform/core/json.h"
#include "platform/imageio/jpeg_codec.h"
#include "raw/libraw_decoder.h"
#include "raw/testing/tiff_writer.h"
#include "tests/support/command_output.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;

// Standard output and standard error of a shell command.
std::string run(const std::string& command) { return commandOutput(command + " 2>&1"); }

// Relies on the shell's "command -v" printing a path or name that contains the tool when it is
// found. The tool itself is not started.
bool haveTool(const std::string& tool) { return run("command -v " + tool).find(tool) != std::string::npos; }

// exiftool prints a JSON array with one object per file, hence at(0). -n gives plain numbers
// instead of formatted text, and -G1 puts the group in front of each key, as in "IFD0:Make". A tag
// the file lacks is simply an absent key, which is why callers read with value() and a default.
Json exif(const fs::path& file, const std::string& extra = "") {
  // EXIF text is written as UTF-8, as desktop tools expect.
  const auto text = run("exiftool -j -n -G1 -charset exif=utf8 " + extra + " '" + file.string() + "'");
  return parseJSON(text).at(0);
}

// A smooth test image with distinct channels, 8 or 16 bits.
ExportBitmap testBitmap(int bits, ExportColorSpace space, std::int64_t w = 24, std::int64_t h = 16) {
  return ExportBitmap(w, h, bits, space, [](std::int64_t x, std::int64_t y) {
    // Red follows x, green follows y and blue follows their sum, so swapped channels or axes show
    // up. Pixel (2, 1) is red 20, green 15, blue 15. At the default 24 × 16 the largest values are
    // 230, 225 and 190, so the masks cut nothing off; red would wrap from x = 26.
    return static_cast<std::uint32_t>((x * 10) & 0xFF) | static_cast<std::uint32_t>((y * 15) & 0xFF) << 8 |
           static_cast<std::uint32_t>(((x + y) * 5) & 0xFF) << 16;
  });
}

// Goes through make with no long edge limit, no sharpening and no watermark, which leaves only the
// format, the colour space and the metadata policy to differ between tests.
ExportSettings settingsFor(ExportFormat format, ExportColorSpace space, MetadataPolicy policy) {
  return ExportSettings::make(format, {}, space, OutputSharpening::none, std::move(policy), {});
}

// The isCancelled callback for exports that are meant to run to the end.
const auto never = [] { return false; };

// Reads back RGB samples (16-bit values; 8-bit files give v) of a TIFF or PNG.
std::vector<std::uint16_t> readTIFF(const fs::path& file, int& bits) {
  std::vector<std::uint16_t> out;
  TIFF* t = TIFFOpen(file.c_str(), "r");
  // An empty result stands for a file that cannot be opened. bits keeps the caller's value then,
  // so a caller that starts it at 0 sees the failure there too.
  if (!t) return out;
  uint32_t w = 0, h = 0;
  uint16_t bps = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bps);
  bits = bps;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(t)));
  for (uint32_t y = 0; y < h; ++y) {
    TIFFReadScanline(t, row.data(), y, 0);
    // Assumes three interleaved samples per pixel, with no alpha. libtiff hands 16-bit samples
    // over in the machine's byte order, so they can be read in place.
    for (uint32_t i = 0; i < w * 3; ++i) {
      out.push_back(bps == 16 ? reinterpret_cast<const std::uint16_t*>(row.data())[i] : row[i]);
    }
  }
  TIFFClose(t);
  return out;
}

bool readPNGRows(FILE* f, std::vector<std::uint16_t>& out, int& bits) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Created before setjmp, so that a jump back from a libpng error does not pass over its
  // construction and the vector is still freed on return. 24 pixels of 16-bit RGB need 144 of
  // these 65536 bytes.
  std::vector<std::uint8_t> row(1 << 16);
  // libpng reports an error by jumping back here with a non-zero value. The file stays open, since
  // readPNG opened it and closes it on both outcomes.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  bits = png_get_bit_depth(png, info);
  const auto w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  for (png_uint_32 y = 0; y < h; ++y) {
    png_read_row(png, row.data(), nullptr);
    for (png_uint_32 i = 0; i < w * 3; ++i) {
      // PNG stores 16-bit samples with the high byte first, whatever the machine: bytes 0x12 0x34
      // become 0x1234.
      out.push_back(bits == 16 ? static_cast<std::uint16_t>(row[2 * i] << 8 | row[2 * i + 1]) : row[i]);
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

std::vector<std::uint16_t> readPNG(const fs::path& file, int& bits) {
  std::vector<std::uint16_t> out;
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return out;
  // Rows read before an error are dropped, so a damaged file cannot pass as a shorter image.
  if (!readPNGRows(f, out, bits)) out.clear();
  std::fclose(f);
  return out;
}

// Flattens the bitmap to the layout the file readers return by dropping the fourth channel. Pixel
// 1 comes from samples 4, 5 and 6 and lands at 3, 4 and 5. The index has no room for padding
// between rows.
std::vector<std::uint16_t> rgbOf(const ExportBitmap& b) {
  std::vector<std::uint16_t> out;
  for (std::int64_t i = 0; i < b.width() * b.height(); ++i) {
    for (int c = 0; c < 3; ++c) {
      out.push_back(b.bitsPerComponent() == 16
                        ? reinterpret_cast<const std::uint16_t*>(b.data().data())[4 * i + c]
                        : b.data()[static_cast<std::size_t>(4 * i + c)]);
    }
  }
  return out;
}

// Looks for the marker that temporaryName puts into each name, in subfolders as well.
bool noTemporaryFiles(const fs::path& dir) {
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.path().filename().string().find(".tmp-") != std::string::npos) return false;
  }
  return true;
}

TEST(ExportWriter, WritesEveryFormatWithMetadataAndProfile) {
  if (!haveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  TempDir tmp;
  const MetadataPolicy policy{MetadataPolicy::Mode::keepAll, " © 2024 Ann ", "Ann Example", "Zelto 0.1"};
  struct Case { const char* name; ExportFormat format; ExportColorSpace space; const char* profile; };
  const Case cases[] = {
      {"a.jpg", ExportFormat::jpeg(92), ExportColorSpace::sRGB, "sRGB"},
      {"b.tif", ExportFormat::tiff(ExportBitDepth::eight), ExportColorSpace::displayP3, "Display P3"},
      {"c.tif", ExportFormat::tiff(ExportBitDepth::sixteen), ExportColorSpace::adobeRGB, "Adobe RGB (1998)"},
      {"d.png", ExportFormat::png(ExportBitDepth::eight), ExportColorSpace::sRGB, "sRGB"},
      {"e.png", ExportFormat::png(ExportBitDepth::sixteen), ExportColorSpace::displayP3, "Display P3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bitmap = testBitmap(c.format.isSixteenBit() ? 16 : 8, c.space);
    const auto outcome = ExportWriter::write(bitmap, settingsFor(c.format, c.space, policy), fs::path(ZELTO_CR2_SAMPLE),
                                             tmp.path(), c.name, CollisionPolicy::rename, never);
    // The folder holds no file of this name yet, so even the rename policy must return the plain
    // name without a number.
    ASSERT_EQ(outcome, (WriteOutcome{WriteOutcome::Kind::written, tmp.path() / c.name}));
    const Json j = exif(outcome.url);
    EXPECT_EQ(j.value("IFD0:Orientation", 0), 1) << j.dump();
    // A TIFF states its size in its own tags only.
    const bool tiff = c.format.kind == ExportFormat::Kind::tiff;
    EXPECT_EQ(j.value("ExifIFD:ExifImageWidth", 0), tiff ? 0 : 24);
    EXPECT_EQ(j.value("ExifIFD:ExifImageHeight", 0), tiff ? 0 : 16);
    // exiftool's JSON reads this two-part tag as Latin-1; its bytes are UTF-8.
    EXPECT_EQ(run("exiftool -b -IFD0:Copyright '" + outcome.url.string() + "'"), "© 2024 Ann");
    EXPECT_EQ(j.value("IFD0:Artist", ""), "Ann Example");
    EXPECT_EQ(j.value("IFD0:Software", ""), "Zelto 0.1");
    EXPECT_EQ(j.value("IFD0:Make", ""), "Canon");
    EXPECT_EQ(j.value("IPTC:By-line", ""), "Ann Example");
    EXPECT_EQ(j.value("IPTC:CopyrightNotice", ""), "© 2024 Ann");
    // The sample's maker notes must not be carried over, although its Make is.
    EXPECT_FALSE(j.contains("ExifIFD:MakerNoteCanon") || j.contains("Canon:CanonModelID"));
    // The profile description may be listed under either group name, so the second serves as the
    // default for the first.
    EXPECT_EQ(j.value("ICC-header:ProfileDescription", j.value("ICC_Profile:ProfileDescription", "")), c.profile)
        << j.dump();
    EXPECT_TRUE(noTemporaryFiles(tmp.path()));

    // An independent decode of the file gives the bitmap back.
    const auto expected = rgbOf(BitmapOps::convert(bitmap, c.space));
    int bits = 0;
    if (c.format.kind == ExportFormat::Kind::jpeg) {
      std::ifstream in(outcome.url, std::ios::binary);
      const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
      const auto image = decodeJpeg(bytes);
      ASSERT_TRUE(image);
      double error = 0;
      // i counts pixels row by row: i = 25 is column 1 of row 1, whose samples start at index 75
      // of the expected list.
      for (std::int64_t i = 0; i < 24 * 16; ++i) {
        for (int ch = 0; ch < 3; ++ch) {
          error += std::abs(image->pixel(i % 24, i / 24)[ch] - expected[static_cast<std::size_t>(3 * i + ch)]);
        }
      }
      // The mean runs over 1152 samples, so their summed error has to stay below 2880.
      EXPECT_LT(error / (24 * 16 * 3), 2.5);  // quality 92 at 4:4:4: a mean error of a level or two
    } else {
      const auto decoded = c.format.kind == ExportFormat::Kind::tiff ? readTIFF(outcome.url, bits)
                                                                     : readPNG(outcome.url, bits);
      EXPECT_EQ(bits, c.format.isSixteenBit() ? 16 : 8);
      EXPECT_EQ(decoded, expected);  // lossless: exact
    }
  }
  if (haveTool("tiffinfo")) {
    EXPECT_NE(run("tiffinfo " + (tmp.path() / "c.tif").string()).find("Bits/Sample: 16"), std::string::npos);
  }
  if (haveTool("pngcheck")) {
    const auto out = run("pngcheck -v " + (tmp.path() / "e.png").string());
    EXPECT_NE(out.find("iCCP"), std::string::npos) << out;
    EXPECT_NE(out.find("48-bit RGB"), std::string::npos) << out;  // 16 bits × 3
  }
}

TEST(ExportWriter, MetadataModes) {
  if (!haveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  TempDir tmp;
  // A source with GPS, IPTC location and an upright-turning orientation.
  const auto source = tmp.path() / "source.jpg";
  // The source is made with the writer itself and stripped, so that the tags it has afterwards are
  // those exiftool adds next.
  ExportWriter::write(testBitmap(8, ExportColorSpace::sRGB), settingsFor(ExportFormat::jpeg(80), ExportColorSpace::sRGB,
                      {MetadataPolicy::Mode::stripAll, {}, {}, {}}), std::nullopt, tmp.path(), "source.jpg",
                      CollisionPolicy::overwrite, never);
  // The # after Orientation makes exiftool take 6 as the raw tag value instead of a description.
  // -overwrite_original stops it from leaving a backup copy beside the file.
  run("exiftool -overwrite_original -Orientation#=6 -Make=Test -GPSLatitude=48.1 -GPSLatitudeRef=N "
      "-City=Lyon -Headline=Market -By-line=Old '-LensModel=EF-S18-55mm f/3.5-5.6' -FocalLength=22 '" +
      source.string() + "'");
  // Without this check a failed exiftool call would go unnoticed by the tests for absent tags
  // further down, which would then pass for the wrong reason.
  ASSERT_EQ(exif(source).value("IPTC:City", ""), "Lyon");

  auto write = [&](MetadataPolicy::Mode mode, const char* name, std::optional<std::string> creator = {}) {
    ExportWriter::write(testBitmap(8, ExportColorSpace::sRGB),
                        settingsFor(ExportFormat::jpeg(90), ExportColorSpace::sRGB, {mode, "  \n ", creator, {}}),
                        source, tmp.path(), name, CollisionPolicy::overwrite, never);
    return exif(tmp.path() / name);
  };
  const Json all = write(MetadataPolicy::Mode::keepAll, "all.jpg");
  EXPECT_TRUE(all.contains("GPS:GPSLatitude"));
  EXPECT_EQ(all.value("ExifIFD:LensModel", ""), "EF-S18-55mm f/3.5-5.6");
  EXPECT_EQ(all.value("ExifIFD:FocalLength", 0.0), 22.0);
  EXPECT_EQ(all.value("IPTC:City", ""), "Lyon");
  // The source says 6, the export 1. Copying the 6 would make viewers turn the picture once more.
  EXPECT_EQ(all.value("IFD0:Orientation", 0), 1);
  EXPECT_FALSE(all.contains("IFD0:Copyright"));  // white space only writes nothing
  EXPECT_FALSE(all.contains("IPTC:CopyrightNotice"));

  // Stripping the location takes the GPS block and the IPTC city but must leave other IPTC fields,
  // such as the headline, and the camera data alone.
  const Json noPlace = write(MetadataPolicy::Mode::stripLocation, "noplace.jpg");
  EXPECT_FALSE(noPlace.contains("GPS:GPSLatitude"));
  EXPECT_FALSE(noPlace.contains("IPTC:City"));
  EXPECT_EQ(noPlace.value("IPTC:Headline", ""), "Market");
  EXPECT_EQ(noPlace.value("IFD0:Make", ""), "Test");
  EXPECT_EQ(noPlace.value("ExifIFD:LensModel", ""), "EF-S18-55mm f/3.5-5.6");
  // The same source through a TIFF and a default policy: the lens name must survive this container
  // too.
  ExportWriter::write(testBitmap(8, ExportColorSpace::sRGB),
                      settingsFor(ExportFormat::tiff(ExportBitDepth::eight), ExportColorSpace::sRGB, {}), source,
                      tmp.path(), "all.tif", CollisionPolicy::overwrite, never);
  EXPECT_EQ(exif(tmp.path() / "all.tif").value("ExifIFD:LensModel", ""), "EF-S18-55mm f/3.5-5.6");

  // stripAll removes what comes from the source, not what the policy itself supplies. The old
  // by-line is gone, and the new creator appears in both IPTC and EXIF.
  const Json none = write(MetadataPolicy::Mode::stripAll, "none.jpg", "Ann");
  EXPECT_FALSE(none.contains("IFD0:Make"));
  EXPECT_FALSE(none.contains("ExifIFD:LensModel"));
  EXPECT_FALSE(none.contains("IPTC:Headline"));
  EXPECT_EQ(none.value("IPTC:By-line", ""), "Ann");
  EXPECT_EQ(none.value("IFD0:Artist", ""), "Ann");
  EXPECT_EQ(none.value("IFD0:Orientation", 0), 1);

  // A missing source is not an error.
  EXPECT_NO_THROW(ExportWriter::write(testBitmap(8, ExportColorSpace::sRGB),
                                      settingsFor(ExportFormat::png(ExportBitDepth::eight), ExportColorSpace::sRGB, {}),
                                      tmp.path() / "gone.cr2", tmp.path(), "x.png", CollisionPolicy::rename, never));
}

// A camera that keeps its exposure in its own directories (a KDC) gives
// the export none through EXIF: the shot's exposure from the catalog fills
// what the source's EXIF leaves out or gives as 0; what it gives wins, and
// stripping everything strips the exposure too.
TEST(ExportWriter, ShotExposureFillsWhatTheSourceLacks) {
  if (!haveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  TempDir tmp;
  const auto plain = tmp.path() / "kodak.tif";
  const auto own = tmp.path() / "own.jpg";
  const MetadataPolicy none{MetadataPolicy::Mode::stripAll, {}, {}, {}};
  // Both sources start out stripped, so the camera data in them is what the two exiftool calls
  // below write.
  ExportWriter::write(testBitmap(8, ExportColorSpace::sRGB), settingsFor(ExportFormat::tiff(ExportBitDepth::eight),
                      ExportColorSpace::sRGB, none), std::nullopt, tmp.path(), "kodak.tif", CollisionPolicy::overwrite, never);
  ExportWriter::write(testBitmap(8, ExportColorSpace::sRGB), settingsFor(ExportFormat::jpeg(80), ExportColorSpace::sRGB,
                      none), std::nullopt, tmp.path(), "own.jpg", CollisionPolicy::overwrite, never);
  run("exiftool -overwrite_original -Make='EASTMAN KODAK COMPANY' '-Model=KODAK DC50 ZOOM DIGITAL CAMERA' '" +
      plain.string() + "'");
  run("exiftool -overwrite_original -Make=Canon -ExposureTime=1/400 -FNumber=0 '" + own.string() + "'");
  ASSERT_EQ(exif(plain).value("IFD0:Model", ""), "KODAK DC50 ZOOM DIGITAL CAMERA");
  // Confirms the premise of the cases below: this source has a make and model but no exposure of
  // its own.
  ASSERT_FALSE(exif(plain).contains("ExifIFD:ExposureTime"));
  // 1/400 s reads as 0.0025 because exif asks for plain numbers. The other tag written to this
  // file, an f-number of 0, has to count as missing.
  ASSERT_EQ(exif(own).value("ExifIFD:ExposureTime", 0.0), 0.0025);

  const ShotExposure shot{1.0 / 230, 6.2, 84, 37.0};
  // The rows pair a source with the catalog's exposure. own.jpg keeps its 1/400 but takes f/6.2
  // for its 0. gone.jpg shows that the exposure is written even if the source file does not exist.
  // slow.jpg has ISO 100000, which comes out as 65535, the largest 16-bit value. Zero, negative,
  // infinite and absurdly small numbers must leave no tag.
  struct Case {
    const char* name;
    MetadataSource source;
    MetadataPolicy::Mode mode;
    const char* exposureTime;  // as exiftool prints it; "" for none
    double fNumber, iso, focalLength;  // 0 for none
  } cases[] = {
      {"all.jpg", {plain, shot}, MetadataPolicy::Mode::keepAll, "1/230", 6.2, 84, 37},
      {"noplace.png", {plain, shot}, MetadataPolicy::Mode::stripLocation, "1/230", 6.2, 84, 37},
      {"all.tif", {plain, shot}, MetadataPolicy::Mode::keepAll, "1/230", 6.2, 84, 37},
      {"own.jpg", {own, shot}, MetadataPolicy::Mode::keepAll, "1/400", 6.2, 84, 37},
      {"gone.jpg", {tmp.path() / "gone.kdc", shot}, MetadataPolicy::Mode::keepAll, "1/230", 6.2, 84, 37},
      {"slow.jpg", {plain, {2.5, 16.0, 100000, 7.5}}, MetadataPolicy::Mode::keepAll, "2.5", 16, 65535, 7.5},
      {"unknown.jpg", {plain, {0.0, std::nullopt, 0, -1.0}}, MetadataPolicy::Mode::keepAll, "", 0, 0, 0},
      {"absurd.jpg", {plain, {1e-12, 0.01, std::nullopt, std::numeric_limits<double>::infinity()}},
       MetadataPolicy::Mode::keepAll, "", 0, 0, 0},
      {"none.jpg", {plain, shot}, MetadataPolicy::Mode::stripAll, "", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto name = std::string(c.name);
    // The extension in the case's name chooses the format, so a new row needs no format of its
    // own; a name that ends in neither .png nor .tif is exported as JPEG.
    const ExportFormat format = name.ends_with(".png")   ? ExportFormat::png(ExportBitDepth::eight)
                                : name.ends_with(".tif") ? ExportFormat::tiff(ExportBitDepth::eight)
                                                         : ExportFormat::jpeg(90);
    ExportWriter::write(testBitmap(8, ExportColorSpace::sRGB),
                        settingsFor(format, ExportColorSpace::sRGB, {c.mode, {}, {}, {}}), c.source, tmp.path(),
                        name, CollisionPolicy::overwrite, never);
    const fs::path out = tmp.path() / name;
    // Read without -n, so that the time appears as the fraction 1/230 and not as a rounded
    // decimal. -s3 prints the bare value.
    const std::string shown = run("exiftool -s3 -ExifIFD:ExposureTime '" + out.string() + "'");
    // Cuts at the first line break. When find returns npos, substr keeps the whole text, so output
    // without a line break works as well.
    EXPECT_EQ(shown.substr(0, shown.find('\n')), c.exposureTime);
    const Json e = exif(out);
    // An absent tag reads as 0 through the default, which is how the table writes "none".
    EXPECT_EQ(e.value("ExifIFD:FNumber", 0.0), c.fNumber);
    EXPECT_EQ(e.value("ExifIFD:ISO", 0.0), c.iso);
    EXPECT_EQ(e.value("ExifIFD:FocalLength", 0.0), c.focalLength);
  }
}

// A Kodak DC50 KDC as LibRaw reads it: a TIFF naming the camera and the
// picture's size, the exposure in TIFF/EP tags of IFD0 (no EXIF directory),
// and compressed 768 × 512 samples at the camera's fixed offset.
std::string dc50Kdc() {
  TiffIfd ifd0;
  // The tags are added in ascending order, the order TIFF requires within a directory.
  ifd0.add(TiffEntry::longs(256, {756}))
      .add(TiffEntry::longs(257, {504}))
      .add(TiffEntry::text(271, "EASTMAN KODAK COMPANY"))
      .add(TiffEntry::text(272, "KODAK DC50 ZOOM DIGITAL CAMERA"))
      .add(TiffEntry::rationals(33434, {1.0 / 230}))
      .add(TiffEntry::rationals(33437, {6.2}));
  std::string bytes = writeTiff({ifd0});
  // Pads with zeros up to the offset where the decoder looks for samples. The filler after it must
  // begin exactly there, so the resize has to come before the append.
  bytes.resize(19712, '\0');
  bytes.append(400000, '\xFF');  // bands the decoder reads to the end without complaint
  return bytes;
}

// The facts the import reads from a KDC through the real decoder reach its
// export, though the file's EXIF, as exiv2 copies it, holds none of them.
TEST(ExportWriter, AKdcExportCarriesTheExposureItsDecoderReads) {
  if (!haveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  TempDir tmp;
  const auto kdc = tmp.path() / "DC50_001.KDC";
  writeTestFile(kdc, dc50Kdc());
  const RawMetadata m = LibRawDecoder().metadata(kdc);
  // The file says "KODAK DC50 ZOOM DIGITAL CAMERA"; the short name shows that the decoder
  // recognised the camera and did not just copy the tag.
  ASSERT_EQ(m.model, "DC50");
  // The braces in double{...} reject a narrowing conversion at compile time, while the ISO is cast
  // to an integer explicitly.
  const ShotExposure shot{double{m.shutter}, double{m.aperture}, static_cast<std::int64_t>(m.iso),
                          double{m.focalLength}};  // as the import stores them
  ExportWriter::write(testBitmap(8, ExportColorSpace::sRGB),
                      settingsFor(ExportFormat::jpeg(90), ExportColorSpace::sRGB, {}), {kdc, shot}, tmp.path(),
                      "DC50_001.jpg", CollisionPolicy::overwrite, never);
  const fs::path out = tmp.path() / "DC50_001.jpg";
  // The time goes from a rational in the source through the decoder's floating-point value and
  // back into a rational. Rounding on the way must not turn it into some neighbouring fraction.
  EXPECT_EQ(run("exiftool -s3 -ExifIFD:ExposureTime '" + out.string() + "'"), "1/230\n");
  const Json e = exif(out);
  EXPECT_EQ(e.value("IFD0:Make", ""), "EASTMAN KODAK COMPANY");
  EXPECT_EQ(e.value("ExifIFD:FNumber", 0.0), 6.2);
  EXPECT_EQ(e.value("ExifIFD:ISO", 0.0), 84);  // the decoder's rating of this camera
  EXPECT_FALSE(e.contains("ExifIFD:FocalLength"));  // the file gives none
}

// exiftool's verdict on a file: "OK" and no warnings when its EXIF block is
// valid for its file type.
TEST(ExportWriter, ExportsCarryAValidExifBlock) {
  if (!haveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  TempDir tmp;
  struct Case {
    const char* name;
    ExportFormat format;
    ExportColorSpace space;
    MetadataPolicy::Mode mode;
    // The Exif ColorSpace value: 1 means sRGB and 0xFFFF means uncalibrated, which is what Display
    // P3 and Adobe RGB get because the tag has no value for them.
    int colorSpaceTag;
  };
  const Case cases[] = {
      {"a.jpg", ExportFormat::jpeg(92), ExportColorSpace::sRGB, MetadataPolicy::Mode::keepAll, 1},
      {"b.jpg", ExportFormat::jpeg(80), ExportColorSpace::displayP3, MetadataPolicy::Mode::stripAll, 0xFFFF},
      {"c.tif", ExportFormat::tiff(ExportBitDepth::eight), ExportColorSpace::sRGB, MetadataPolicy::Mode::stripAll, 1},
      {"d.tif", ExportFormat::tiff(ExportBitDepth::sixteen), ExportColorSpace::adobeRGB,
       MetadataPolicy::Mode::keepAll, 0xFFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MetadataPolicy policy{c.mode, "Ann", {}, "Zelto 0.1"};
    const auto outcome = ExportWriter::write(testBitmap(c.format.isSixteenBit() ? 16 : 8, c.space),
                                             settingsFor(c.format, c.space, policy), fs::path(ZELTO_CR2_SAMPLE),
                                             tmp.path(), c.name, CollisionPolicy::rename, never);
    // -validate and -warning print one value each, and -a keeps repeated warnings. With the tag
    // names suppressed by the three -s, a valid file yields the single line "OK", so an extra
    // warning line breaks the comparison.
    const std::string verdict = run("exiftool -validate -warning -a -s -s -s '" + outcome.url.string() + "'");
    EXPECT_EQ(verdict, "OK\n") << verdict;
    const Json j = exif(outcome.url);
    EXPECT_EQ(j.value("ExifIFD:ColorSpace", 0), c.colorSpaceTag) << j.dump();
    // Where the EXIF tag says uncalibrated, the embedded profile is what tells a reader the colour
    // space, so it has to be there in each case.
    EXPECT_EQ(j.value("ICC-header:ProfileDescription", j.value("ICC_Profile:ProfileDescription", "")).empty(), false);
  }
}

// A PNG without source metadata, for tests that are about names and files. They therefore run
// without exiftool.
ExportSettings small() { return settingsFor(ExportFormat::png(ExportBitDepth::eight), ExportColorSpace::sRGB, {MetadataPolicy::Mode::stripAll, {}, {}, {}}); }

TEST(ExportWriter, CollisionPolicies) {
  TempDir tmp;
  const auto b = testBitmap(8, ExportColorSpace::sRGB, 2, 2);
  auto write = [&](const char* name, CollisionPolicy p) {
    return ExportWriter::write(b, small(), std::nullopt, tmp.path(), name, p, never);
  };
  writeTestFile(tmp.path() / "IMG_0001.png", "old");
  writeTestFile(tmp.path() / "IMG_0001-1.png", "old1");
  // The plain name and -1 are both taken, so the third candidate wins, and neither older file may
  // be touched.
  EXPECT_EQ(write("IMG_0001.png", CollisionPolicy::rename).url, tmp.path() / "IMG_0001-2.png");
  EXPECT_EQ(readTestFile(tmp.path() / "IMG_0001.png"), "old");
  EXPECT_EQ(readTestFile(tmp.path() / "IMG_0001-1.png"), "old1");
  writeTestFile(tmp.path() / "scan", "x");
  // Without an extension the number goes at the end. With several dots it goes before the last one
  // only, so a.b.png becomes a.b-1.png.
  EXPECT_EQ(write("scan", CollisionPolicy::rename).url, tmp.path() / "scan-1");
  writeTestFile(tmp.path() / "a.b.png", "x");
  EXPECT_EQ(write("a.b.png", CollisionPolicy::rename).url, tmp.path() / "a.b-1.png");

  // A folder of that name blocks the target just as a file does. Under skip this is found before
  // the bitmap is encoded.
  fs::create_directory(tmp.path() / "folder.png");
  EXPECT_EQ(write("folder.png", CollisionPolicy::skip), (WriteOutcome{WriteOutcome::Kind::skipped, tmp.path() / "folder.png"}));
  EXPECT_EQ(write("IMG_0001.png", CollisionPolicy::overwrite).kind, WriteOutcome::Kind::written);
  EXPECT_NE(readTestFile(tmp.path() / "IMG_0001.png"), "old");

  // The counter is shared by both exports. The first is cancelled at its first poll, before
  // encoding. The second polls as 2, which passes, and as 3 after encoding, when a temporary file
  // exists and has to be removed.
  int polls = 0;
  EXPECT_THROW(ExportWriter::write(b, small(), std::nullopt, tmp.path(), "c.png", CollisionPolicy::rename,
                                   [&] { return ++polls == 1; }), ExportError);
  EXPECT_THROW(ExportWriter::write(b, small(), std::nullopt, tmp.path(), "c.png", CollisionPolicy::rename,
                                   [&] { return ++polls == 3; }), ExportError);
  EXPECT_FALSE(fs::exists(tmp.path() / "c.png"));
  EXPECT_TRUE(noTemporaryFiles(tmp.path()));

  // A file where the folder should be.
  writeTestFile(tmp.path() / "file", "x");
  try {
    // The parent is a regular file, so the folder cannot be created. The message must name the
    // full folder path, followed by the system's reason.
    ExportWriter::write(b, small(), std::nullopt, tmp.path() / "file" / "sub", "d.png", CollisionPolicy::rename, never);
    ADD_FAILURE();
  } catch (const ExportError& e) {
    EXPECT_EQ(e.kase, ExportError::Case::invalidDestination);
    EXPECT_NE(e.message.find((tmp.path() / "file" / "sub").string() + ": "), std::string::npos) << e.what();
  }
}

TEST(ExportWriter, RacingWritersNeverShareAName) {
  TempDir tmp;
  const auto b = testBitmap(8, ExportColorSpace::sRGB, 8, 8);
  for (CollisionPolicy policy : {CollisionPolicy::rename, CollisionPolicy::skip}) {
    // Each policy gets a folder of its own that does not exist yet, so the two threads also race
    // to create it.
    const auto dir = tmp.path() / std::string(toString(policy));
    std::array<WriteOutcome, 2> out;
    std::thread a([&] { out[0] = ExportWriter::write(b, small(), std::nullopt, dir, "x.png", policy, never); });
    std::thread c([&] { out[1] = ExportWriter::write(b, small(), std::nullopt, dir, "x.png", policy, never); });
    a.join();
    c.join();
    if (policy == CollisionPolicy::rename) {
      // Which thread gets the plain name is left open; it is enough that both wrote and that the
      // paths differ.
      EXPECT_NE(out[0].url, out[1].url);
      EXPECT_EQ(out[0].kind, WriteOutcome::Kind::written);
      EXPECT_EQ(out[1].kind, WriteOutcome::Kind::written);
    } else {
      // Exactly one may write. The loser is skipped either by the early check or, if both got past
      // it, by the claim after encoding.
      EXPECT_EQ((out[0].kind == WriteOutcome::Kind::written) + (out[1].kind == WriteOutcome::Kind::written), 1);
    }
    EXPECT_TRUE(noTemporaryFiles(dir));
  }
}

TEST(ExportWriter, LongNamesFitTheTemporaryName) {
  TempDir tmp;
  const std::string name = std::string(120, 'a') + std::string(60, '\0') + ".png";
  std::string long247;
  for (int i = 0; i < 81; ++i) long247 += "\u00e9";  // 162 bytes
  long247 += std::string(81, 'b') + ".png";          // 247 bytes
  ASSERT_EQ(long247.size(), 247u);
  // Uncut, the temporary name would take 247 + 42 = 289 bytes: the dot, ".tmp-" and a 36-character
  // UUID come on top of the name.
  const auto temp = ExportWriter::temporaryName(long247);
  EXPECT_LE(temp.size(), 255u);
  const auto out = ExportWriter::write(testBitmap(8, ExportColorSpace::sRGB, 2, 2), small(), std::nullopt, tmp.path(),
                                       long247, CollisionPolicy::rename, never);
  // Shortening applies to the temporary name only; the final name has to arrive whole.
  EXPECT_EQ(out.url.filename().string(), long247);
  (void)name;
}

// A file system that knows neither renameat2's flag nor hard links, as
// exFAT through FUSE: claims fall back to an O_EXCL placeholder.
TEST(ExportWriter, ClaimsWithoutHardLinks) {
  TempDir tmp;
  // A copy, so the replaced calls affect this test alone. The calls not replaced still reach the
  // real file system.
  PlacementCalls calls = PlacementCalls::system();
  // errno must be set here because claim reads it to choose its next step: EINVAL leads on to
  // link, and EPERM from link leads on to the placeholder.
  calls.renameNoReplace = [](const char*, const char*) { errno = EINVAL; return -1; };
  calls.link = [](const char*, const char*) { errno = EPERM; return -1; };
  const auto b = testBitmap(8, ExportColorSpace::sRGB, 2, 2);
  auto write = [&](CollisionPolicy p) {
    return ExportWriter::write(b, small(), std::nullopt, tmp.path(), "x.png", p, never, calls);
  };
  EXPECT_EQ(write(CollisionPolicy::rename).url, tmp.path() / "x.png");
  EXPECT_EQ(write(CollisionPolicy::rename).url, tmp.path() / "x-1.png");
  EXPECT_EQ(write(CollisionPolicy::skip).kind, WriteOutcome::Kind::skipped);
  // A placeholder is empty, so a size above 0 shows that the encoded file really took its place.
  EXPECT_GT(fs::file_size(tmp.path() / "x-1.png"), 0u);
  // The placeholder is removed when the final rename fails.
  calls.rename = [](const char*, const char*) { errno = EIO; return -1; };
  try {
    // y.png is free, so the placeholder gets created and only the rename over it fails. The error
    // reported must be that of the rename, not one from the clean-up.
    ExportWriter::write(b, small(), std::nullopt, tmp.path(), "y.png", CollisionPolicy::skip, never, calls);
    ADD_FAILURE();
  } catch (const ExportError& e) {
    EXPECT_EQ(e, ExportError::writeFailed(systemErrorText(EIO)));
  }
  EXPECT_FALSE(fs::exists(tmp.path() / "y.png"));
  EXPECT_TRUE(noTemporaryFiles(tmp.path()));
}

// Mounts a small file system image as root; skipped where that is not possible.
class ScratchMount {
 public:
  ScratchMount(const fs::path& dir, const std::string& mountCommand, std::string cleanup = "")
      : point_(dir / "mnt"), cleanup_(std::move(cleanup)) {
    fs::create_directories(point_);
    // The user check comes first, so without root the mount command is not run at all. MOUNTED is
    // echoed only if the command succeeded, which stands in for its exit status.
    mounted_ = ::geteuid() == 0 && run(mountCommand + " '" + point_.string() + "' && echo MOUNTED").find("MOUNTED") != std::string::npos;
  }
  ~ScratchMount() {
    // Unmounts before running the clean-up, since a loop device cannot be released while its file
    // system is in use. The clean-up runs even if mounting failed, because the device was set up
    // earlier by the caller.
    if (mounted_) run("umount '" + point_.string() + "'");
    if (!cleanup_.empty()) run(cleanup_);
  }
  bool mounted() const { return mounted_; }
  const fs::path& point() const { return point_; }

 private:
  fs::path point_;
  std::string cleanup_;
  bool mounted_ = false;
};

TEST(ExportWriter, ExfatVolume) {
  TempDir tmp;
  const auto image = tmp.path() / "card.img";
  if (!haveTool("mkfs.exfat") || !haveTool("mount.exfat-fuse")) GTEST_SKIP() << "no exFAT tools";
  run("truncate -s 8M '" + image.string() + "' && mkfs.exfat '" + image.string() + "'");
  // exfat-fuse mounts block devices only: the image goes on a loop device.
  const std::string device = ::geteuid() == 0 ? run("losetup -f --show '" + image.string() + "'") : "";
  if (device.rfind("/dev/loop", 0) != 0) GTEST_SKIP() << "no loop device: " << device;
  const std::string loop = device.substr(0, device.find('\n'));
  // Declared after the TempDir and so destroyed before it: the volume is unmounted before the
  // folder that holds its image and mount point is deleted.
  ScratchMount mount(tmp.path(), "mount.exfat-fuse " + loop, "losetup -d " + loop);
  if (!mount.mounted()) GTEST_SKIP() << "cannot mount an exFAT volume here";
  const auto b = testBitmap(8, ExportColorSpace::sRGB, 4, 4);
  // The order matters. The first rename creates x.png, the second x-1.png, overwrite then replaces
  // x.png, and skip finds it in the way.
  for (CollisionPolicy p : {CollisionPolicy::rename, CollisionPolicy::rename, CollisionPolicy::overwrite,
                            CollisionPolicy::skip}) {
    SCOPED_TRACE(std::string(toString(p)));
    EXPECT_EQ(ExportWriter::write(b, small(), std::nullopt, mount.point(), "x.png", p, never).kind,
              p == CollisionPolicy::skip ? WriteOutcome::Kind::skipped : WriteOutcome::Kind::written);
  }
  EXPECT_TRUE(fs::exists(mount.point() / "x-1.png"));
  EXPECT_TRUE(noTemporaryFiles(mount.point()));
}

TEST(ExportWriter, FullDiskLeavesNoFile) {
  TempDir tmp;
  ScratchMount mount(tmp.path(), "mount -t tmpfs -o size=64k tmpfs");
  if (!mount.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here";
  // Noise, so that compression cannot make it fit.
  std::uint32_t seed = 1;
  // The samples alone take 256 × 256 × 3 × 2 = 393216 bytes, six times the 65536 the volume holds.
  // The shift leaves 24 bits, one byte for each colour channel.
  const ExportBitmap big(256, 256, 16, ExportColorSpace::sRGB, [&](std::int64_t, std::int64_t) {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  });
  try {
    ExportWriter::write(big, settingsFor(ExportFormat::tiff(ExportBitDepth::sixteen), ExportColorSpace::sRGB, {}),
                        std::nullopt, mount.point(), "big.tif", CollisionPolicy::rename, never);
    ADD_FAILURE() << "wrote into a full disk";
  } catch (const ExportError& e) {
    // The test leaves open which step runs out of space, but the system's own text must reach the
    // message.
    EXPECT_TRUE(e.kase == ExportError::Case::encodeFailed || e.kase == ExportError::Case::writeFailed) << e.what();
    EXPECT_NE(std::string(e.what()).find("No space left"), std::string::npos) << e.what();
  }
  // Covers the partly written temporary file as well as the final name.
  EXPECT_TRUE(fs::is_empty(mount.point()));
}

}  // namespace
}  // namespace zelto
