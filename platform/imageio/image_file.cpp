/*
 * Reads the size and pixels of JPEG, PNG and TIFF images, picking the format from a file's leading
 * bytes, not its extension. Decoding a file first reads its dimensions and compares the pixel
 * count with the caller's limit, so an oversized image is refused before its pixels are allocated.
 * The file is then opened afresh by the decoder for its format. Failures come back as an empty
 * optional or a null image.
 */
#include "platform/imageio/image_file.h"

#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace zelto {
namespace {

std::optional<ImageFileKind> sniff(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::array<unsigned char, 8> head{};
  // A file shorter than eight bytes fails this read and counts as unknown, whatever its first
  // bytes are.
  if (!in.read(reinterpret_cast<char*>(head.data()), head.size())) return std::nullopt;
  if (head[0] == 0xFF && head[1] == 0xD8) return ImageFileKind::jpeg;
  if (png_sig_cmp(head.data(), 0, head.size()) == 0) return ImageFileKind::png;
  // The number 42 in the file's own byte order: 42, 0 after II and 0, 42 after MM.
  if ((head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0) ||
      (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42)) {
    return ImageFileKind::tiff;
  }
  return std::nullopt;
}

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A nonzero return tells libtiff the message is handled, so its global handlers stay silent.
int quietTiffHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

std::unique_ptr<TIFF, TiffCloser> openTiff(const std::filesystem::path& file) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, quietTiffHandler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, quietTiffHandler, nullptr);
  TIFF* tif = TIFFOpenExt(file.c_str(), "r", options);
  // The open handle keeps its own copy of the handlers, so the options can go at once, whether or
  // not the open succeeded.
  TIFFOpenOptionsFree(options);
  return std::unique_ptr<TIFF, TiffCloser>(tif);
}

std::optional<ImageFileInfo> tiffInfo(TIFF* tif) {
  std::uint32_t w = 0, h = 0;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h)) return std::nullopt;
  if (w == 0 || h == 0) return std::nullopt;
  return ImageFileInfo{ImageFileKind::tiff, w, h};
}

ImageRef decodeTiff(const std::filesystem::path& file, std::int64_t maxPixels) {
  auto tif = openTiff(file);
  if (!tif) return nullptr;
  auto info = tiffInfo(tif.get());
  if (!info || info->pixelCount() > maxPixels) return nullptr;
  // Made without padding, so the rows are contiguous, as libtiff's raster requires.
  auto image = Image::make(info->width, info->height);
  // The RGBA reader gives associated alpha; it is undone below.
  auto* raster = reinterpret_cast<std::uint32_t*>(image->row(0));
  if (!TIFFReadRGBAImageOriented(tif.get(), static_cast<std::uint32_t>(info->width),
                                 static_cast<std::uint32_t>(info->height), raster, ORIENTATION_TOPLEFT, 0)) {
    return nullptr;
  }
  for (std::int64_t y = 0; y < image->height(); ++y) {
    std::uint8_t* p = image->row(y);
    for (std::int64_t x = 0; x < image->width(); ++x, p += 4) {
      // Raster and image share memory: the packed pixel is copied out before its four bytes are
      // overwritten in R, G, B, A order.
      const std::uint32_t v = raster[y * image->width() + x];
      const std::uint8_t a = static_cast<std::uint8_t>(TIFFGetA(v));
      const std::uint8_t rgb[3] = {static_cast<std::uint8_t>(TIFFGetR(v)), static_cast<std::uint8_t>(TIFFGetG(v)),
                                   static_cast<std::uint8_t>(TIFFGetB(v))};
      for (int c = 0; c < 3; ++c) {
        // Divides the colour by alpha, rounding to nearest: a stored 64 at alpha 128 gives (16320
        // + 64) / 128 = 128. Zero alpha is kept out of the division, and a colour above its alpha
        // is capped at 255.
        p[c] = (a == 0 || a == 255) ? (a == 0 ? 0 : rgb[c])
                                    : static_cast<std::uint8_t>(std::min(255, (rgb[c] * 255 + a / 2) / a));
      }
      p[3] = a;
    }
  }
  return image;
}

// Finishes a read begun on `png`: the whole image, or nullptr when it holds
// more than `maxPixels` pixels or its data are broken or cut short.
ImageRef finishPng(png_image& png, bool begun, std::int64_t maxPixels) {
  if (!begun) return nullptr;
  // Widened before multiplying, since 65536 × 65536 would wrap to 0 in 32 bits and pass the limit.
  if (static_cast<std::int64_t>(png.width) * png.height > maxPixels || png.width == 0 || png.height == 0) {
    png_image_free(&png);
    return nullptr;
  }
  // Must be set between begin and finish; libpng then converts palette, grey and 16-bit sources to
  // 8-bit RGBA.
  png.format = PNG_FORMAT_RGBA;
  auto image = Image::make(png.width, png.height);
  if (!png_image_finish_read(&png, nullptr, image->row(0), static_cast<png_int_32>(image->bytesPerRow()), nullptr)) {
    png_image_free(&png);
    return nullptr;
  }
  return image;
}

// libpng's simplified reader requires a zeroed struct with its version set before any begin call.
png_image emptyPng() {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  return png;
}

ImageRef decodePng(const std::filesystem::path& file, std::int64_t maxPixels) {
  png_image png = emptyPng();
  return finishPng(png, png_image_begin_read_from_file(&png, file.c_str()) != 0, maxPixels);
}

}  // namespace

ImageRef decodePngData(std::string_view bytes, std::int64_t maxPixels) {
  png_image png = emptyPng();
  return finishPng(png, png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()) != 0, maxPixels);
}

std::optional<ImageFileInfo> readImageFileInfo(const std::filesystem::path& file) {
  auto kind = sniff(file);
  if (!kind) return std::nullopt;
  switch (*kind) {
    case ImageFileKind::jpeg: {
      auto info = readJpegInfo(fileBytes(file));
      if (!info || info->width < 1 || info->height < 1) return std::nullopt;
      return ImageFileInfo{ImageFileKind::jpeg, info->width, info->height};
    }
    case ImageFileKind::png: {
      png_image png = emptyPng();
      if (!png_image_begin_read_from_file(&png, file.c_str())) return std::nullopt;
      ImageFileInfo info{ImageFileKind::png, png.width, png.height};
      // Only the header was read, so the reader state must be released here; the size is already
      // copied.
      png_image_free(&png);
      if (info.width < 1 || info.height < 1) return std::nullopt;
      return info;
    }
    case ImageFileKind::tiff: {
      auto tif = openTiff(file);
      if (!tif) return std::nullopt;
      return tiffInfo(tif.get());
    }
  }
  return std::nullopt;
}

ImageRef decodeImageFile(const std::filesystem::path& file, std::int64_t maxPixels) {
  auto info = readImageFileInfo(file);
  // The only pixel limit for JPEG, whose decoder is given none; the PNG and TIFF decoders check
  // again themselves.
  if (!info || info->pixelCount() > maxPixels) return nullptr;
  switch (info->kind) {
    case ImageFileKind::jpeg: return decodeJpeg(fileBytes(file));
    case ImageFileKind::png: return decodePng(file, maxPixels);
    case ImageFileKind::tiff: return decodeTiff(file, maxPixels);
  }
  return nullptr;
}

}  // namespace zelto
