// files/preview_coding.h: preview images from files and bytes and back.
//
// The disk cache decodes its JPEG files with `loadImage` and writes them
// with `encodeImage`; the provider makes tier-sized previews from embedded
// JPEGs with `makeThumbnail` and scales edited renditions with `downscale`.
// None keeps state or throws: each returns nothing when it cannot produce a
// result. Thumbnails are decoded at the smallest DCT scale that still
// reaches the target and then area-averaged to the exact size (never
// enlarged); an embedded JPEG that records its own EXIF orientation is
// turned by that, one that does not by the RAW photo's orientation.
//
// Example:
//   auto [img, undersized] = *makeThumbnail(jpegBytes, PreviewTier::grid, 6);
//   ImageRef fit = downscale(*edited, 2560);   // nullptr when not larger
//   auto bytes = encodeImage(*img, "public.jpeg", 0.82);
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "files/preview_types.h"

namespace zelto {

/// The JPEG file at `file`, fully decoded now; nullptr when it cannot be
/// read or decoded.
ImageRef loadImage(const std::filesystem::path& file);

/// The image encoded as `typeIdentifier` (only "public.jpeg" is supported)
/// at `quality` 0…1.
std::optional<std::vector<std::uint8_t>> encodeImage(const Image& image,
                                                     std::string_view typeIdentifier,
                                                     double quality);

/// The larger of the encoded image's pixel width and height.
std::optional<std::int64_t> sourceLongEdge(std::span<const std::uint8_t> encoded);

/// The image turned upright for EXIF orientation 2…8; nullptr for 1 or any
/// other value (the caller keeps what it had).
ImageRef applyOrientation(const Image& image, std::int64_t orientation);

/// A preview of `tier` from an embedded JPEG: long edge min(source, tier),
/// upright; `second` is true when the source was smaller than the tier.
std::optional<std::pair<ImageRef, bool>> makeThumbnail(std::span<const std::uint8_t> data,
                                                       PreviewTier tier,
                                                       std::int64_t orientation);

/// The image scaled so its long edge is `target` (sides rounded half away
/// from zero, at least 1); nullptr when `target` ≤ 0 or not smaller than
/// the image's long edge.
ImageRef downscale(const Image& image, std::int64_t target);

}  // namespace zelto
