// platform/imageio/image.h: the decoded bitmap every preview path shares.
//
// `Image` is immutable once built and handed around as `ImageRef`
// (shared_ptr<const Image>), so caches, views and workers share one copy of
// the pixels. Pixels are 8-bit R, G, B, A in that byte order, rows from the
// top; `bytesPerRow` may exceed width × 4 (the memory cache charges it).
// Alpha is 255 everywhere for photos.
//
// Example:
//   ImageRef img = Image::make(4, 3);   // opaque black
//   img->pixel(1, 2)[0]                 // red byte of column 1, row 2
//   ImageRef up = orientImage(*img, 6); // 3 × 4, turned a quarter clockwise
//   ImageRef small = areaDownscale(*img, 2, 2);
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace zelto {

class Image;
using ImageRef = std::shared_ptr<const Image>;

class Image {
 public:
  /// A `width` × `height` image, opaque black; rows padded to `bytesPerRow`
  /// when that is larger than width × 4.
  Image(std::int64_t width, std::int64_t height, std::int64_t bytesPerRow = 0);
  static std::shared_ptr<Image> make(std::int64_t width, std::int64_t height);
  /// A `width` × `height` image whose bytes are left unset, for writers that
  /// set every byte of every row themselves (alpha included): fresh pages
  /// are touched once, by the writer, instead of being cleared first.
  static std::shared_ptr<Image> makeForOverwrite(std::int64_t width, std::int64_t height);

  std::int64_t width() const { return width_; }
  std::int64_t height() const { return height_; }
  std::int64_t bytesPerRow() const { return bytesPerRow_; }
  std::int64_t longEdge() const { return width_ > height_ ? width_ : height_; }
  const std::uint8_t* row(std::int64_t y) const { return pixels_.get() + y * bytesPerRow_; }
  std::uint8_t* row(std::int64_t y) { return pixels_.get() + y * bytesPerRow_; }
  const std::uint8_t* pixel(std::int64_t x, std::int64_t y) const { return row(y) + x * 4; }
  std::uint8_t* pixel(std::int64_t x, std::int64_t y) { return row(y) + x * 4; }
  std::span<const std::uint8_t> bytes() const {
    return {pixels_.get(), static_cast<std::size_t>(bytesPerRow_ * height_)};
  }

 private:
  struct Unset {};
  Image(std::int64_t width, std::int64_t height, Unset);

  std::int64_t width_;
  std::int64_t height_;
  std::int64_t bytesPerRow_;
  std::unique_ptr<std::uint8_t[]> pixels_;
};

/// `image` turned upright for EXIF orientation 2...8 (8 and 6 a quarter turn
/// counter-clockwise and clockwise, 5 and 7 the transposes); nullptr for 1
/// or any other value.
ImageRef orientImage(const Image& image, std::int64_t orientation);

/// `image` reduced to `width` × `height` (each at most the source's) by
/// area averaging: every output pixel is the mean of the source area it
/// covers, partial pixels weighted by their covered fraction, which avoids
/// the aliasing of point sampling on large reductions. Alpha becomes 255.
/// Computed in fixed point on SIMD lanes (rows combined over their whole
/// width, then columns a pixel of two output rows at a time); within one
/// level of the exact mean. Sources of 1.5 megapixels or more are reduced in bands of rows on
/// the shared worker pool beside the calling thread.
ImageRef areaDownscale(const Image& image, std::int64_t width, std::int64_t height);

/// The reduction of `areaDownscale` for a source whose rows arrive a run at
/// a time (a decoder's scanlines): which source rows a run of output rows
/// reads, and those output rows from a buffer holding them. The same
/// weights, so the pixels equal those of `areaDownscale` on the whole source.
class AreaReduction {
 public:
  /// Throws std::invalid_argument when the target is empty or larger than
  /// the source.
  AreaReduction(std::int64_t sourceWidth, std::int64_t sourceHeight, std::int64_t width, std::int64_t height);
  ~AreaReduction();
  AreaReduction(const AreaReduction&) = delete;
  AreaReduction& operator=(const AreaReduction&) = delete;

  std::int64_t width() const;
  std::int64_t height() const;
  /// The source rows [first, last) that output rows [begin, end) read.
  std::pair<std::int64_t, std::int64_t> sourceRows(std::int64_t begin, std::int64_t end) const;
  /// Output rows [begin, end) of `out` (width() × height()); `rows` holds
  /// source row `firstRow` and the following ones `stride` bytes apart, at
  /// least those `sourceRows(begin, end)` names.
  void reduce(const std::uint8_t* rows, std::int64_t firstRow, std::ptrdiff_t stride, Image& out,
              std::int64_t begin, std::int64_t end) const;

 private:
  struct Weights;
  std::unique_ptr<const Weights> weights_;
};

}  // namespace zelto
