/*
 * Serialises TIFF directories into a little-endian byte string and builds RGB TIFF, JPEG and DNG
 * test files on top of that. The builders fill TiffIfd values and hand them to writeTiff, which
 * calls place() for each directory in the chain. place() writes whatever a directory points to
 * before the directory itself, so offsets are known when entries are written; only the links
 * between chained directories are patched afterwards.
 */
#include "raw/testing/tiff_writer.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace zelto {
namespace {

// Low byte first, to match the "II" byte order mark of the header.
void put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void append(std::string& out, const std::vector<std::uint8_t>& bytes) {
  out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// TIFF wants offsets to be even, so this runs before an offset is taken, never between taking it
// and appending the data.
void align(std::string& out) {
  if (out.size() % 2) out.push_back('\0');
}

// Overwrites in place; the four bytes must already exist.
void patch32(std::string& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(v >> (8 * i));
}

// Appends everything `ifd` points to, then its directory; returns the
// directory's offset and where its next-IFD field lies.
std::pair<std::uint32_t, std::size_t> place(const TiffIfd& ifd, std::string& out) {
  // Works on a copy, since the offset entries added below depend on this output and must not stay
  // in the caller's directory.
  std::vector<TiffEntry> entries = ifd.entries;
  if (!ifd.strip.empty()) {
    align(out);
    // Read after aligning and before appending, so out.size() is exactly where the strip will
    // start.
    entries.push_back(TiffEntry::longs(273, {static_cast<std::uint32_t>(out.size())}));
    entries.push_back(TiffEntry::longs(279, {static_cast<std::uint32_t>(ifd.strip.size())}));
    // The same bytes are announced a second time through the JPEG interchange tags, for readers
    // that look there.
    if (ifd.stripIsJpegInterchange) {
      entries.push_back(TiffEntry::longs(513, {static_cast<std::uint32_t>(out.size())}));
      entries.push_back(TiffEntry::longs(514, {static_cast<std::uint32_t>(ifd.strip.size())}));
    }
    append(out, ifd.strip);
  }
  if (!ifd.subIfds.empty()) {
    std::vector<std::uint32_t> offsets;
    // Recursion writes each child in full first. Its next-IFD field is dropped and stays 0, so
    // children are reached through tag 330 and not through the chain.
    for (const TiffIfd& sub : ifd.subIfds) offsets.push_back(place(sub, out).first);
    entries.push_back(TiffEntry::longs(330, offsets));
  }
  // Only the first element of exif is written.
  if (!ifd.exif.empty()) entries.push_back(TiffEntry::longs(34665, {place(ifd.exif.front(), out).first}));
  // TIFF requires ascending tags, while callers add them in any order; entries with equal tags
  // keep the order they were added in.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });

  // Runs parallel to the sorted entries, so no entry may be added or moved from here on. A 0
  // stands for a value that fits in the entry itself.
  std::vector<std::uint32_t> valueOffsets;
  for (const TiffEntry& e : entries) {
    if (e.bytes.size() > 4) {
      align(out);
      valueOffsets.push_back(static_cast<std::uint32_t>(out.size()));
      append(out, e.bytes);
    } else {
      valueOffsets.push_back(0);
    }
  }
  align(out);
  const auto dir = static_cast<std::uint32_t>(out.size());
  std::vector<std::uint8_t> d;
  put16(d, static_cast<std::uint16_t>(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TiffEntry& e = entries[i];
    put16(d, e.tag);
    put16(d, e.type);
    put32(d, e.count);
    if (e.bytes.size() > 4) {
      put32(d, valueOffsets[i]);
    } else {
      // Values of up to 4 bytes are stored in the offset field, from its first byte and padded
      // with zeros: a single short 1 becomes 01 00 00 00.
      std::vector<std::uint8_t> v = e.bytes;
      v.resize(4, 0);
      d.insert(d.end(), v.begin(), v.end());
    }
  }
  // Computed before the link is appended, so it points at the link: with 3 entries that is dir + 2
  // + 3 × 12 = dir + 38.
  const std::size_t next = dir + d.size();
  put32(d, 0);
  append(out, d);
  return {dir, next};
}

std::vector<std::uint8_t> gradientRGB(int width, int height) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
      // Runs from 0 at the first column to 255 at the last; max() avoids a division by zero in a
      // picture one pixel wide.
      p[0] = static_cast<std::uint8_t>(255 * x / std::max(1, width - 1));
      p[1] = static_cast<std::uint8_t>(255 * y / std::max(1, height - 1));
      p[2] = 128;
    }
  }
  return rgb;
}

}  // namespace

