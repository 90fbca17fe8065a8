// raw/testing/tiff_writer.h: small TIFF, DNG and JPEG files for tests.
//
// Tests need RAW layouts no real sample here has (every Bayer phase,
// X-Trans, previews of several sizes, opcode lists, black patterns, corrupt
// and truncated files). `TiffIfd` + `writeTiff` write any little-endian TIFF
// structure; `makeDng` builds an uncompressed CFA DNG from `DngOptions`,
// which real LibRaw decodes; `makeJpeg` and `makeRgbTiff` give non-RAW
// images. Everything returns the file's bytes; write them with
// `writeTestFile` (tests/support/temp_dir.h).
//
// Example:
//   DngOptions o;
//   o.cfa = {1, 0, 2, 1};                          // GRBG
//   o.rawIfdExtra.push_back(TiffEntry::undefined(51009, opcodeListBytes));
//   writeTestFile(dir.path() / "grbg.dng", makeDng(o));
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelto {

/// One directory entry; `bytes` hold the value in little-endian order.
struct TiffEntry {
  enum Type : std::uint16_t {
    byte = 1, ascii = 2, shortType = 3, longType = 4, rational = 5, undefinedType = 7,
    srational = 10
  };
  std::uint16_t tag = 0;
  std::uint16_t type = byte;
  std::uint32_t count = 0;
  std::vector<std::uint8_t> bytes;

  static TiffEntry shorts(std::uint16_t tag, const std::vector<std::uint16_t>& values);
  static TiffEntry longs(std::uint16_t tag, const std::vector<std::uint32_t>& values);
  static TiffEntry bytesOf(std::uint16_t tag, const std::vector<std::uint8_t>& values);
  static TiffEntry undefined(std::uint16_t tag, const std::vector<std::uint8_t>& values);
  static TiffEntry text(std::uint16_t tag, const std::string& value);  // zero-terminated
  /// Each value as a fraction over 1 000 000 (unsigned or signed).
  static TiffEntry rationals(std::uint16_t tag, const std::vector<double>& values);
  static TiffEntry srationals(std::uint16_t tag, const std::vector<double>& values);
};

/// One image file directory. The writer adds StripOffsets and
/// StripByteCounts for `strip` (one strip), SubIFDs for `subIfds` and the
/// Exif IFD pointer for `exif`; every other tag is the caller's.
struct TiffIfd {
  std::vector<TiffEntry> entries;
  std::vector<std::uint8_t> strip;  // image data; none when empty
  std::vector<TiffIfd> subIfds;
  std::vector<TiffIfd> exif;  // at most one
  // Also point JPEGInterchangeFormat(Length) at `strip`, as cameras do for
  // JPEG previews so that readers that look only for those tags find them.
  bool stripIsJpegInterchange = false;

  TiffIfd& add(TiffEntry e) {
    entries.push_back(std::move(e));
    return *this;
  }
};

/// A little-endian TIFF whose IFD chain is `chain` (IFD0 first).
std::string writeTiff(const std::vector<TiffIfd>& chain);

/// A JPEG of `width` × `height` with a colour gradient.
std::vector<std::uint8_t> makeJpeg(int width, int height);

/// A plain 8-bit RGB TIFF: a valid image that is no RAW file.
std::string makeRgbTiff(int width, int height);

/// A JPEG preview stored in a DNG sub-IFD.
struct DngPreview {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bytes;  // the stored data; empty: a real JPEG of the size
};

/// An uncompressed 16-bit CFA DNG. The raw image is IFD0; previews follow
/// as JPEG sub-IFDs in the given order.
struct DngOptions {
  std::uint32_t width = 32;  // full raw size; LibRaw refuses sides under 22
  std::uint32_t height = 32;
  // width × height raw values, row-major; empty: a ramp from 0 to
  // whiteLevel / 2 so that every value is below clipping.
  std::vector<std::uint16_t> pixels;
  std::array<std::uint16_t, 2> cfaRepeat = {2, 2};  // rows, columns; {6, 6} for X-Trans
  std::vector<std::uint8_t> cfa = {0, 1, 1, 2};     // 0 R, 1 G, 2 B; RGGB
  std::array<std::uint16_t, 2> blackRepeat = {1, 1};
  std::vector<std::uint32_t> blackLevel = {0};  // blackRepeat rows × columns
  std::uint32_t whiteLevel = 65535;
  std::optional<std::array<std::uint32_t, 4>> activeArea;  // top, left, bottom, right
  std::uint16_t orientation = 1;  // EXIF code
  std::string make = "Zelto";
  std::string model = "Test Camera";
  std::optional<std::string> dateTime;  // "YYYY:MM:DD HH:MM:SS"
  // Capture settings, written into an EXIF IFD when any is given.
  std::optional<double> exposureTime;  // seconds
  std::optional<double> fNumber;
  std::optional<std::uint16_t> iso;
  std::optional<double> focalLength;  // millimetres
  std::vector<double> colorMatrix1 = {0.6, -0.1, -0.05, -0.4, 1.3, 0.1, -0.1, 0.2, 0.6};
  std::vector<double> asShotNeutral = {0.5, 1.0, 0.7};  // empty: none
  std::vector<DngPreview> previews;
  std::vector<TiffEntry> rawIfdExtra;  // e.g. opcode lists 51008, 51009, 51022
};

std::string makeDng(const DngOptions& options);

}  // namespace zelto
