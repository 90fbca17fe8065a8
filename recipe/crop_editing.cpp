/*
 * Rect2D arguments first go through edges, so the arithmetic sees finite numbers and sizes that
 * are not negative. drag builds a raw rectangle from the fixed side or corner and the pointer, and
 * for each handle but move hands it to constrain, which has the last word on shape, size and
 * position. beginCrop is a drag from an empty rectangle. boundingCrop and mappedRect carry
 * rectangles between frames through a mapping the caller supplies.
 */
#include "recipe/crop_editing.h"

#include <algorithm>
#include <cmath>

namespace zelto::CropEditing {

namespace {

constexpr double m = minimumSize;

// Non-finite input must not reach a stored crop: a NaN pointer counts as the
// origin and NaN sizes as empty, which the minimum size then repairs.
double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// Turns a rectangle with negative sizes into the same one given from its top-left corner: {0.8,
// 0.8, -0.6, -0.6} becomes {0.2, 0.2, 0.6, 0.6}.
Rect2D edges(Rect2D r) {
  r = {finiteOr(r.x, 0), finiteOr(r.y, 0), finiteOr(r.width, 0), finiteOr(r.height, 0)};
  return {r.minX(), r.minY(), r.maxX() - r.minX(), r.maxY() - r.minY()};
}

// Infinity of either sign lands on 0, as NaN does, and not on the nearer edge.
double unitLimit(double v) { return v <= 0 || !std::isfinite(v) ? 0.0 : std::min(v, 1.0); }

// Divides the pixel aspect by the frame's, so 16:9 in a 4:3 frame gives 1.333. A frame aspect that
// is NaN or tiny is read as 1e-4, which keeps the division defined.
std::optional<double> unitAspectFor(std::optional<double> aspect, double frameAspect) {
  if (!aspect) return std::nullopt;
  const double r = frameAspect > 1e-4 ? frameAspect : 1e-4;
  const double k = *aspect / r;
  // A locked aspect that is 0, negative or not a number has no shape to keep.
  if (!(k > 0) || !std::isfinite(k)) return std::nullopt;
  return k;
}

}  // namespace

std::optional<Handle> hitTest(Point2D point, Rect2D rect, double tolerance) {
  const Rect2D e = edges(rect);
  const double l = e.x, r = e.x + e.width, t = e.y, b = e.y + e.height;
  const double px = point.x, py = point.y, tol = tolerance;
  // The edge tests below look at one axis each, so without this a point far below the rectangle,
  // but in line with its left edge, would count as left.
  if (px < l - tol || px > r + tol || py < t - tol || py > b + tol) return std::nullopt;
  const bool nearL = std::abs(px - l) <= tol, nearR = std::abs(px - r) <= tol;
  const bool nearT = std::abs(py - t) <= tol, nearB = std::abs(py - b) <= tol;
  if (nearL && nearT) return Handle::topLeft;
  if (nearR && nearT) return Handle::topRight;
  if (nearL && nearB) return Handle::bottomLeft;
  if (nearR && nearB) return Handle::bottomRight;
  if (nearT) return Handle::top;
  if (nearB) return Handle::bottom;
  if (nearL) return Handle::left;
  if (nearR) return Handle::right;
  if (l <= px && px < r && t <= py && py < b) return Handle::move;
  return std::nullopt;
}

Rect2D constrain(Rect2D rect, std::optional<double> unitAspect) {
  const Rect2D e = edges(rect);
  double w = e.width, h = e.height;
  if (!unitAspect) {
    w = std::clamp(w, m, 1.0);
    h = std::clamp(h, m, 1.0);
  } else {
    const double k = *unitAspect;
    // An empty side takes its size from the other one; two empty sides start
    // from the minimum so the shape can still be formed.
    if (w <= 0 && h <= 0) h = m;
    // The h <= 0 test comes first to keep w / h from dividing by zero. The side that is too short
    // for k is lengthened, never the other shortened.
    if (h <= 0 || w / h > k) {
      h = w / k;
    } else {
      w = h * k;
    }
    const double grow = std::max({1.0, m / w, m / h});
    w *= grow;
    h *= grow;
    // Shrinking comes last, so fitting the frame outranks the minimum size: k = 50 gives 2 by
    // 0.04, then 1 by 0.02.
    const double shrink = std::min({1.0, 1 / w, 1 / h});
    w *= shrink;
    h *= shrink;
  }
  return {std::min(1 - w, std::max(e.x, 0.0)), std::min(1 - h, std::max(e.y, 0.0)), w, h};
}

Rect2D drag(Handle handle, std::optional<double> aspect, Rect2D rect, Point2D pointer,
            double frameAspect) {
  const Rect2D e = edges(rect);
  const double px = unitLimit(pointer.x), py = unitLimit(pointer.y);
  const std::optional<double> k = unitAspectFor(aspect, frameAspect);
  const double left = e.x, right = e.x + e.width, top = e.y, bottom = e.y + e.height;
  const double midX = e.x + e.width / 2, midY = e.y + e.height / 2;
  Rect2D out = e;

  switch (handle) {
    case Handle::right:
    case Handle::left: {
      const double fixed = handle == Handle::right ? left : right;
      const double room = handle == Handle::right ? 1 - fixed : fixed;
      // The distance has no sign, so the fixed edge stays put when the pointer crosses it: left
      // edge 0.2 and pointer 0.1 give width 0.1. Less room than the minimum still yields the
      // minimum, and constrain then shifts the crop inside.
      out.width = std::min(std::max(room, m), std::max(std::abs(px - fixed), m));
      out.x = handle == Handle::right ? fixed : fixed - out.width;
      if (k) {
        // The other side follows from the aspect and is centred on the old middle; constrain
        // brings it back if it leaves the frame.
        out.height = out.width / *k;
        out.y = midY - out.height / 2;
      }
      break;
    }
    case Handle::bottom:
    case Handle::top: {
      const double fixed = handle == Handle::bottom ? top : bottom;
      const double room = handle == Handle::bottom ? 1 - fixed : fixed;
      out.height = std::min(std::max(room, m), std::max(std::abs(py - fixed), m));
      out.y = handle == Handle::bottom ? fixed : fixed - out.height;
      if (k) {
        out.width = out.height * *k;
        out.x = midX - out.width / 2;
      }
      break;
    }
    case Handle::topLeft:
    case Handle::topRight:
    case Handle::bottomRight:
    case Handle::bottomLeft: {
      const bool anchorLeft = handle == Handle::topRight || handle == Handle::bottomRight;
      const bool anchorTop = handle == Handle::bottomRight || handle == Handle::bottomLeft;
      const double ax = anchorLeft ? left : right;
      const double ay = anchorTop ? top : bottom;
      // Grow toward the pointer unless the anchor leaves less than the
      // minimum size of room on that side.
      const bool growRight = px >= ax ? 1 - ax >= m : ax < m;
      const bool growDown = py >= ay ? 1 - ay >= m : ay < m;
      const double roomX = growRight ? 1 - ax : ax;
      const double roomY = growDown ? 1 - ay : ay;
      double dw = std::max(std::abs(px - ax), m);
      double dh = std::max(std::abs(py - ay), m);
      if (!k) {
        out.width = std::min(roomX, dw);
        out.height = std::min(roomY, dh);
      } else {
        if (dw / dh > *k) {
          dh = dw / *k;
        } else {
          dw = dh * *k;
        }
        const double s = std::min({1.0, roomX / dw, roomY / dh});
        out.width = dw * s;
        out.height = dh * s;
      }
      out.x = growRight ? ax : ax - out.width;
      out.y = growDown ? ay : ay - out.height;
      break;
    }
    case Handle::move: {
      const double w = std::clamp(e.width, m, 1.0);
      const double h = std::clamp(e.height, m, 1.0);
      // The rectangle is centred on the pointer, whatever its old position; with width 0.6 and
      // pointer 0.9, x would be 0.6 and is held at 0.4.
      return {std::min(1 - w, std::max(px - e.width / 2, 0.0)),
              std::min(1 - h, std::max(py - e.height / 2, 0.0)), w, h};
    }
  }
  return constrain(out, k);
}

Rect2D beginCrop(Point2D start, Point2D pointer, std::optional<double> aspect,
                 double frameAspect) {
  // An empty rectangle has all its corners at the start, so the corner drag can grow in any
  // direction from there.
  return drag(Handle::bottomRight, aspect, {unitLimit(start.x), unitLimit(start.y), 0, 0},
              pointer, frameAspect);
}

CropRect boundingCrop(Rect2D rect, const PointMapping& mapping) {
  const Rect2D e = edges(rect);
  const Point2D corners[] = {mapping({e.x, e.y}), mapping({e.x + e.width, e.y}),
                             mapping({e.x, e.y + e.height}),
                             mapping({e.x + e.width, e.y + e.height})};
  double minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
  for (const Point2D& c : corners) {
    minX = std::min(minX, c.x);
    maxX = std::max(maxX, c.x);
    minY = std::min(minY, c.y);
    maxY = std::max(maxY, c.y);
  }
  // The mapped value goes first because std::max returns its first argument when the comparison
  // with NaN is false; swapped, NaN would turn into 0 and pass the check below.
  const double x0 = std::max(minX, 0.0), y0 = std::max(minY, 0.0);
  const double x1 = std::min(maxX, 1.0), y1 = std::min(maxY, 1.0);
  const double w = x1 - x0, h = y1 - y0;
  // A mapping that answers NaN, or a box outside the frame, leaves nothing to
  // crop to; the full frame is the neutral answer.
  if (!std::isfinite(x0) || !std::isfinite(y0) || !(w > 0) || !(h > 0)) return CropRect::full();
  if (x0 < 0.002 && y0 < 0.002 && w > 0.996 && h > 0.996) return CropRect::full();
  return {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(w),
          static_cast<float>(h)};
}

Rect2D mappedRect(const CropRect& crop, const PointMapping& mapping) {
  const Point2D p1 = mapping({crop.x, crop.y});
  const Point2D p2 = mapping({crop.x + crop.width, crop.y + crop.height});
  // A flip can swap the two corners, hence min and abs: x of 0.8 and 0.5 gives 0.5 and a width of
  // 0.3.
  return {std::min(p1.x, p2.x), std::min(p1.y, p2.y), std::abs(p1.x - p2.x),
          std::abs(p1.y - p2.y)};
}

bool isNearlyFull(Rect2D rect) {
  const Rect2D e = edges(rect);
  return e.x < 0.01 && e.y < 0.01 && e.width > 0.98 && e.height > 0.98;
}

}  // namespace zelto::CropEditing
