/*
 * Turns an ExportBitmap into the bytes of a JPEG, TIFF or PNG file, held in memory throughout.
 * encodeImage picks the encoder by format, and each encoder asks BitmapOps::iccProfile for the
 * colour profile and hands it to its library or, for JPEG, splices it into the finished stream.
 * TIFF and PNG go row by row through packRow into a scratch row of three samples per pixel, while
 * TurboJPEG reads the four-component rows directly. The C libraries report failure by return code
 * or longjmp; the encoders release the library's handle and turn this into
 * ExportError::encodeFailed.
 */
#include "export/image_encoder.h"

#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>

#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "export/bitmap_ops.h"
#include "export/export_error.h"

namespace zelto {
namespace {

// ---- JPEG -------------------------------------------------------------

// APP2 segments of at most 65519 profile bytes each: "ICC_PROFILE\0",
// the chunk's number from 1 and the chunk count.
std::vector<std::uint8_t> iccSegments(std::span<const std::uint8_t> icc) {
  // With a full chunk, the length field below is 2 + 12 + 2 + 65519 = 65535, the largest value its
  // two bytes can hold. An empty profile gives a count of 0 and so no segment at all.
  constexpr std::size_t maxChunk = 65519;
  const std::size_t count = (icc.size() + maxChunk - 1) / maxChunk;
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t n = std::min(maxChunk, icc.size() - i * maxChunk);
    // A JPEG segment length counts its own two bytes but not the marker: 2 for itself, 12 for the
    // tag, 2 for chunk number and count, then the profile bytes.
    const std::size_t length = 2 + 12 + 2 + n;
    out.insert(out.end(), {0xFF, 0xE2, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
    const char tag[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', '\0'};
    out.insert(out.end(), tag, tag + 12);
    out.push_back(static_cast<std::uint8_t>(i + 1));
    out.push_back(static_cast<std::uint8_t>(count));
    out.insert(out.end(), icc.begin() + static_cast<std::ptrdiff_t>(i * maxChunk),
               icc.begin() + static_cast<std::ptrdiff_t>(i * maxChunk + n));
  }
  return out;
}

std::vector<std::uint8_t> encodeJPEG(const ExportBitmap& b, int quality) {
  // TJPF_RGBX means four bytes per pixel, so 16-bit samples would be read as twice as many wrong
  // pixels; hence the check comes before any encoding.
  if (b.bitsPerComponent() != 8) throw ExportError::encodeFailed("JPEG needs an 8-bit bitmap");
  // The unique_ptr destroys the handle on each way out, throws included. The output buffer is
  // separate: TurboJPEG allocates it, and tjFree has to release it.
  std::unique_ptr<void, decltype(&tjDestroy)> tj(tjInitCompress(), &tjDestroy);
  if (!tj) throw ExportError::encodeFailed("cannot start the JPEG encoder");
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const int subsampling = quality >= 90 ? TJSAMP_444 : TJSAMP_420;
  // bytesPerRow is passed as the pitch, so rows may be longer than width * 4 bytes.
  if (tjCompress2(tj.get(), b.data().data(), static_cast<int>(b.width()), static_cast<int>(b.bytesPerRow()),
                  static_cast<int>(b.height()), TJPF_RGBX, &jpeg, &size, subsampling, quality,
                  TJFLAG_ACCURATEDCT) != 0) {
    // Copied into a string because the text belongs to the library, not to this function.
    const std::string why = tjGetErrorStr2(tj.get());
    tjFree(jpeg);
    throw ExportError::encodeFailed("JPEG encoder: " + why);
  }
  // The ICC segments go right after SOI and the JFIF APP0 segment; the
  // file is put together in one buffer of its final size.
  std::size_t at = 2;
  // The APP0 length at bytes 4 and 5 is big-endian and counts from byte 4, so the segment ends at
  // 4 + length. The usual JFIF length of 16 puts the profile at byte 20. Without an APP0 segment
  // it goes right after the two SOI bytes, and min keeps a bad length inside the buffer.
  if (size > 6 && jpeg[2] == 0xFF && jpeg[3] == 0xE0) at = std::min<std::size_t>(4 + ((jpeg[4] << 8) | jpeg[5]), size);
  const auto segments = iccSegments(BitmapOps::iccProfile(b.colorSpace()));
  std::vector<std::uint8_t> out;
  out.reserve(size + segments.size());
  out.insert(out.end(), jpeg, jpeg + at);
  out.insert(out.end(), segments.begin(), segments.end());
  out.insert(out.end(), jpeg + at, jpeg + size);
  tjFree(jpeg);
  return out;
}

// ---- TIFF -------------------------------------------------------------

// libtiff writes through these procedures into a growing memory buffer.
struct MemoryFile {
  std::vector<std::uint8_t> bytes;
  // Offset of the next read or write. It may lie past the end of bytes after a seek; memRead then
  // returns 0 and memWrite grows the buffer.
  toff_t position = 0;
};

// Returns fewer bytes than asked for when the end is near, and 0 at or past it, as a file read
// would.
tsize_t memRead(thandle_t h, tdata_t data, tsize_t n) {
  auto* f = static_cast<MemoryFile*>(h);
  const auto available = f->position < f->bytes.size() ? f->bytes.size() - f->position : 0;
  const auto count = std::min<std::size_t>(static_cast<std::size_t>(n), available);
  std::memcpy(data, f->bytes.data() + f->position, count);
  f->position += count;
  return static_cast<tsize_t>(count);
}
tsize_t memWrite(thandle_t h, tdata_t data, tsize_t n) {
  auto* f = static_cast<MemoryFile*>(h);
  const auto end = f->position + static_cast<toff_t>(n);
  // Grows only when the write passes the end, so going back to patch an offset overwrites in
  // place. A gap left by a seek is filled with zeros by resize.
  if (end > f->bytes.size()) f->bytes.resize(end);
  std::memcpy(f->bytes.data() + f->position, data, static_cast<std::size_t>(n));
  f->position = end;
  return n;
}
toff_t memSeek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  const toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->position : f->bytes.size();
  f->position = base + off;
  return f->position;
}
// Nothing to close: the buffer belongs to encodeTIFF, which still needs it after TIFFClose.
int memClose(thandle_t) { return 0; }
toff_t memSize(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
// Returning 0 tells libtiff that mapping is not available, so it uses the read procedure instead.
int memMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void memUnmap(thandle_t, tdata_t, toff_t) {}

// Drops the fourth component of one row.
void packRow(const std::uint8_t* in, std::uint8_t* out, std::int64_t width, std::size_t sampleBytes) {
  for (std::int64_t x = 0; x < width; ++x) {
    std::memcpy(out + x * 3 * sampleBytes, in + x * 4 * sampleBytes, 3 * sampleBytes);
  }
}

std::vector<std::uint8_t> encodeTIFF(const ExportBitmap& b) {
  MemoryFile file;
  TIFF* tif = TIFFClientOpen("export", "w", &file, memRead, memWrite, memSeek, memClose, memSize, memMap, memUnmap);
  if (!tif) throw ExportError::encodeFailed("cannot start the TIFF encoder");
  const auto sampleBytes = static_cast<std::size_t>(b.bitsPerComponent() / 8);
  const auto icc = BitmapOps::iccProfile(b.colorSpace());
  // TIFFSetField is variadic and reads each argument by the type its tag prescribes, so the casts
  // on the 64-bit sizes are needed for correct values.
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(b.width()));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(b.height()));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(b.bitsPerComponent()));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(3));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  // LZW is the lossless compression of baseline TIFF 6.0 readers all know
  // (strict validators refuse Deflate); the predictor does most of the work.
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  // Must follow the compression tag, because libtiff knows the predictor tag only once the LZW
  // codec is set.
  TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  // Resolution is a required baseline tag; the metadata writer cannot add
  // it afterwards, as it leaves a TIFF's image-structure tags alone.
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 72.0f);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 72.0f);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  // The default strip size is worked out from the bytes in a scanline, so width, bit depth and
  // samples per pixel must be set before this.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(icc.size()), icc.data());
  std::vector<std::uint8_t> row(static_cast<std::size_t>(b.width()) * 3 * sampleBytes);
  bool ok = true;
  for (std::int64_t y = 0; y < b.height() && ok; ++y) {
    // libtiff's horizontal differencing may alter the row it is given, so it gets a scratch copy,
    // filled afresh for each y. 16-bit samples stay in host order, which the TIFF header records.
    packRow(b.data().data() + y * b.bytesPerRow(), row.data(), b.width(), sampleBytes);
    ok = TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) == 1;
  }
  ok = ok && TIFFWriteDirectory(tif) == 1;
  // Closed before the check so that failure also releases the handle, and before the buffer is
  // moved out, because closing can still write.
  TIFFClose(tif);
  if (!ok) throw ExportError::encodeFailed("TIFF encoder could not write the image");
  // The move is explicit because a member of a local object would otherwise be copied.
  return std::move(file.bytes);
}

