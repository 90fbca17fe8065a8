// platform/vision/horizon_detector.h: the tilt of a photo's horizon, found as
// its strongest long near-level edge.
//
// The stand-in for the platform's horizon request, built from classical
// image analysis. The luminance plane is reduced to a long edge of 256
// pixels and lightly blurred, so that grain and fine texture (leaves, waves)
// vote little. Edge pixels whose edge lies within 30 degrees of level vote,
// with their gradient magnitude, for the straight lines near their own tilt
// (a weighted Hough transform in 0.25-degree steps); the line with the most
// weight is the horizon when its edge pixels span at least half the width.
// A weighted least-squares fit of those pixels gives its tilt. Pure and safe
// from any thread.
//
// Example:
//   auto tilt = HorizonDetector::detect(luma, 640, 427);
//   if (tilt) geometry.angle = *tilt;  // levels the photo
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace zelto::HorizonDetector {

/// The straighten angle that levels the horizon of a row-major luminance
/// image (row 0 at the top, any brightness scale), in degrees within
/// -30...30, in the sense of `Geometry::angle`: a horizon falling to the
/// right gives a negative angle. Nothing when a side is below 16 pixels, the
/// list does not hold exactly width x height values, or no straight edge
/// within 30 degrees of level spans half the width. Non-finite pixels count
/// as 0.
std::optional<float> detect(std::span<const float> luminance, std::int64_t width, std::int64_t height);

}  // namespace zelto::HorizonDetector
