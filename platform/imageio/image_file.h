// platform/imageio/image_file.h: JPEG, PNG and TIFF files read into an Image.
//
// The kind is taken from the file's first bytes, never from its name.
// PNG goes through libpng's simplified reader, TIFF through libtiff's RGBA
// reader (any sample layout, palette, 16-bit, with or without an alpha
// channel), JPEG through jpeg_codec.h. Decoded pixels carry straight
// (unpremultiplied) alpha; a file without alpha is opaque. Nothing here
// throws: a file that cannot be read gives nothing, and so does one whose
// header announces more than `maxPixels`, before any pixel is decoded.
//
// Example:
//   if (auto info = readImageFileInfo("/marks/logo.png")) aspect = info->width / double(info->height);
//   ImageRef logo = decodeImageFile("/marks/logo.png");   // nullptr when unreadable
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/imageio/image.h"
#include "platform/imageio/jpeg_codec.h"

namespace zelto {

enum class ImageFileKind { jpeg, png, tiff };

struct ImageFileInfo {
  ImageFileKind kind = ImageFileKind::jpeg;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t pixelCount() const { return width * height; }
};

/// The kind and size of a JPEG, PNG or TIFF file; nullopt when the file
/// cannot be opened, is of another kind or its header is broken.
std::optional<ImageFileInfo> readImageFileInfo(const std::filesystem::path& file);

/// The whole image of the file (the first page of a TIFF); nullptr when it
/// cannot be decoded or holds more than `maxPixels` pixels.
ImageRef decodeImageFile(const std::filesystem::path& file, std::int64_t maxPixels = kMaxJpegPixels);

/// The whole image of PNG bytes held in memory; nullptr when they are no
/// PNG, hold more than `maxPixels` pixels, or are broken or cut short
/// anywhere before the image's last row.
ImageRef decodePngData(std::string_view bytes, std::int64_t maxPixels);

}  // namespace zelto
