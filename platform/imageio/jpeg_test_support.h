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

}  // namespace zelto::testing
