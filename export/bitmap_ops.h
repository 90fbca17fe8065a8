// export/bitmap_ops.h: the CPU operations that finish a rendered bitmap:
// target size for a long-edge limit, Lanczos scaling, output sharpening,
// colour-space conversion.
//
// Every operation returns a new bitmap and never changes its input; one
// that has nothing to do returns the input itself (same buffer). Scaling is
// OpenCV's Lanczos (8×8 taps) on all four components. Sharpening is an
// unsharp mask without threshold: at 8 bits per colour channel over three
// box blurs (width round(sqrt(4r²+1)), odd, at least 3) with replicated
// edges; at 16 bits on Rec. 709 luma only, over a separable Gaussian of
// 2·ceil(3r)+1 taps, the same correction added to red, green and blue so
// hues do not shift. The fourth component is never changed by sharpening
// or conversion. Conversion is a Little CMS integer transform, relative
// colorimetric, cached per pair of spaces and depth.
//
// Example:
//   auto out = BitmapOps::finish(bitmap, settings);  // scale, sharpen, convert
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "export/export_bitmap.h"
#include "export/export_error.h"

namespace zelto::BitmapOps {

/// The size a bitmap shrinks to under `maxLongEdge`, or none when it fits
/// (or the limit is absent or below 1). Halves round away from zero; each
/// side is at least 1.
std::optional<std::pair<std::int64_t, std::int64_t>> scaledSize(std::int64_t width, std::int64_t height,
                                                                std::optional<std::int64_t> maxLongEdge);
/// Throws ExportError::renderFailed when OpenCV refuses the resize.
ExportBitmap scale(const ExportBitmap& bitmap, std::optional<std::int64_t> maxLongEdge);

struct SharpeningParameters {
  float amount = 0;  // fraction of (pixel − blurred) added back
  float radius = 0;  // Gaussian standard deviation, pixels
};
/// none → none; screen → 0.5, max(0.0004 L, 0.6); print → 0.8, max(0.0007 L, 1.0).
std::optional<SharpeningParameters> sharpeningParameters(OutputSharpening choice, std::int64_t longEdge);
/// The box width of the 8-bit blur for `radius`.
int boxWidth(float radius);
/// The normalised Gaussian taps of the 16-bit blur for `radius`.
std::vector<float> gaussianTaps(float radius);
/// Throws ExportError::renderFailed when a blur fails.
ExportBitmap sharpen(const ExportBitmap& bitmap, OutputSharpening choice);

/// Throws ExportError::encodeFailed when the transform cannot be made.
ExportBitmap convert(const ExportBitmap& bitmap, ExportColorSpace target);

/// The ICC profile of `space` (sRGB, Display P3, Adobe RGB (1998)).
std::span<const std::uint8_t> iccProfile(ExportColorSpace space);

/// scale, then sharpen, then convert; the first error is thrown.
ExportBitmap finish(const ExportBitmap& bitmap, const ExportSettings& settings);

}  // namespace zelto::BitmapOps
