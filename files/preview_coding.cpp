/*
 * Turns JPEG bytes into preview images of a wanted size, and images back into JPEG.
 * `makeThumbnail` reads the header information, picks the target size, decodes, and turns the
 * result upright last; it shares the size rounding of `scaledSize` with `downscale`, so both give
 * equal dimensions for equal sources.
 */
#include "files/preview_coding.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "platform/imageio/jpeg_codec.h"

namespace zelto {

namespace {

// 1600 × 1067 to a target of 1024 scales by 0.64, and 682.88 rounds to 683. The floor of 1 keeps a
// very thin image from losing a side: 5000 × 1 to 256 would round to a height of 0.
std::pair<std::int64_t, std::int64_t> scaledSize(std::int64_t w, std::int64_t h,
                                                 std::int64_t target) {
  const double scale = static_cast<double>(target) / static_cast<double>(std::max(w, h));
  return {std::max<std::int64_t>(1, std::llround(w * scale)),
          std::max<std::int64_t>(1, std::llround(h * scale))};
}

}  // namespace

ImageRef loadImage(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return nullptr;
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  return decodeJpeg(bytes);
}

std::optional<std::vector<std::uint8_t>> encodeImage(const Image& image,
                                                     std::string_view typeIdentifier,
                                                     double quality) {
  if (typeIdentifier != "public.jpeg") return std::nullopt;
  return encodeJpeg(image, quality);
}

std::optional<std::int64_t> sourceLongEdge(std::span<const std::uint8_t> encoded) {
  auto info = readJpegInfo(encoded);
  if (!info) return std::nullopt;
  return info->longEdge();
}

ImageRef applyOrientation(const Image& image, std::int64_t orientation) {
  return orientImage(image, orientation);
}

std::optional<std::pair<ImageRef, bool>> makeThumbnail(std::span<const std::uint8_t> data,
                                                       PreviewTier tier,
                                                       std::int64_t orientation) {
  auto info = readJpegInfo(data);
  if (!info) return std::nullopt;
  const std::int64_t source = info->longEdge();
  const std::int64_t tierEdge = longEdge(tier);
  // Taking the smaller of the two means a small source keeps its size.
  const std::int64_t target = std::min(source, tierEdge);
  ImageRef thumb;
  if (source > target) {
    // Sizes follow from the full source so they do not depend on the DCT
    // scale the decode happens to use.
    auto [w, h] = scaledSize(info->width, info->height, target);
    thumb = decodeJpegResized(data, w, h);
  } else {
    thumb = decodeJpeg(data, target);
  }
  if (!thumb) return std::nullopt;
  // Only an embedded value of 2 or more overrides the photo's orientation; a recorded 1 counts
  // like none.
  const std::int64_t turn = info->orientation.value_or(1) >= 2 ? *info->orientation : orientation;
  if (turn >= 2) {
    // When no turned image comes back, the thumbnail stays as decoded.
    if (auto upright = orientImage(*thumb, turn)) thumb = std::move(upright);
  }
  // A source exactly as long as the tier is not undersized.
  return std::make_pair(thumb, source < tierEdge);
}

ImageRef downscale(const Image& image, std::int64_t target) {
  if (target <= 0 || target >= image.longEdge()) return nullptr;
  auto [w, h] = scaledSize(image.width(), image.height(), target);
  return areaDownscale(image, w, h);
}

}  // namespace zelto
