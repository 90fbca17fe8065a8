/*
 * Fits the picture into its bounds and turns guides and focus areas into lines, then lines into
 * thin rectangles. Guides and focus frames are relative to the picture's corner, so the caller
 * adds the origin from pictureRect.
 */
#include "app/tether/live_view_geometry.h"

#include <algorithm>
#include <cmath>

namespace zelto {

ViewRect pictureRect(double boundsWidth, double boundsHeight, double aspect) {
  if (boundsWidth <= 0 || boundsHeight <= 0 || aspect <= 0) return {};
  double w = boundsWidth, h = w / aspect;
  // Full width is tried first. Bounds of 1000 × 500 at aspect 1.5 give h = 666.67, so h becomes
  // 500, w 750 and x 125.
  if (boundsHeight < h) {
    h = boundsHeight;
    w = h * aspect;
  }
  return {(boundsWidth - w) / 2, (boundsHeight - h) / 2, w, h};
}

std::vector<ViewLine> guideLines(double w, double h, bool grid, bool cross) {
  std::vector<ViewLine> lines;
  if (grid) {
    for (double f : {1.0 / 3, 2.0 / 3}) {
      lines.push_back({w * f, 0, w * f, h});
      lines.push_back({0, h * f, w, h * f});
    }
  }
  if (cross) {
    lines.push_back({w / 2 - 14, h / 2, w / 2 + 14, h / 2});
    lines.push_back({w / 2, h / 2 - 14, w / 2, h / 2 + 14});
  }
  return lines;
}

ViewRect focusFrame(const LiveViewRect& area, double w, double h) {
  return {area.x * w, area.y * h, area.width * w, area.height * h};
}

std::vector<ViewLine> outline(const ViewRect& r) {
  const double right = r.x + r.width, bottom = r.y + r.height;
  return {{r.x, r.y, right, r.y}, {right, r.y, right, bottom}, {r.x, bottom, right, bottom}, {r.x, r.y, r.x, bottom}};
}

std::vector<ViewRect> strokeRects(const std::vector<ViewLine>& lines, double width) {
  std::vector<ViewRect> rects;
  rects.reserve(lines.size());
  for (const ViewLine& l : lines) {
    // Taking the minimum accepts lines in either direction. From (300, 0) to (300, 600) at width 2
    // comes x 299, y -1, 2 wide and 602 high.
    const double x = std::min(l.x1, l.x2), y = std::min(l.y1, l.y2);
    rects.push_back({x - width / 2, y - width / 2, std::abs(l.x2 - l.x1) + width, std::abs(l.y2 - l.y1) + width});
  }
  return rects;
}

double aspectOf(double width, double height) { return width / (height == 0 ? 1 : height); }

bool aspectChanged(double current, double next) { return std::abs(next - current) > 0.001; }

}  // namespace zelto
