// app/develop/viewport/viewport_gestures.h: pointer input over the editor's photo turned into viewports.
//
// A plain drag pans a zoomed photo (nothing at fit); a drag that starts
// with Ctrl held draws a marquee that is zoomed into on release when it is
// at least 8 by 8 points; a pinch zooms about the point where it began,
// never below fit. Every gesture computes from the viewport it started
// with, never incrementally. Locations are view points; the mapping works
// in view pixels, so they are scaled by `viewScale` first.
//
// Example:
//   ViewportGestures g;
//   GestureView v{model.viewport(), 2.0, mappingFor};
//   if (auto next = g.dragChanged({10, 10}, {60, 10}, false, v)) model.setViewport(*next);
//   if (auto next = g.dragEnded(v)) model.setViewport(*next);
#pragma once

#include <functional>
#include <optional>

#include "recipe/viewport_mapping.h"

namespace zelto {

/// What the gestures read of the develop model.
struct GestureView {
  Viewport viewport;
  double viewScale = 1;  // view pixels per point
  /// The view mapping for a viewport; none without a photo or a view size.
  std::function<std::optional<ViewportMapping>(const Viewport&)> mapping;
};

class ViewportGestures {
 public:
  static constexpr ZoomLimits kLimits{1, 16};
  static constexpr double kMinimumMarquee = 8;  // points, each side

  /// One change of a drag from `start` to `current`; the viewport to show
  /// when it pans. The first change decides pan or marquee from `ctrlHeld`.
  std::optional<Viewport> dragChanged(Point2D start, Point2D current, bool ctrlHeld, const GestureView& view);
  /// The end of a drag: the viewport zoomed into a large enough marquee.
  std::optional<Viewport> dragEnded(const GestureView& view);
  /// One change of a pinch of `magnification` begun at `location`.
  std::optional<Viewport> pinchChanged(double magnification, Point2D location, const GestureView& view);
  void pinchEnded() { magnifyStart_.reset(); }

  /// The marquee being drawn, view points.
  const std::optional<Rect2D>& marquee() const { return marquee_; }

 private:
  std::optional<Viewport> dragStart_, magnifyStart_;
  std::optional<Rect2D> marquee_;
  std::optional<bool> dragIsMarquee_;
};

}  // namespace zelto
