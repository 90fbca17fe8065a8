// app/develop/logic/mask_handles.h: the handles of linear and radial mask shapes,
// what dragging them does, and placing a shape by one drag.
//
// Points are unit coordinates of the unedited source image; radii are
// fractions of its longer side, so an offset (dx, dy) measures
// (dx × W ÷ L, dy × H ÷ L) with W × H the source size and L its longer
// side. Brush and on-device shapes have no handles and are never changed.
//
// Example:
//   ImageExtent e{6000, 4000};
//   auto order = MaskHandles::positions(shape, e);   // in hit-test order
//   LocalShape moved = MaskHandles::moved(shape, MaskHandle::radialX, {0.7f, 0.5f}, e);
#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "recipe/mask_shape.h"
#include "recipe/plane_geometry.h"

namespace zelto {

enum class MaskHandle {
  linearStart,
  linearEnd,
  radialCenter,
  radialX,
  radialY,
  radialRotate,
  radialFeather
};

/// Pixel size of the source image.
struct ImageExtent {
  double width = 1;
  double height = 1;
  double longSide() const { return width > height ? width : height; }
};

namespace MaskHandles {

/// The handles in the order a hit test tries them: linear start, end;
/// radial feather (only above 0.05), X, Y, rotate, centre. Empty for
/// other shapes.
std::vector<std::pair<MaskHandle, MaskPoint>> positions(const LocalShape& shape,
                                                        ImageExtent extent);
/// The first handle (not the nearest) whose view point, as `toView` gives
/// it, lies within `tolerance` of `query`; handles `toView` cannot place
/// are skipped.
std::optional<MaskHandle> hit(const LocalShape& shape, ImageExtent extent, Point2D query,
                              double tolerance,
                              const std::function<std::optional<Point2D>(MaskPoint)>& toView);
/// The shape with `handle` dragged to `p` (not clamped).
LocalShape moved(const LocalShape& shape, MaskHandle handle, MaskPoint p, ImageExtent extent);
/// A linear shape from `a` to `b`, or a radial one centred at `a` whose
/// half-axes reach `b` (at least 0.005); feather, angle and invert stay.
LocalShape placed(const LocalShape& shape, MaskPoint a, MaskPoint b, ImageExtent extent);

/// The 73 points (the last on the first) of the ellipse with both radii
/// times `scale`, in unit coordinates: the outline the overlay draws.
std::vector<MaskPoint> outline(const RadialGradient& r, ImageExtent extent, double scale = 1);

}  // namespace MaskHandles
}  // namespace zelto
