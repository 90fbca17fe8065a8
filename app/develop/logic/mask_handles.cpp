// app/develop/mask_handles.cpp
#include "app/develop/logic/mask_handles.h"

#include <algorithm>
#include <cmath>

namespace zelto::MaskHandles {
namespace {

constexpr double pi = 3.1415925;
// Smallest distance from the centre that a drag can produce, in units of the longer side. It keeps
// a radius from collapsing to zero and the feather division from dividing by zero.
constexpr double minRadius = 0.003;

double radians(double degrees) {
  return degrees * pi / 180;
}
double degrees(double radians) {
  return radians * 180 / pi;
}

}  // namespace

// The order of the list is a priority: hit returns the first handle within tolerance, so the
// feather handle goes before X and the centre comes last.
std::vector<std::pair<MaskHandle, MaskPoint>> positions(const LocalShape& shape, ImageExtent e) {
  std::vector<std::pair<MaskHandle, MaskPoint>> out;
  if (const auto* l = shape.as<LinearGradient>()) {
    out = {{MaskHandle::linearStart, l->start}, {MaskHandle::linearEnd, l->end}};
  } else if (const auto* r = shape.as<RadialGradient>()) {
    const double c = std::cos(radians(r->angle)), s = std::sin(radians(r->angle));
    // Radii count in longer-side units while points are fractions of width and height, so offsets
    // are rotated first and then scaled for each axis.
    const double kx = e.longSide() / e.width, ky = e.longSide() / e.height;
    const double cx = r->center.x, cy = r->center.y;
    const auto at = [](double x, double y) { return MaskPoint(float(x), float(y)); };
    const double f = (1 - r->feather) * r->radiusX;
    // With little feather this handle would lie almost on the X handle and, being listed earlier,
    // take its clicks.
    if (r->feather > 0.05f)
      out.push_back({MaskHandle::radialFeather, at(cx + f * c * kx, cy + f * s * ky)});
    out.push_back({MaskHandle::radialX, at(cx + r->radiusX * c * kx, cy + r->radiusX * s * ky)});
    out.push_back({MaskHandle::radialY, at(cx - r->radiusY * s * kx, cy + r->radiusY * c * ky)});
    // The rotate handle mirrors the Y handle through the centre, at the same distance.
    out.push_back(
        {MaskHandle::radialRotate, at(cx + r->radiusY * s * kx, cy - r->radiusY * c * ky)});
    out.push_back({MaskHandle::radialCenter, r->center});
  }
  return out;
}

std::vector<MaskPoint> outline(const RadialGradient& r, ImageExtent e, double scale) {
  const double c = std::cos(radians(r.angle)), s = std::sin(radians(r.angle));
  const double kx = e.longSide() / e.width, ky = e.longSide() / e.height;
  std::vector<MaskPoint> out;
  // Steps of 5 degrees give 73 points, the last falling on the first again so that the outline
  // closes.
  for (int i = 0; i <= 72; ++i) {
    const double t = 2 * pi * i / 72;
    const double u = r.radiusX * scale * std::cos(t), v = r.radiusY * scale * std::sin(t);
    out.emplace_back(float(r.center.x + (u * c - v * s) * kx), float(r.center.y + (u * s + v * c) * ky));
  }
  return out;
}

std::optional<MaskHandle> hit(const LocalShape& shape, ImageExtent extent, Point2D q,
                              double tolerance,
                              const std::function<std::optional<Point2D>(MaskPoint)>& toView) {
  for (const auto& [handle, point] : positions(shape, extent)) {
    const std::optional<Point2D> v = toView(point);
    // The tolerance is inclusive and measured in view units, after toView, so the reach does not
    // depend on the image size.
    if (v && std::hypot(v->x - q.x, v->y - q.y) <= tolerance) return handle;
  }
  return std::nullopt;
}

LocalShape moved(const LocalShape& shape, MaskHandle handle, MaskPoint p, ImageExtent e) {
  LocalShape out = shape;
  if (auto* l = out.as<LinearGradient>()) {
    if (handle == MaskHandle::linearStart) l->start = p;
    if (handle == MaskHandle::linearEnd) l->end = p;
  } else if (auto* r = out.as<RadialGradient>()) {
    // Moving the centre needs no distance and must leave radii, angle and feather as they are.
    if (handle == MaskHandle::radialCenter) {
      r->center = p;
      return out;
    }
    // Undoes the scaling used in positions, so a handle dropped where it was drawn gives back the
    // same radius.
    const double dx = (p.x - r->center.x) * e.width / e.longSide();
    const double dy = (p.y - r->center.y) * e.height / e.longSide();
    const double d = std::max(std::hypot(dx, dy), minRadius);
    switch (handle) {
      case MaskHandle::radialX:
        r->radiusX = float(d);
        r->angle = float(degrees(std::atan2(dy, dx)));
        break;
      case MaskHandle::radialY:
        r->radiusY = float(d);
        break;
      case MaskHandle::radialRotate:
        // At angle 0 this handle points up, along (0, -1), so the arguments are swapped and dy
        // negated: a point straight right of the centre gives 90 degrees.
        r->angle = float(degrees(std::atan2(dx, -dy)));
        break;
      case MaskHandle::radialFeather:
        // The inverse of the feather distance in positions. The clamp covers drags beyond the rim,
        // where the value would turn negative.
        r->feather = float(std::clamp(1 - d / std::max(double(r->radiusX), minRadius), 0.0, 1.0));
        break;
      default:
        break;
    }
  }
  return out;
}

LocalShape placed(const LocalShape& shape, MaskPoint a, MaskPoint b, ImageExtent e) {
  LocalShape out = shape;
  if (auto* l = out.as<LinearGradient>()) {
    l->start = a;
    l->end = b;
  } else if (auto* r = out.as<RadialGradient>()) {
    r->center = a;
    // The radii come from the horizontal and vertical drag distances separately. An existing angle
    // and feather stay as they were.
    r->radiusX = float(std::max(std::fabs(double(b.x) - a.x) * e.width / e.longSide(), 0.005));
    r->radiusY = float(std::max(std::fabs(double(b.y) - a.y) * e.height / e.longSide(), 0.005));
  }
  return out;
}

}  // namespace zelto::MaskHandles
