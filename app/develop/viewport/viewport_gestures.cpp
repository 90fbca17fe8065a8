/*
 * Computes viewports from pointer positions without touching the model: the caller passes in the
 * current view and applies the result, where an empty one means no change. The drag's kind, its
 * marquee and the starting viewports are kept between calls until dragEnded() or pinchEnded()
 * clears them.
 */
#include "app/develop/viewport/viewport_gestures.h"

#include <algorithm>
#include <cmath>

namespace zelto {

std::optional<Viewport> ViewportGestures::dragChanged(Point2D s, Point2D c, bool ctrlHeld, const GestureView& view) {
  if (!dragIsMarquee_) dragIsMarquee_ = ctrlHeld;
  if (*dragIsMarquee_) {
    marquee_ = Rect2D{std::min(s.x, c.x), std::min(s.y, c.y), std::abs(c.x - s.x), std::abs(c.y - s.y)};
    return std::nullopt;
  }
  if (view.viewport.zoom == Viewport::Zoom::relativeToFit(1)) return std::nullopt;
  if (!dragStart_) dragStart_ = view.viewport;
  auto m = view.mapping(*dragStart_);
  if (!m) return std::nullopt;
  return m->pan((c.x - s.x) * view.viewScale, (c.y - s.y) * view.viewScale);
}

std::optional<Viewport> ViewportGestures::dragEnded(const GestureView& view) {
  std::optional<Viewport> out;
  if (marquee_ && marquee_->width >= kMinimumMarquee && marquee_->height >= kMinimumMarquee) {
    if (auto m = view.mapping(view.viewport)) {
      const double k = view.viewScale;
      out = m->zoomToRect({marquee_->x * k, marquee_->y * k, marquee_->width * k, marquee_->height * k}, kLimits);
    }
  }
  marquee_.reset();
  dragIsMarquee_.reset();
  dragStart_.reset();
  return out;
}

std::optional<Viewport> ViewportGestures::pinchChanged(double magnification, Point2D l, const GestureView& view) {
  if (!magnifyStart_) magnifyStart_ = view.viewport;
  auto m = view.mapping(*magnifyStart_);
  if (!m) return std::nullopt;
  // With a starting scale of 0.5 and a fit scale of 0.25 the photo is at 2 times fit: a
  // magnification of 1.5 gives 3, while 0.3 would give 0.6 and is raised to 1.
  const double z = std::max(1.0, magnification * (m->scale / m->fitScale));
  return m->zoom(Viewport::Zoom::relativeToFit(z), {l.x * view.viewScale, l.y * view.viewScale}, kLimits);
}

}  // namespace zelto
