// platform/imageio/jpeg_codec.h: JPEG in and out over TurboJPEG.
//
// Previews are decoded straight at the size they are needed: TurboJPEG's
// DCT scaling (1/2, 1/4 or 1/8, the scales with SIMD inverse DCTs) gives
// the smallest decode whose long edge still reaches the request, and an
// area downscale (image.h) takes it the rest of the way. Nothing here throws; each function returns nothing (nullptr or
// nullopt) for bytes it cannot handle, and callers treat that as "no image
// from this source".
//
// Example:
//   auto info = readJpegInfo(bytes);         // 1600 × 1067, orientation 6
//   ImageRef img = decodeJpeg(bytes, 1024);  // decoded at 1/1 (1600 ≥ 1024)
//   auto jpeg = encodeJpeg(*img, 0.82);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/imageio/image.h"

namespace zelto {

/// The largest frame we decode (256 MP, 1 GB as RGBA). Larger frames, and
/// frames larger than their compressed bytes could possibly encode, are
/// refused by every function here.
inline constexpr std::int64_t kMaxJpegPixels = std::int64_t{1} << 28;

struct JpegInfo {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::optional<std::int64_t> orientation;  // EXIF orientation tag, when the file has one

  std::int64_t longEdge() const { return width > height ? width : height; }
};

/// The header facts of a JPEG; nullopt when the bytes are no JPEG or carry
/// no frame size.
std::optional<JpegInfo> readJpegInfo(std::span<const std::uint8_t> jpeg);

/// Decodes the JPEG, reduced by the largest halving DCT scale whose long
/// edge is still at least `minLongEdge` (0: full size). Where even 1/8 leaves
/// twice the request or more, the decode also averages k × k blocks as the
/// rows arrive, so memory follows the request rather than the frame. Uses the fast integer
/// DCT: a grid-tier cache hit stays under 3 ms, and at preview quality the
/// difference from the exact DCT is invisible. A decode at least 1.5 times
/// the request, which the caller reduces further, replicates subsampled
/// chroma instead of interpolating it. nullptr when it does not decode.
ImageRef decodeJpeg(std::span<const std::uint8_t> jpeg, std::int64_t minLongEdge = 0);

/// Decodes the JPEG reduced to exactly `width` × `height` (each at most the
/// frame's): at the smallest DCT scale that covers both, then area averaged
/// (`areaDownscale`'s weights) as the rows arrive, so no frame-sized
/// picture is made; subsampled chroma is replicated as by decodeJpeg when
/// the decode is 1.5 times the result or more. Results of several
/// megapixels (a fit preview) are decoded in bands of rows side by side on
/// the shared worker pool, each decoder skipping to its band. nullptr when
/// it does not decode or the size is out of range.
ImageRef decodeJpegResized(std::span<const std::uint8_t> jpeg, std::int64_t width, std::int64_t height);

/// Baseline JPEG at `quality` (0…1, mapped to TurboJPEG's 1…100) with 4:2:0
/// chroma; alpha is dropped. Images of 2 megapixels or more are encoded in
/// bands of rows side by side on the shared worker pool, joined by restart
/// markers; they decode to the same pixels as one piece. nullopt when
/// encoding fails or the image is empty.
std::optional<std::vector<std::uint8_t>> encodeJpeg(const Image& image, double quality);

}  // namespace zelto
