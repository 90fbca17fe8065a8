/*
 * Builds bitmaps whose buffer is known to be large enough for their size and depth. Both
 * constructors pass through one size check, which throws before any pixel is stored or asked for;
 * one then adopts the caller's bytes, the other packs them from a function. The finished buffer is
 * constant and shared, so copying or relabelling a bitmap leaves the pixels where they are.
 */
#include "export/export_bitmap.h"

#include <limits>
#include <string>

namespace zelto {
namespace {

std::size_t requiredBytes(std::int64_t width, std::int64_t height, int bits) {
  if (bits != 8 && bits != 16) {
    throw std::invalid_argument("bitmap bits per component must be 8 or 16, not " + std::to_string(bits));
  }
  if (width < 0 || height < 0) throw std::invalid_argument("bitmap size must not be negative");
  const std::int64_t bytesPerPixel = 4 * (bits / 8);
  // The limit is counted in pixels and compared by division, so the check itself cannot overflow.
  // At 16 bits and width 2^31 the greatest height is 2^29 - 1; one more would need 2^63 bytes. A
  // zero width skips the division and needs no bytes, so an empty bitmap is valid.
  const std::int64_t limit = std::numeric_limits<std::int64_t>::max() / bytesPerPixel;
  if (width != 0 && height > limit / width) throw std::invalid_argument("bitmap size overflows");
  return static_cast<std::size_t>(width * height * bytesPerPixel);
}

}  // namespace

ExportBitmap::ExportBitmap(std::int64_t width, std::int64_t height, int bits, ExportColorSpace space,
                           std::vector<std::uint8_t> data)
    : width_(width), height_(height), bits_(bits), colorSpace_(space) {
  // Only too little data is refused; surplus bytes stay in the buffer, but data() does not show
  // them.
  if (data.size() < requiredBytes(width, height, bits)) {
    throw std::invalid_argument("bitmap data holds " + std::to_string(data.size()) + " bytes, " +
                                std::to_string(requiredBytes(width, height, bits)) + " needed");
  }
  data_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(data));
}

ExportBitmap::ExportBitmap(std::int64_t width, std::int64_t height, int bits, ExportColorSpace space,
                           const std::function<std::uint32_t(std::int64_t, std::int64_t)>& pixel)
    : width_(width), height_(height), bits_(bits), colorSpace_(space) {
  std::vector<std::uint8_t> out(requiredBytes(width, height, bits), 0);
  std::size_t i = 0;
  auto put = [&](std::uint32_t v) {
    if (bits == 8) {
      out[i++] = static_cast<std::uint8_t>(v);
    } else {
      // Multiplying by 257 repeats the byte: 0x80 becomes 0x8080, and 255 becomes 65535, so full
      // scale stays full scale.
      const auto w = static_cast<std::uint16_t>(v * 257);
      out[i++] = static_cast<std::uint8_t>(w & 0xFF);
      out[i++] = static_cast<std::uint8_t>(w >> 8);
    }
  };
  for (std::int64_t y = 0; y < height; ++y) {
    for (std::int64_t x = 0; x < width; ++x) {
      // Called once per pixel, left to right; bits 24-31 of the result are ignored.
      const std::uint32_t c = pixel(x, y);
      put(c & 0xFF);
      put((c >> 8) & 0xFF);
      put((c >> 16) & 0xFF);
      put(0xFF);
    }
  }
  data_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(out));
}

ExportBitmap ExportBitmap::relabelled(ExportColorSpace space) const {
  // Copies the pointer to the pixels, not the pixels, so the result shares its buffer with this
  // bitmap, whose own label stays.
  ExportBitmap copy = *this;
  copy.colorSpace_ = space;
  return copy;
}

}  // namespace zelto