TiffEntry TiffEntry::shorts(std::uint16_t tag, const std::vector<std::uint16_t>& values) {
  TiffEntry e{tag, shortType, static_cast<std::uint32_t>(values.size()), {}};
  for (auto v : values) put16(e.bytes, v);
  return e;
}

TiffEntry TiffEntry::longs(std::uint16_t tag, const std::vector<std::uint32_t>& values) {
  TiffEntry e{tag, longType, static_cast<std::uint32_t>(values.size()), {}};
  for (auto v : values) put32(e.bytes, v);
  return e;
}

TiffEntry TiffEntry::bytesOf(std::uint16_t tag, const std::vector<std::uint8_t>& values) {
  return {tag, byte, static_cast<std::uint32_t>(values.size()), values};
}

TiffEntry TiffEntry::undefined(std::uint16_t tag, const std::vector<std::uint8_t>& values) {
  return {tag, undefinedType, static_cast<std::uint32_t>(values.size()), values};
}

TiffEntry TiffEntry::text(std::uint16_t tag, const std::string& value) {
  // The count includes the closing NUL, as TIFF asks: "Canon" counts 6 and is therefore stored
  // outside its entry.
  TiffEntry e{tag, ascii, static_cast<std::uint32_t>(value.size() + 1), {}};
  e.bytes.assign(value.begin(), value.end());
  e.bytes.push_back(0);
  return e;
}

// Stored in millionths, so 0.004 becomes 4000 / 1000000. Values must lie between 0 and about 4294
// to fit the unsigned numerator.
TiffEntry TiffEntry::rationals(std::uint16_t tag, const std::vector<double>& values) {
  TiffEntry e{tag, rational, static_cast<std::uint32_t>(values.size()), {}};
  for (double v : values) {
    put32(e.bytes, static_cast<std::uint32_t>(std::lround(v * 1e6)));
    put32(e.bytes, 1000000);
  }
  return e;
}

// As rationals(), but negative values are kept in two's complement: -0.5 has the numerator
// -500000. The range is about ±2147.
TiffEntry TiffEntry::srationals(std::uint16_t tag, const std::vector<double>& values) {
  TiffEntry e{tag, srational, static_cast<std::uint32_t>(values.size()), {}};
  for (double v : values) {
    put32(e.bytes, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 1e6))));
    put32(e.bytes, 1000000);
  }
  return e;
}

std::string writeTiff(const std::vector<TiffIfd>& chain) {
  // The explicit length keeps the NUL bytes, at the first of which a plain literal would end.
  std::string out("II*\0\0\0\0\0", 8);
  // Offset 4 is the header's pointer to the first directory; after that, link is the previous
  // directory's next-IFD field. The last one keeps its 0, which ends the chain.
  std::size_t link = 4;
  for (const TiffIfd& ifd : chain) {
    const auto [dir, next] = place(ifd, out);
    patch32(out, link, dir);
    link = next;
  }
  return out;
}

std::vector<std::uint8_t> makeJpeg(int width, int height) {
  tjhandle tj = tjInitCompress();
  if (!tj) throw std::runtime_error("tjInitCompress failed");
  std::vector<std::uint8_t> rgb = gradientRGB(width, height);
  // Starting from null lets TurboJPEG allocate the buffer, which must go back through tjFree on
  // the failure path too.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int r = tjCompress2(tj, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, 85, 0);
  tjDestroy(tj);
  if (r != 0) {
    tjFree(out);
    throw std::runtime_error("tjCompress2 failed");
  }
  // Copied so that the library's buffer can be released before returning.
  std::vector<std::uint8_t> jpeg(out, out + size);
  tjFree(out);
  return jpeg;
}

std::string makeRgbTiff(int width, int height) {
  TiffIfd ifd;
  ifd.add(TiffEntry::longs(256, {static_cast<std::uint32_t>(width)}))
      .add(TiffEntry::longs(257, {static_cast<std::uint32_t>(height)}))
      .add(TiffEntry::shorts(258, {8, 8, 8}))
      .add(TiffEntry::shorts(259, {1}))
      .add(TiffEntry::shorts(262, {2}))
      .add(TiffEntry::shorts(277, {3}))
      .add(TiffEntry::longs(278, {static_cast<std::uint32_t>(height)}))
      .add(TiffEntry::shorts(284, {1}));
  // Added as the strip, so place() supplies the offset and byte count tags.
  ifd.strip = gradientRGB(width, height);
  return writeTiff({ifd});
}

