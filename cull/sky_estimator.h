// cull/sky_estimator.h: the sky of a photo as a soft mask, without a learned
// model.
//
// A region is grown from sky-like pixels in the top 30% of the image (blue
// sky: blue above red and green and luma above 0.25; pale sky: luma above
// 0.62 with saturation below 0.18) through neighbours that are sky-like and
// differ in colour by less than 0.07. Textured parts (5 × 5 luma variance
// above 0.004) are removed, small holes (a pixel with 6 of 8 marked
// neighbours) filled in two passes, and the edge softened by two box blurs
// of radius min(W, H) / 200 (at least 1). Under 0.5% sky the mask is empty.
//
// Pure functions of their input, linear in the pixel count; safe from any
// thread.
//
// Example:
//   MaskBitmap sky = SkyEstimator::estimate(w, h, rgba);   // 255 where sky
#pragma once

#include <cstdint>
#include <vector>

#include "recipe/mask_bitmap.h"

namespace zelto::SkyEstimator {

/// The sky mask of a W × H 8-bit sRGB RGBA image (alpha ignored). For
/// W ≤ 8, H ≤ 8 or bytes of the wrong length: an all-zero mask of
/// max(W, 1) × max(H, 1).
MaskBitmap estimate(std::int64_t width, std::int64_t height, const std::vector<std::uint8_t>& rgba);

/// A horizontal then a vertical box blur of radius `radius`, edges repeated.
std::vector<float> boxBlur(const std::vector<float>& values, std::int64_t width, std::int64_t height,
                           std::int64_t radius);

}  // namespace zelto::SkyEstimator
