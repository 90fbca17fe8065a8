// platform/vision/grey_image.h: the resampled grey and colour copies that the
// image analyses work on, made the way a desktop bitmap context would.
//
// Colour becomes grey as Rec. 601 luma of the sRGB-encoded bytes (what a
// device-grey context computes); alpha is ignored. Reductions average the
// source area (no aliasing), enlargements interpolate bicubically. Regions
// are in pixels with the origin at the top-left and must lie inside the
// image; every function is pure and safe from any thread.
//
// Example:
//   std::vector<std::uint8_t> g = greyScaled(*image, fullRect(*image), 512, 341);
//   g[y * 512 + x]   // 0...255
#pragma once

#include <cstdint>
#include <vector>

#include "platform/imageio/image.h"

namespace zelto {

struct PixelRegion {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool operator==(const PixelRegion&) const = default;
};

inline PixelRegion fullRect(const Image& image) { return {0, 0, image.width(), image.height()}; }

/// `region` of `image` as `width` × `height` grey bytes, rows from the top.
/// Empty when the region or the size is empty or the region leaves the image.
std::vector<std::uint8_t> greyScaled(const Image& image, PixelRegion region, std::int64_t width,
                                     std::int64_t height);

/// The whole image as `width` × `height` RGB bytes (3 per pixel), rows from
/// the top; empty for an empty image or size.
std::vector<std::uint8_t> rgbScaled(const Image& image, std::int64_t width, std::int64_t height);

}  // namespace zelto
