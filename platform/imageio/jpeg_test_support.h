// platform/imageio/jpeg_test_support.h: JPEG bytes for tests.
//
// Tests of orientation handling need JPEGs that carry an EXIF orientation
// tag; encoders here write none, so this inserts a minimal Exif APP1 right
// after the start-of-image marker.
#pragma once

#include <cstdint>
#include <vector>

namespace zelto::testing {

inline std::vector<std::uint8_t> withExifOrientation(std::vector<std::uint8_t> jpeg,
                                                     std::uint16_t orientation) {
  const std::vector<std::uint8_t> tiff = {
      'I', 'I', 42, 0, 8, 0, 0, 0,  // little-endian header, IFD0 at 8
      1, 0,                         // one entry
      0x12, 0x01, 3, 0, 1, 0, 0, 0,
      static_cast<std::uint8_t>(orientation), static_cast<std::uint8_t>(orientation >> 8), 0, 0,
      0, 0, 0, 0};  // no next IFD
  std::vector<std::uint8_t> app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  app1.insert(app1.end(), tiff.begin(), tiff.end());
  const std::size_t len = app1.size() - 2;
  app1[2] = static_cast<std::uint8_t>(len >> 8);
  app1[3] = static_cast<std::uint8_t>(len);
  jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
  return jpeg;
}

/// The JPEG with an Exif APP1 whose TIFF header points IFD0 at `ifdOffset`
/// (and nothing behind it): hostile offsets for the orientation reader.
inline std::vector<std::uint8_t> withExifIfdOffset(std::vector<std::uint8_t> jpeg,
                                                   std::uint32_t ifdOffset) {
  std::vector<std::uint8_t> app1 = {0xFF, 0xE1, 0, 18, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0,
                                    static_cast<std::uint8_t>(ifdOffset),
                                    static_cast<std::uint8_t>(ifdOffset >> 8),
                                    static_cast<std::uint8_t>(ifdOffset >> 16),
                                    static_cast<std::uint8_t>(ifdOffset >> 24), 1, 0};
  jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
  return jpeg;
}

/// The JPEG with its frame header (SOF0/SOF2) claiming `width` × `height`.
inline std::vector<std::uint8_t> withFrameSize(std::vector<std::uint8_t> jpeg, std::uint16_t width,
                                               std::uint16_t height) {
  for (std::size_t i = 2; i + 9 < jpeg.size();) {
    const std::uint8_t marker = jpeg[i + 1];
    if (marker == 0xC0 || marker == 0xC2) {
      jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<std::uint8_t>(height);
      jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<std::uint8_t>(width);
      break;
    }
    i += 2 + ((std::size_t{jpeg[i + 2]} << 8) | jpeg[i + 3]);
  }
  return jpeg;
}

}  // namespace zelto::testing
