// recipe/plane_geometry.h: the small point and rectangle values the editing
// math passes around.
//
// `Point2D` and `Rect2D` are 64-bit view or unit positions (crop handles,
// view points, fitted rectangles); `UnitPoint` is the 32-bit unit point that
// stored positions (spots, masks, picked points) travel as. A rectangle is
// (x, y, width, height); operations that say so read it through its edges,
// so a negative width or height means the same rectangle mirrored.
#pragma once

#include <algorithm>

namespace zelto {

struct Point2D {
  double x = 0;
  double y = 0;
  bool operator==(const Point2D&) const = default;
};

struct Rect2D {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double minX() const { return std::min(x, x + width); }
  double maxX() const { return std::max(x, x + width); }
  double minY() const { return std::min(y, y + height); }
  double maxY() const { return std::max(y, y + height); }
  bool operator==(const Rect2D&) const = default;
};

/// A position in unit coordinates of a named frame: x 0 at the left edge to 1
/// at the right, y 0 at the top to 1 at the bottom.
struct UnitPoint {
  float x = 0;
  float y = 0;
  bool operator==(const UnitPoint&) const = default;
};

}  // namespace zelto
