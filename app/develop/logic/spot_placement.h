// app/develop/logic/spot_placement.h: sizing on-photo tools, the fallback source
// of a heal spot and finding the spot end under the pointer.
//
// Radii are fractions of the source image's longer side; a tool sized in
// screen points covers more of the photo when zoomed out.
//
// Example:
//   float r = SpotPlacement::toolRadius(24, 2, 0.5, 6000);      // 24 pt at half size
//   MaskPoint s = SpotPlacement::offsetSource({0.2f, 0.5f}, 0.02f, {6000, 4000});  // x 0.26
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "app/develop/logic/mask_handles.h"

namespace zelto {

enum class SpotHandle { target, source };

namespace SpotPlacement {

/// `points` on the screen as a fraction of the longer side: points ×
/// pixels per point ÷ (view pixels per source pixel) ÷ longer side.
float toolRadius(double points, double viewScale, double mappingScale, double longSide);
/// Three radii to the right of the target (measured in x units), or to the
/// left when that leaves the image.
MaskPoint offsetSource(MaskPoint target, float radius, ImageExtent extent);

/// Where one spot's ends are on the screen (none: not placeable).
struct SpotEnds {
  std::optional<Point2D> target, source;
};
struct Hit {
  std::size_t index = 0;
  SpotHandle handle = SpotHandle::target;
  bool operator==(const Hit&) const = default;
};
/// The nearest end within `tolerance`; on a tie the earlier spot, and a
/// spot's target before its source.
std::optional<Hit> nearest(const std::vector<SpotEnds>& spots, Point2D query, double tolerance);

}  // namespace SpotPlacement
}  // namespace zelto
