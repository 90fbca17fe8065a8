// recipe/upright_estimator.h: straighten and keystone proposals measured from
// the straight edges of a photo.
//
// Edge pixels of a small luminance rendering vote with the tilt of the edge
// through them. Only near-level (tilt within 30 degrees of horizontal) and
// near-plumb (within 30 degrees of vertical) edges count; a weighted 0.25-degree
// histogram of their tilt gives the rotation, and weighted straight-line fits
// of tilt against position give the keystone amounts. The results are in the
// units of `Geometry::angle` and of `Perspective::vertical` and `horizontal`:
// a vertical value found here gives a keystone row coefficient equal to the
// fitted slope. Thresholds are relative to the strongest edge, so any
// brightness scale works.
//
// Example:
//   auto r = UprightEstimator::estimate(luma, 256, 192, UprightMode::vertical);
//   if (r && r->confidence > 0.5) geometry.angle = r->angle;
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zelto {

enum class UprightMode {
  level,     // rotation only
  vertical,  // rotation and vertical keystone
  full,      // rotation, vertical and horizontal keystone
};

/// The raw text of a mode: "level", "vertical" or "full".
std::string_view toString(UprightMode mode);
/// Exactly the three raw texts; nothing for any other text.
std::optional<UprightMode> uprightModeFromString(std::string_view text);

struct UprightResult {
  float angle = 0;          // straighten angle, degrees, -30 to 30
  float vertical = 0;       // vertical keystone, -100 to 100; 0 when not estimated
  float horizontal = 0;     // horizontal keystone, -100 to 100; 0 when not estimated
  float confidence = 0;     // 0 to 1: share of the edge weight near the chosen angle
  std::int64_t edgeCount = 0;  // edge votes used
  bool operator==(const UprightResult&) const = default;
};

namespace UprightEstimator {

/// One strong edge pixel's vote.
struct Vote {
  float phi = 0;  // tilt from level (or plumb, in the vertical list), degrees, -30 to 30
  float x = 0;    // (column - width / 2) / (longer side / 2)
  float y = 0;    // (row - height / 2) / (longer side / 2)
  float w = 0;    // gradient magnitude
  bool operator==(const Vote&) const = default;
};

/// The proposal for a row-major luminance image (row 0 at the top). Nothing
/// when a side is below 16 pixels, the list does not hold exactly
/// width x height values, the image has no gradient, or fewer than 40 edge
/// pixels are near level or plumb. A non-finite pixel leaves no edge in its
/// 3 x 3 neighbourhood. Works
/// only on arrays it allocates and releases itself.
std::optional<UprightResult> estimate(std::span<const float> luminance, std::int64_t width,
                                      std::int64_t height, UprightMode mode);

}  // namespace UprightEstimator

}  // namespace zelto
