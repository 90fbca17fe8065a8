// export/export_bitmap.h: a rendered image in memory, from a renderer
// through the bitmap operations to the writer.
//
// Layout (RGBX): rows top to bottom, no padding, four components per pixel
// (red, green, blue, and a fourth that readers ignore and producers set to
// full scale); unsigned bytes at 8 bits, unsigned 16-bit little-endian at
// 16 bits. The constructor refuses a bitmap that breaks the invariant
// (8 or 16 bits, at least width × height × 4 × bytes of data, sizes that
// fit), so no broken bitmap ever reaches an encoder. Pixels are shared
// copy-on-write: copies are cheap, and an operation that writes makes its
// own buffer, so changing one copy never changes another.
//
// Example:
//   ExportBitmap b(2, 1, 16, ExportColorSpace::sRGB,
//                  [](int64_t x, int64_t) { return x == 0 ? 0x0000FFu : 0x00FF00u; });
//   b.bytesPerRow() == 16
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

#include "export/export_settings.h"

namespace zelto {

class ExportBitmap {
 public:
  /// Throws std::invalid_argument when the invariant does not hold.
  ExportBitmap(std::int64_t width, std::int64_t height, int bitsPerComponent,
               ExportColorSpace colorSpace, std::vector<std::uint8_t> data);
  /// Fills a zeroed buffer from `pixel(x, y)` (red in bits 0-7, green 8-15,
  /// blue 16-23), row by row; 16-bit values are v × 257, the fourth full scale.
  ExportBitmap(std::int64_t width, std::int64_t height, int bitsPerComponent,
               ExportColorSpace colorSpace,
               const std::function<std::uint32_t(std::int64_t x, std::int64_t y)>& pixel);

  std::int64_t width() const { return width_; }
  std::int64_t height() const { return height_; }
  int bitsPerComponent() const { return bits_; }
  ExportColorSpace colorSpace() const { return colorSpace_; }
  std::int64_t bytesPerRow() const { return width_ * 4 * (bits_ / 8); }
  /// Bytes of the pixels (bytesPerRow × height); the buffer may hold more.
  std::size_t byteCount() const { return static_cast<std::size_t>(bytesPerRow() * height_); }
  std::span<const std::uint8_t> data() const { return {data_->data(), byteCount()}; }
  /// True when both share one pixel buffer (an operation had nothing to do).
  bool sharesBuffer(const ExportBitmap& other) const { return data_ == other.data_; }

  /// The same pixels labelled as another colour space (no conversion).
  ExportBitmap relabelled(ExportColorSpace space) const;

 private:
  std::int64_t width_;
  std::int64_t height_;
  int bits_;
  ExportColorSpace colorSpace_;
  std::shared_ptr<const std::vector<std::uint8_t>> data_;
};

}  // namespace zelto
