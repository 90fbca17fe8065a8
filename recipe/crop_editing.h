// recipe/crop_editing.h: the arithmetic of the interactive crop tool.
//
// Which handle of the crop rectangle a pointer is on, the rectangle that
// results from dragging a handle (free or with a locked aspect), and how a
// rectangle drawn on the display becomes a crop of the photo. Rectangles and
// points are 64-bit unit coordinates of the frame the tool shows (x 0 left to
// 1 right, y 0 top to 1 bottom; "top" is the edge at the smaller y), and every
// rectangle argument is read through its edges. Aspect ratios are in pixels
// (width / height) and are converted with the frame's own pixel aspect. No
// state; any thread.
//
// Example:
//   auto handle = CropEditing::hitTest({0.21, 0.19}, {0.2, 0.2, 0.6, 0.6}, 0.02);
//   // handle == CropEditing::Handle::topLeft
//   Rect2D next = CropEditing::drag(*handle, 1.5, rect, pointer, 6000.0 / 4000.0);
#pragma once

#include <array>
#include <functional>
#include <optional>

#include "recipe/geometry.h"
#include "recipe/plane_geometry.h"

namespace zelto::CropEditing {

enum class Handle { topLeft, top, topRight, right, bottomRight, bottom, bottomLeft, left, move };

/// Every handle, in declaration order.
inline constexpr std::array<Handle, 9> allHandles = {
    Handle::topLeft, Handle::top,        Handle::topRight, Handle::right, Handle::bottomRight,
    Handle::bottom,  Handle::bottomLeft, Handle::left,     Handle::move};

/// The smallest width and height a dragged crop may have, unit coordinates.
inline constexpr double minimumSize = 0.04;

/// The handle under `point`: corners before edges, top before bottom, left
/// before right, then `move` strictly inside; nothing beyond `tolerance` of
/// the rectangle.
std::optional<Handle> hitTest(Point2D point, Rect2D rect, double tolerance);

/// The rectangle after dragging `handle` of `rect` to `pointer` (limited to
/// the unit square). With `aspect` (pixels) the crop keeps that shape in a
/// frame of `frameAspect`; an edge dragged past the opposite edge sizes the
/// crop by the distance on its own side instead of flipping it. Results keep
/// at least `minimumSize` and stay inside the unit square.
Rect2D drag(Handle handle, std::optional<double> aspect, Rect2D rect, Point2D pointer,
            double frameAspect);

/// The rectangle of a crop being drawn from `start` toward `pointer`.
Rect2D beginCrop(Point2D start, Point2D pointer, std::optional<double> aspect,
                 double frameAspect);

/// Free: each size limited to [minimumSize, 1]. Locked with the unit aspect
/// `unitAspect` (pixel aspect / frame aspect): grown to that shape, then
/// scaled up to the minimum size and down into the unit square. The position
/// is then moved inside the unit square.
Rect2D constrain(Rect2D rect, std::optional<double> unitAspect);

/// Maps one point of a frame to another (for example output to source).
using PointMapping = std::function<Point2D(Point2D)>;

/// The crop of the unit-limited bounding box of `rect`'s four mapped corners;
/// the full frame when that box is within 0.002 of it on every side.
CropRect boundingCrop(Rect2D rect, const PointMapping& mapping);

/// The rectangle spanned by the mapped origin and far corner of `crop`; exact
/// only for mappings that keep rectangles axis-aligned (orientation, flip,
/// scaling).
Rect2D mappedRect(const CropRect& crop, const PointMapping& mapping);

/// True when the rectangle starts within 0.01 of the top-left corner and
/// spans more than 0.98 of both sides.
bool isNearlyFull(Rect2D rect);

}  // namespace zelto::CropEditing
