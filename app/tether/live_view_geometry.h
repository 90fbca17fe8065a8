// app/tether/live_view_geometry.h: where the live picture and its guides go.
//
// Coordinates have their origin at the top-left, y growing downwards.
//
// Example:
//   pictureRect(1000, 1000, 1.5);          // {0, 166.67, 1000, 666.67}
//   guideLines(900, 600, true, false);     // x = 300, 600 and y = 200, 400
//   strokeRects(outline(focusFrame({0.25, 0.1, 0.5, 0.2}, 1000, 600)), 2);
#pragma once

#include <optional>
#include <vector>

#include "tether/core/tether_types.h"

namespace zelto {

struct ViewRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ViewRect&) const = default;
};

struct ViewLine {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool operator==(const ViewLine&) const = default;
};

/// The largest rectangle of `aspect` (width / height) centred in the
/// bounds; empty at the origin when the bounds are not positive.
ViewRect pictureRect(double boundsWidth, double boundsHeight, double aspect);
/// The rule-of-thirds grid (four lines) and the 28-point centre cross (two)
/// in a w × h picture.
std::vector<ViewLine> guideLines(double w, double h, bool grid, bool cross);
/// A focus area (fractions of the picture) in a w × h picture.
ViewRect focusFrame(const LiveViewRect& area, double w, double h);
/// The four edges of a rectangle: top, right, bottom, left.
std::vector<ViewLine> outline(const ViewRect& r);
/// Horizontal and vertical lines as filled rectangles `width` thick,
/// centred on each line and reaching half the width past its ends, so
/// the edges of an outline meet at square corners.
std::vector<ViewRect> strokeRects(const std::vector<ViewLine>& lines, double width);
/// A picture's aspect; a height of 0 counts as 1.
double aspectOf(double width, double height);
/// Whether a new aspect differs enough to lay the layers out again.
bool aspectChanged(double current, double next);

}  // namespace zelto
