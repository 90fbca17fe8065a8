/*
 * Derives a complete mapping from a viewport and sizes in one function, build, which the public
 * constructor and withViewport both go through. Pan, zoom and zoomToRect don't alter the mapping:
 * they write a new zoom or centre into a copy of the viewport, build a mapping from it, and have
 * that mapping limit the centre. That order matters because the limit depends on the new scale.
 * Bad numbers are replaced on the way in, so the later arithmetic divides by positive, finite
 * sizes and scales.
 */
#include "recipe/viewport_mapping.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "recipe/editing_math_internal.h"

namespace zelto {

namespace {

// The bounds are reciprocals, so 1 / z stays within the same range as z for the zoom kind that is
// inverted.
constexpr double minimumZoom = 1e-6;
constexpr double maximumZoom = 1e6;

// NaN falls to the lower bound here, unlike std::max.
double atLeast(double v, double lo) { return v > lo ? v : lo; }

// Zero, negative and NaN zooms become 1e-6, and positive infinity becomes 1e6.
double zoomValue(double v) { return std::min(atLeast(v, minimumZoom), maximumZoom); }

// The coordinates are judged separately, so a NaN x goes to the middle while a usable y is kept.
UnitPoint finiteCenter(UnitPoint c) {
  return {std::isfinite(c.x) ? c.x : 0.5f, std::isfinite(c.y) ? c.y : 0.5f};
}

struct Sizes {
  double imageWidth, imageHeight, viewWidth, viewHeight;
};

// Expects sizes already raised to at least 1, since it divides by them unchecked. The constructor
// does that, and withViewport passes stored sizes that went through it.
ViewportMapping build(const Viewport& viewport, Sizes sizes, bool rotated) {
  ViewportMapping map;
  map.viewport = viewport;
  map.imageWidth = sizes.imageWidth;
  map.imageHeight = sizes.imageHeight;
  map.viewWidth = sizes.viewWidth;
  map.viewHeight = sizes.viewHeight;
  map.rotated = rotated;
  // The tighter axis decides: 6000 x 4000 in 1200 x 1000 gives min(0.2, 0.25) = 0.2, leaving bands
  // above and below.
  map.fitScale = std::min(map.viewWidth / map.imageWidth, map.viewHeight / map.imageHeight);
  const double z = zoomValue(viewport.zoom.value);
  map.scale = viewport.zoom.kind == Viewport::Zoom::Kind::relativeToFit ? map.fitScale * z : 1 / z;

  bool snap = false;
  switch (viewport.resampling) {
    case Viewport::Resampling::nearest:
      map.filter = ViewportFilter::nearest;
      snap = true;
      break;
    case Viewport::Resampling::bilinear: map.filter = ViewportFilter::bilinear; break;
    case Viewport::Resampling::bicubic: map.filter = ViewportFilter::bicubic; break;
    case Viewport::Resampling::automatic: {
      // The thresholds just above 1 absorb rounding in the double reciprocal, so a picture at
      // actual pixels doesn't slip into bilinear.
      const double r = 1 / map.scale;  // image pixels per view pixel
      if (r > 1.5) {
        map.filter = ViewportFilter::prefiltered;
      } else if (r > 1.000000001) {
        map.filter = ViewportFilter::bilinear;
      } else if (rotated) {
        map.filter = ViewportFilter::bicubic;
      } else if (map.scale >= 4 || std::abs(r - 1) < 1e-9) {
        // Whole view pixels per image pixel show crisp pixels; in between,
        // nearest sampling would show uneven ones.
        map.filter = ViewportFilter::nearest;
        snap = true;
      } else {
        map.filter = ViewportFilter::bicubic;
      }
      break;
    }
  }
  const UnitPoint c = finiteCenter(viewport.center);
  // Half the view, measured in image pixels, is taken off the centre. With 6000 pixels, centre
  // 0.5, a 1200 view and scale 1, that is 3000 - 600 = 2400.
  map.origin = {map.imageWidth * c.x - map.viewWidth / (2 * map.scale),
                map.imageHeight * c.y - map.viewHeight / (2 * map.scale)};
  // Rounding happens in view pixels, then converts back. The stored viewport keeps its unsnapped
  // centre, so small pans add up instead of being rounded away.
  if (snap) {
    map.origin.x = detail::roundAway(map.origin.x * map.scale) / map.scale;
    map.origin.y = detail::roundAway(map.origin.y * map.scale) / map.scale;
  }
  return map;
}

double pictureSide(std::int64_t v) { return v >= 2 ? static_cast<double>(v) : 1.0; }

// Half is the share of the picture covered by half the view: 1200 / 2 / 6000 = 0.1 limits the
// centre to 0.1 to 0.9. The early return also guarantees std::clamp a lower bound below its upper
// one.
float clampAxis(float c, double view, double image, double scale) {
  const double half = view / (2 * scale) / image;
  if (!(half < 0.5)) return 0.5f;
  if (!std::isfinite(c)) return 0.5f;
  return static_cast<float>(std::clamp(static_cast<double>(c), half, 1 - half));
}

}  // namespace

ViewportMapping::ViewportMapping(const Viewport& vp, std::int64_t width, std::int64_t height,
                                 bool isRotated, double viewW, double viewH)
    : ViewportMapping(build(vp,
                            {pictureSide(width), pictureSide(height), atLeast(viewW, 1),
                             atLeast(viewH, 1)},
                            isRotated)) {}

ViewportMapping ViewportMapping::forDisplay(const Viewport& vp, const DisplayMapping& display,
                                            double viewW, double viewH) {
  return ViewportMapping(vp, display.outputWidth, display.outputHeight,
                         display.geometry.hasEffect(), viewW, viewH);
}

UnitPoint ViewportMapping::sourcePoint(const DisplayMapping& display, Point2D view) const {
  return display.sourcePoint(unitImagePoint(view));
}

Point2D ViewportMapping::viewPointFromSource(const DisplayMapping& display,
                                             UnitPoint source) const {
  return viewPoint(display.outputPoint(source));
}

ViewportMapping ViewportMapping::withViewport(const Viewport& other) const {
  return build(other, {imageWidth, imageHeight, viewWidth, viewHeight}, rotated);
}

// A scale of 0.2 gives log2(5), about 2.32; magnification would give a negative level, hence the
// floor at 0.
double ViewportMapping::mipLevel() const { return std::max(std::log2(1 / scale), 0.0); }

Point2D ViewportMapping::imagePoint(Point2D view) const {
  return {origin.x + view.x / scale, origin.y + view.y / scale};
}

UnitPoint ViewportMapping::unitImagePoint(Point2D view) const {
  const Point2D p = imagePoint(view);
  return {static_cast<float>(p.x / imageWidth), static_cast<float>(p.y / imageHeight)};
}

Point2D ViewportMapping::viewPoint(UnitPoint u) const {
  return {(imageWidth * u.x - origin.x) * scale, (imageHeight * u.y - origin.y) * scale};
}

Rect2D ViewportMapping::visibleUnitRect() const {
  return {origin.x / imageWidth, origin.y / imageHeight, viewWidth / scale / imageWidth,
          viewHeight / scale / imageHeight};
}

// The picture's top-left corner lies at -origin * scale in the view. An origin of 3000 at scale
// 0.2 puts a 6000-pixel picture from -600 to 600, of which 0 to 600 is visible.
Rect2D ViewportMapping::visibleRect() const {
  const double x0 = std::max(-origin.x * scale, 0.0);
  const double y0 = std::max(-origin.y * scale, 0.0);
  const double x1 = std::min(-origin.x * scale + imageWidth * scale, viewWidth);
  const double y1 = std::min(-origin.y * scale + imageHeight * scale, viewHeight);
  if (!(x1 > x0) || !(y1 > y0)) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

UnitPoint ViewportMapping::clampCenter(UnitPoint center, double s, double imageW, double imageH,
                                       double viewW, double viewH) {
  return {clampAxis(center.x, viewW, imageW, s), clampAxis(center.y, viewH, imageH, s)};
}

// Limits against this mapping's own scale, so call it on a mapping built with the zoom the result
// will carry.
Viewport ViewportMapping::clampedViewport() const {
  Viewport v = viewport;
  v.center = clampCenter(v.center, scale, imageWidth, imageHeight, viewWidth, viewHeight);
  return v;
}

// The centre moves against the drag: 600 view pixels right at scale 1 on a 6000-pixel picture
// lowers x by 0.1. A non-finite delta leaves its axis where it was.
Viewport ViewportMapping::pan(double dx, double dy) const {
  Viewport v = viewport;
  v.center = finiteCenter(v.center);
  if (std::isfinite(dx)) v.center.x -= static_cast<float>(dx / scale / imageWidth);
  if (std::isfinite(dy)) v.center.y -= static_cast<float>(dy / scale / imageHeight);
  return withViewport(v).clampedViewport();
}

namespace {

// The limits use different units: the lower is a multiple of fit, the upper an absolute scale. A
// 10 x 10 picture in an 800 x 800 view fits at 80, so limits of 1 and 16 yield 80, not 16.
double boundedScale(double target, double fitScale, ZoomLimits limits) {
  const double lo = fitScale * limits.minRelativeToFit;
  const double hi = std::max(lo, limits.maxViewPixelsPerImagePixel);
  const double s = std::min(std::max(target, lo), hi);
  return s;
}

}  // namespace

Viewport ViewportMapping::zoom(Viewport::Zoom z, Point2D anchor, ZoomLimits limits) const {
  const double value = zoomValue(z.value);
  const bool relative = z.kind == Viewport::Zoom::Kind::relativeToFit;
  double s = boundedScale(relative ? fitScale * value : 1 / value, fitScale, limits);
  // Limits that are not numbers must not turn the view into NaN.
  if (!(s > 0) || !std::isfinite(s)) s = scale;
  if (!std::isfinite(anchor.x)) anchor.x = 0;
  if (!std::isfinite(anchor.y)) anchor.y = 0;

  // Finds the image point under the anchor at the old scale, then places the origin so that the
  // new scale puts it there again. From scale 0.2 to 0.4 with origin 0 and anchor 100, the point
  // is 500 and the new origin 500 - 250 = 250.
  const Point2D p = imagePoint(anchor);
  // Goes through float as unitImagePoint does, so the point held still is the one that method
  // reports.
  const double px = static_cast<float>(p.x / imageWidth) * imageWidth;
  const double py = static_cast<float>(p.y / imageHeight) * imageHeight;
  const double ox = px - anchor.x / s;
  const double oy = py - anchor.y / s;
  Viewport v = viewport;
  // Writes the bounded scale back in the kind that was asked for.
  v.zoom = relative ? Viewport::Zoom::relativeToFit(s / fitScale)
                    : Viewport::Zoom::sourcePixelsPerViewPixel(1 / s);
  v.center = {static_cast<float>((ox + viewWidth / (2 * s)) / imageWidth),
              static_cast<float>((oy + viewHeight / (2 * s)) / imageHeight)};
  return withViewport(v).clampedViewport();
}

Viewport ViewportMapping::zoomToRect(Rect2D rect, ZoomLimits limits) const {
  const double w = rect.maxX() - rect.minX();
  const double h = rect.maxY() - rect.minY();
  // Returns the viewport as it stands, without limiting its centre.
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return viewport;
  // The smaller ratio keeps the whole rectangle in view when its proportions differ from the
  // view's.
  double s = boundedScale(scale * std::min(viewWidth / w, viewHeight / h), fitScale, limits);
  if (!(s > 0) || !std::isfinite(s)) s = scale;
  const double midX = rect.minX() + w / 2;
  const double midY = rect.minY() + h / 2;
  Viewport v = viewport;
  v.zoom = Viewport::Zoom::relativeToFit(s / fitScale);
  // Converts the rectangle's middle with the old scale and origin, because the rectangle was given
  // in the old view.
  v.center = {static_cast<float>((midX / scale + origin.x) / imageWidth),
              static_cast<float>((midY / scale + origin.y) / imageHeight)};
  return withViewport(v).clampedViewport();
}

// A picture smaller than the view stays fitted: 600 x 400 in 1200 x 800 has a fit scale of 2,
// which the lower limit keeps above actual pixels.
Viewport ViewportMapping::zoomToActualPixels(Point2D anchor) const {
  return zoom(Viewport::Zoom::sourcePixelsPerViewPixel(1), anchor, {1, 16});
}

}  // namespace zelto

std::size_t std::hash<zelto::Viewport>::operator()(const zelto::Viewport& v) const noexcept {
  // -0 and 0 are equal values, so they must hash alike.
  auto bits = [](double f) { return static_cast<std::size_t>(std::bit_cast<std::uint64_t>(f + 0.0)); };
  std::size_t h = static_cast<std::size_t>(v.zoom.kind);
  // Covers the members that equality compares; a new member that affects equality may be left out,
  // but one that equality ignores must not be added.
  for (std::size_t part : {bits(v.zoom.value), bits(v.center.x), bits(v.center.y),
                           static_cast<std::size_t>(v.resampling)})
    h = h * 0x100000001b3ULL ^ part;
  return h;
}
