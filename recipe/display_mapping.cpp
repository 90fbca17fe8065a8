/*
 * Maps points both ways between the source photo, the cropped and turned output, and a view that
 * shows the output. The constructor limits the stored crop and works out sizes, crop centre and
 * angle once, and the mapping methods only read them. sourcePoint undoes the flip, then the
 * orientation, then applies the crop rotation and the keystone; outputPoint takes the inverse
 * steps in reverse order, so a change to one needs its mirror in the other.
 */
#include "recipe/display_mapping.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "recipe/editing_math_internal.h"

namespace zelto {

namespace {

constexpr double minimumDivisor = 0.05;

// Zero and negative sizes become 1, which keeps divisions by the source size defined.
std::int64_t side(std::int64_t v) { return v >= 2 ? v : 1; }

double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace

DisplayMapping::DisplayMapping(const Geometry& g, std::int64_t width, std::int64_t height)
    : geometry(g), sourceWidth(side(width)), sourceHeight(side(height)) {
  const auto w0 = static_cast<double>(sourceWidth);
  const auto h0 = static_cast<double>(sourceHeight);
  // A stored crop that is not a number is treated as the full frame's edge
  // values, so no NaN reaches the per-frame mapping.
  const double x = std::clamp(finiteOr(g.crop.x, 0), 0.0, 1.0);
  const double y = std::clamp(finiteOr(g.crop.y, 0), 0.0, 1.0);
  // The room left in the frame is applied last, so it outranks the lower limit: x 0.7 with width
  // 0.5 gives 0.3, and x 1 gives 0.
  const double w = std::min(std::max(finiteOr(g.crop.width, 1), 1e-4), 1 - x);
  const double h = std::min(std::max(finiteOr(g.crop.height, 1), 1e-4), 1 - y);
  keystone = g.perspective.keystoneMatrix(sourceWidth, sourceHeight);
  if (keystone) keystoneInverse = keystone->inverted();
  // Crop sizes are whole pixels and at least 1, since outputPoint divides by them.
  cropW = std::max(detail::roundAway(w * w0), 1.0);
  cropH = std::max(detail::roundAway(h * h0), 1.0);
  // A quarter turn swaps the sides: a 6000 by 4000 crop comes out as 4000 by 6000.
  const bool swapped =
      g.orientation == Orientation::right || g.orientation == Orientation::left;
  outputWidth = static_cast<std::int64_t>(swapped ? cropH : cropW);
  outputHeight = static_cast<std::int64_t>(swapped ? cropW : cropH);
  // Taken from the unrounded sizes, so rounding to pixels does not shift the centre.
  cropCenterX = (x + w / 2) * w0;
  cropCenterY = (y + h / 2) * h0;
  const double angle = finiteOr(g.angle, 0) * std::numbers::pi / 180;
  cosA = std::cos(angle);
  sinA = std::sin(angle);
}

UnitPoint DisplayMapping::sourcePoint(UnitPoint output) const {
  double u = output.x, v = output.y;
  if (geometry.flipHorizontal) u = 1 - u;
  double p = u, q = v;
  switch (geometry.orientation) {
    case Orientation::up: break;
    // For right, the output's top-left (0, 0) becomes (0, 1), the crop's bottom-left.
    case Orientation::right: p = v; q = 1 - u; break;
    case Orientation::down: p = 1 - u; q = 1 - v; break;
    case Orientation::left: p = 1 - v; q = u; break;
  }
  // Offsets are in pixels from the crop centre; rotating unit coordinates would skew a photo that
  // is not square.
  const double a = (p - 0.5) * cropW;
  const double b = (q - 0.5) * cropH;
  double X = cropCenterX + a * cosA + b * sinA;
  double Y = cropCenterY + b * cosA - a * sinA;
  if (keystone) {
    const Mat3::Point t = keystone->transform(X, Y, minimumDivisor);
    X = t.x;
    Y = t.y;
  }
  return {static_cast<float>(X / static_cast<double>(sourceWidth)),
          static_cast<float>(Y / static_cast<double>(sourceHeight))};
}

UnitPoint DisplayMapping::outputPoint(UnitPoint source) const {
  double X = source.x * static_cast<double>(sourceWidth);
  double Y = source.y * static_cast<double>(sourceHeight);
  if (keystoneInverse) {
    const Mat3::Point t = keystoneInverse->transform(X, Y, minimumDivisor);
    X = t.x;
    Y = t.y;
  }
  const double dx = X - cropCenterX, dy = Y - cropCenterY;
  const double a = dx * cosA - dy * sinA;
  const double b = dx * sinA + dy * cosA;
  const double p = a / cropW + 0.5, q = b / cropH + 0.5;
  double u = p, v = q;
  switch (geometry.orientation) {
    case Orientation::up: break;
    case Orientation::right: u = 1 - q; v = p; break;
    case Orientation::down: u = 1 - p; v = 1 - q; break;
    case Orientation::left: u = q; v = 1 - p; break;
  }
  if (geometry.flipHorizontal) u = 1 - u;
  return {static_cast<float>(u), static_cast<float>(v)};
}

Rect2D DisplayMapping::fittedRect(double viewWidth, double viewHeight) const {
  if (!(viewWidth > 0) || !(viewHeight > 0) || !std::isfinite(viewWidth) ||
      !std::isfinite(viewHeight))
    return {};
  const double a = static_cast<double>(outputWidth) / static_cast<double>(outputHeight);
  // A 3:2 output in a 900 by 900 view fills the width and is 600 high, with margins of 150 above
  // and below.
  if (viewWidth / viewHeight < a)
    return {0, (viewHeight - viewWidth / a) / 2, viewWidth, viewWidth / a};
  return {(viewWidth - a * viewHeight) / 2, 0, a * viewHeight, viewHeight};
}

UnitPoint DisplayMapping::outputUnitPoint(Point2D view, double viewWidth, double viewHeight) const {
  const Rect2D r = fittedRect(viewWidth, viewHeight);
  if (!(r.width > 0) || !(r.height > 0)) return {};
  // Points in the margins are not clamped: y = 0 in that 900 view gives -150 / 600 = -0.25.
  return {static_cast<float>((view.x - r.x) / r.width),
          static_cast<float>((view.y - r.y) / r.height)};
}

Point2D DisplayMapping::viewPoint(UnitPoint output, double viewWidth, double viewHeight) const {
  const Rect2D r = fittedRect(viewWidth, viewHeight);
  if (!(r.width > 0) || !(r.height > 0)) return {};
  return {r.x + r.width * output.x, r.y + r.height * output.y};
}

UnitPoint DisplayMapping::sourcePointFromView(Point2D view, double viewWidth,
                                              double viewHeight) const {
  return sourcePoint(outputUnitPoint(view, viewWidth, viewHeight));
}

Point2D DisplayMapping::viewPointFromSource(UnitPoint source, double viewWidth,
                                            double viewHeight) const {
  return viewPoint(outputPoint(source), viewWidth, viewHeight);
}

float DisplayMapping::outputLength(float sourceFraction) const {
  return sourceFraction * static_cast<float>(std::max(outputWidth, outputHeight)) /
         static_cast<float>(std::max(sourceWidth, sourceHeight));
}

float DisplayMapping::sourceLength(float outputFraction) const {
  return outputFraction * static_cast<float>(std::max(sourceWidth, sourceHeight)) /
         static_cast<float>(std::max(outputWidth, outputHeight));
}

// Maps the output centre and a point one output pixel away, then measures the direction between
// them in source pixels, so flip, turn and keystone are all accounted for. With orientation right
// and nothing else set, 0 degrees gives -90.
double DisplayMapping::sourceAngle(float outputDegrees) const {
  const double t = static_cast<double>(outputDegrees) * std::numbers::pi / 180;
  const UnitPoint p0 = sourcePoint({0.5f, 0.5f});
  const UnitPoint p1 =
      sourcePoint({static_cast<float>(0.5 + std::cos(t) / static_cast<double>(outputWidth)),
                   static_cast<float>(0.5 + std::sin(t) / static_cast<double>(outputHeight))});
  return std::atan2((p1.y - p0.y) * static_cast<double>(sourceHeight),
                    (p1.x - p0.x) * static_cast<double>(sourceWidth)) *
         180 / std::numbers::pi;
}

// Measured at the source centre, which may lie outside the crop. Without a keystone the direction
// is the same everywhere, so this undoes sourceAngle up to rounding and full turns; with one, the
// angle depends on the place.
double DisplayMapping::outputAngle(float sourceDegrees) const {
  const double t = static_cast<double>(sourceDegrees) * std::numbers::pi / 180;
  const UnitPoint p0 = outputPoint({0.5f, 0.5f});
  const UnitPoint p1 =
      outputPoint({static_cast<float>(0.5 + std::cos(t) / static_cast<double>(sourceWidth)),
                   static_cast<float>(0.5 + std::sin(t) / static_cast<double>(sourceHeight))});
  return std::atan2((p1.y - p0.y) * static_cast<double>(outputHeight),
                    (p1.x - p0.x) * static_cast<double>(outputWidth)) *
         180 / std::numbers::pi;
}

}  // namespace zelto
