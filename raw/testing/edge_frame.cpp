/*
 * Builds the framed test photo and measures how much bright frame shows up in a rendered picture.
 * The two levels, 300 and 3800 of a white level of 4095, lie far apart so that a rendered pixel
 * falls clearly on one side of the threshold.
 */
#include "raw/testing/edge_frame.h"

#include <algorithm>
#include <vector>

#include "raw/testing/tiff_writer.h"

namespace zelto {

std::string edgeFramedDng(std::uint32_t width, std::uint32_t height) {
  constexpr std::uint32_t frame = 3;
  DngOptions o;
  o.width = width;
  o.height = height;
  o.whiteLevel = 4095;
  o.pixels.assign(static_cast<std::size_t>(width) * height, 300);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // Below a width of 3 the unsigned subtraction wraps, but x < frame already holds for each
      // column; heights behave alike.
      const bool edge = x < frame || y < frame || x >= width - frame || y >= height - frame;
      if (edge) o.pixels[static_cast<std::size_t>(y) * width + x] = 3800;
    }
  }
  return makeDng(o);
}

double brightShare(std::span<const std::uint8_t> rgba, std::int64_t width, std::int64_t height) {
  const std::int64_t margin = width > 20 && height > 20 ? 6 : 0;
  std::int64_t bright = 0, counted = 0;
  for (std::int64_t y = margin; y < height - margin; ++y) {
    for (std::int64_t x = margin; x < width - margin; ++x) {
      const std::uint8_t* p = rgba.data() + (y * width + x) * 4;
      // Alpha is left out.
      if (std::min({p[0], p[1], p[2]}) > 150) ++bright;
      ++counted;
    }
  }
  return counted ? static_cast<double>(bright) / static_cast<double>(counted) : 0;
}

}  // namespace zelto