std::string makeDng(const DngOptions& o) {
  const std::size_t count = std::size_t{o.width} * o.height;
  std::vector<std::uint16_t> pixels = o.pixels;
  if (pixels.empty()) {
    for (std::size_t i = 0; i < count; ++i) {
      // The default picture is a ramp from 0 to just under half the white level: 4 pixels at 4095
      // give 0, 511, 1023, 1535.
      pixels.push_back(static_cast<std::uint16_t>(o.whiteLevel / 2 * i / std::max<std::size_t>(count, 1)));
    }
  }
  // Guards pixels passed by the caller; a generated ramp has the right count already.
  if (pixels.size() != count) throw std::invalid_argument("makeDng: pixels must be width × height");

  TiffIfd raw;
  raw.add(TiffEntry::longs(254, {0}))
      .add(TiffEntry::longs(256, {o.width}))
      .add(TiffEntry::longs(257, {o.height}))
      .add(TiffEntry::shorts(258, {16}))
      .add(TiffEntry::shorts(259, {1}))
      .add(TiffEntry::shorts(262, {32803}))
      .add(TiffEntry::text(271, o.make))
      .add(TiffEntry::text(272, o.model))
      .add(TiffEntry::shorts(274, {o.orientation}))
      .add(TiffEntry::shorts(277, {1}))
      .add(TiffEntry::longs(278, {o.height}))
      .add(TiffEntry::shorts(284, {1}))
      .add(TiffEntry::shorts(33421, {o.cfaRepeat[0], o.cfaRepeat[1]}))
      .add(TiffEntry::bytesOf(33422, o.cfa))
      .add(TiffEntry::bytesOf(50706, {1, 4, 0, 0}))
      .add(TiffEntry::text(50708, o.make + " " + o.model))
      .add(TiffEntry::shorts(50713, {o.blackRepeat[0], o.blackRepeat[1]}))
      .add(TiffEntry::longs(50714, o.blackLevel))
      .add(TiffEntry::longs(50717, {o.whiteLevel}))
      .add(TiffEntry::srationals(50721, o.colorMatrix1))
      .add(TiffEntry::shorts(50778, {21}));
  if (o.dateTime) raw.add(TiffEntry::text(306, *o.dateTime));
  if (!o.asShotNeutral.empty()) raw.add(TiffEntry::rationals(50728, o.asShotNeutral));
  if (o.activeArea) {
    const auto& a = *o.activeArea;
    raw.add(TiffEntry::longs(50829, {a[0], a[1], a[2], a[3]}));
  }
  // Extras are added, not substituted: a tag already set above appears twice, the extra one
  // second.
  for (const TiffEntry& e : o.rawIfdExtra) raw.add(e);
  // Without any exposure value no EXIF directory is written and its pointer tag is absent.
  if (o.exposureTime || o.fNumber || o.iso || o.focalLength) {
    TiffIfd exif;
    if (o.exposureTime) exif.add(TiffEntry::rationals(33434, {*o.exposureTime}));
    if (o.fNumber) exif.add(TiffEntry::rationals(33437, {*o.fNumber}));
    if (o.iso) exif.add(TiffEntry::shorts(34855, {*o.iso}));
    if (o.focalLength) exif.add(TiffEntry::rationals(37386, {*o.focalLength}));
    raw.exif.push_back(std::move(exif));
  }
  for (std::uint16_t v : pixels) put16(raw.strip, v);

  for (const DngPreview& p : o.previews) {
    TiffIfd preview;
    preview.add(TiffEntry::longs(254, {1}))
        .add(TiffEntry::longs(256, {static_cast<std::uint32_t>(p.width)}))
        .add(TiffEntry::longs(257, {static_cast<std::uint32_t>(p.height)}))
        .add(TiffEntry::shorts(258, {8, 8, 8}))
        .add(TiffEntry::shorts(259, {7}))
        .add(TiffEntry::shorts(262, {6}))
        .add(TiffEntry::shorts(277, {3}))
        .add(TiffEntry::longs(278, {static_cast<std::uint32_t>(p.height)}));
    // Given bytes go in unchanged and are not checked against the stated size; without them a
    // gradient JPEG is encoded.
    preview.strip = p.bytes.empty() ? makeJpeg(p.width, p.height) : p.bytes;
    preview.stripIsJpegInterchange = true;
    raw.subIfds.push_back(std::move(preview));
  }
  // The raw image is the only directory in the chain; previews hang below it as sub-IFDs.
  return writeTiff({raw});
}

}  // namespace zelto