// ---- PNG --------------------------------------------------------------

void pngWrite(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
void pngFlush(png_structp) {}
// libpng requires that an error handler does not return. The message is stored first, in
// encodePNG's `why`, which lies outside the frames that the jump abandons.
[[noreturn]] void pngError(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}
void pngWarning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp, so no C++ object with a destructor may
// live in this frame between setjmp and the end of encoding.
bool encodePNGRows(png_structp png, png_infop info, const ExportBitmap& b, std::vector<std::uint8_t>& row,
                   std::span<const std::uint8_t> icc) {
  // An error in the calls below lands here a second time with a nonzero value. The row buffer and
  // profile come in from the caller, so their destructors still run normally.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(b.width()), static_cast<png_uint_32>(b.height()),
               b.bitsPerComponent(), PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, icc.data(), static_cast<png_uint_32>(icc.size()));
  png_set_compression_level(png, 6);
  png_write_info(png, info);
  const auto sampleBytes = static_cast<std::size_t>(b.bitsPerComponent() / 8);
  for (std::int64_t y = 0; y < b.height(); ++y) {
    packRow(b.data().data() + y * b.bytesPerRow(), row.data(), b.width(), sampleBytes);
    if (sampleBytes == 2) {
      // Turns samples stored low byte first into PNG's order: 0x1234, held as 34 12, becomes 12
      // 34. Only the scratch row changes, not the bitmap.
      for (std::size_t i = 0; i + 1 < row.size(); i += 2) std::swap(row[i], row[i + 1]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  return true;
}

std::vector<std::uint8_t> encodePNG(const ExportBitmap& b) {
  std::vector<std::uint8_t> out;
  std::string why;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &why, pngError, pngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Also covers a failed png_create_write_struct, as info is then null too;
  // png_destroy_write_struct accepts a null png.
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    throw ExportError::encodeFailed("cannot start the PNG encoder");
  }
  png_set_write_fn(png, &out, pngWrite, pngFlush);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(b.width()) * 3 * static_cast<std::size_t>(b.bitsPerComponent() / 8));
  // A temporary profile lives until this full expression ends, and so outlasts the libpng calls
  // that read it.
  const bool ok = encodePNGRows(png, info, b, row, BitmapOps::iccProfile(b.colorSpace()));
  png_destroy_write_struct(&png, &info);
  if (!ok) throw ExportError::encodeFailed("PNG encoder: " + why);
  return out;
}

}  // namespace

std::vector<std::uint8_t> encodeImage(const ExportBitmap& bitmap, const ExportFormat& format) {
  switch (format.kind) {
    // Out-of-range qualities are pulled in rather than refused: 0 becomes 1 and 150 becomes 100.
    case ExportFormat::Kind::jpeg: return encodeJPEG(bitmap, static_cast<int>(std::clamp<std::int64_t>(format.quality, 1, 100)));
    case ExportFormat::Kind::tiff: return encodeTIFF(bitmap);
    case ExportFormat::Kind::png: return encodePNG(bitmap);
  }
  // Reached only when kind holds a value outside the three cases.
  throw ExportError::encodeFailed("unknown format");
}

}  // namespace zelto
