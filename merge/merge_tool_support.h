// merge/merge_tool_support.h: reading the merge's DNG back in tests, with
// a small TIFF directory reader and the command-line tools of LibRaw,
// libtiff and exiftool.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <tiffio.h>

#include "tests/support/command_output.h"
#include "tests/support/temp_dir.h"

namespace zelto::testing {

/// Standard output of a shell command (stderr joined).
inline std::string run(const std::string& command) { return commandOutput(command + " 2>&1"); }

inline std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

struct TiffField {
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::vector<std::uint8_t> data;  // the value's bytes

  std::uint32_t u(std::size_t i = 0) const {
    if (type == 3) return data[2 * i] | data[2 * i + 1] << 8;
    if (type == 1 || type == 7) return data[i];
    return static_cast<std::uint32_t>(data[4 * i] | data[4 * i + 1] << 8 | data[4 * i + 2] << 16 | data[4 * i + 3] << 24);
  }
  std::int32_t s(std::size_t i) const { return static_cast<std::int32_t>(u(i)); }
  std::string text() const { return std::string(data.begin(), data.end() - 1); }
};

/// The entries of the IFD at `offset` of a little-endian TIFF, by tag.
inline std::map<std::uint16_t, TiffField> readIfd(const std::string& file, std::uint32_t offset) {
  auto at16 = [&](std::size_t o) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(file[o]) | static_cast<std::uint8_t>(file[o + 1]) << 8); };
  auto at32 = [&](std::size_t o) { return at16(o) | at16(o + 2) << 16; };
  std::map<std::uint16_t, TiffField> out;
  std::uint32_t n = at16(offset);
  for (std::uint32_t k = 0; k < n; ++k) {
    std::size_t e = offset + 2 + 12 * k;
    TiffField f;
    f.type = static_cast<std::uint16_t>(at16(e + 2));
    f.count = at32(e + 4);
    std::size_t unit = f.type == 3 ? 2 : (f.type == 4 ? 4 : (f.type == 5 || f.type == 10 ? 8 : 1));
    std::size_t size = unit * f.count;
    std::size_t from = size <= 4 ? e + 8 : at32(e + 8);
    f.data.assign(file.begin() + static_cast<std::ptrdiff_t>(from), file.begin() + static_cast<std::ptrdiff_t>(from + size));
    out[static_cast<std::uint16_t>(at16(e))] = f;
  }
  return out;
}

/// The 16-bit RGB samples of a TIFF as libtiff reads them; empty on failure.
inline std::vector<std::uint16_t> readTiff16(const std::filesystem::path& path, std::uint32_t& w, std::uint32_t& h) {
  std::vector<std::uint16_t> out;
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return out;
  std::uint16_t spp = 0, bps = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bps);
  if (spp == 3 && bps == 16) {
    out.resize(static_cast<std::size_t>(w) * h * 3);
    for (std::uint32_t y = 0; y < h; ++y) TIFFReadScanline(t, out.data() + static_cast<std::size_t>(y) * w * 3, y);
  }
  TIFFClose(t);
  return out;
}

/// dcraw_emu's untouched linear decode of a DNG (no colour conversion, no
/// white balance, no brightening, no maximum taken from the data), read back; empty when it fails.
inline std::vector<std::uint16_t> linearDecode(const std::filesystem::path& dng, std::uint32_t& w, std::uint32_t& h) {
  run("dcraw_emu -4 -T -o 0 -W -w -c 0 " + quoted(dng));
  return readTiff16(dng.string() + ".tiff", w, h);
}

}  // namespace zelto::testing
