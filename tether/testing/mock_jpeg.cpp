/*
 * Draws a seeded picture into an RGBA image and encodes it as JPEG, falling back to a fixed byte
 * string when the size is refused or encoding fails.
 */
#include "tether/testing/mock_jpeg.h"

#include <cmath>

#include "platform/imageio/image.h"
#include "platform/imageio/jpeg_codec.h"

namespace zelto::MockJPEG {

namespace {
std::uint8_t channel(double value) { return static_cast<std::uint8_t>(std::lround(255.0 * value)); }
}  // namespace

RGB background(std::int64_t seed) {
  // Seeds ten apart share a colour: 3 and 13 both give t = 0.3.
  const double t = static_cast<double>(seed % 10) / 10.0;
  return {channel(0.2 + 0.6 * t), channel(0.4), channel(0.8 - 0.5 * t)};
}

Bytes make(std::int64_t width, std::int64_t height, std::int64_t seed) {
  static const Bytes placeholder{0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xD9};
  if (width <= 0 || height <= 0 || width * height > kMaxJpegPixels) return placeholder;
  Image image(width, height);
  const RGB bg = background(seed);
  // For 160 × 120 the white area covers x 40 to 119 and y 30 to 89, as the upper bounds are
  // exclusive.
  const std::int64_t x0 = width / 4, y0 = height / 4, x1 = x0 + width / 2, y1 = y0 + height / 2;
  for (std::int64_t y = 0; y < height; ++y) {
    for (std::int64_t x = 0; x < width; ++x) {
      std::uint8_t* p = image.pixel(x, y);
      const bool white = x >= x0 && x < x1 && y >= y0 && y < y1;
      p[0] = white ? 255 : bg.r;
      p[1] = white ? 255 : bg.g;
      p[2] = white ? 255 : bg.b;
      p[3] = 255;
    }
  }
  auto jpeg = encodeJpeg(image, 0.7);
  return jpeg ? std::move(*jpeg) : placeholder;
}

}  // namespace zelto::MockJPEG
