// export/watermark_rasterizer.h: a watermark measured and drawn on the CPU.
//
// Text is one line set by Pango at 100 points in `fontName` (fontconfig
// substitutes a font for an unknown name, DejaVu Sans on a bare system),
// white for `lightText`, else black, measured by its ink extents (the
// drawn outlines, not the typographic box) and drawn by Cairo from
// outlines, scaled so that the ink exactly fills the bitmap. Images are
// decoded by platform/imageio (JPEG, PNG, TIFF), premultiplied and drawn
// stretched over the bitmap with Cairo's best filter. Hinting is off, so a
// line measures the same at any scale.
//
// The bitmap is Cairo's ARGB32: in memory blue, green, red, alpha per
// pixel, colour premultiplied, rows packed from the top, transparent where
// nothing is drawn. What cannot be measured or drawn is an
// ExportError::renderFailed that names the cause ("watermark image not
// readable: /marks/logo.png"); image files above 100 megapixels are refused
// before they are decoded.
//
// Example:
//   double a = WatermarkRasterizer::aspectRatio(mark);         // width / height
//   WatermarkBitmap b = WatermarkRasterizer::rasterize(mark, 120, 30);
#pragma once

#include <cstdint>
#include <vector>

#include "export/watermark.h"

namespace zelto {

inline constexpr std::int64_t kMaxWatermarkImagePixels = 100'000'000;

struct WatermarkBitmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgra;  // width x height x 4, premultiplied
};

struct WatermarkRasterizer {
  /// Width divided by height of the drawn mark. Throws renderFailed for an
  /// empty mark, an unreadable or oversized image, a text without ink.
  static double aspectRatio(const Watermark& mark);
  /// The mark drawn into `width` x `height` pixels; throws as aspectRatio,
  /// and for a side below 1.
  static WatermarkBitmap rasterize(const Watermark& mark, int width, int height);
};

}  // namespace zelto
