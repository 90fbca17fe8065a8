// recipe/viewport_mapping.h: how the picture being edited sits in its view.
//
// A `Viewport` is the user's zoom, the unit image point at the view's centre
// and the requested resampling. A `ViewportMapping` turns it, the picture's
// pixel size and the view's size into what the renderer and pointer handling
// need: the fit scale, the effective scale, the image pixel at the view's
// top-left corner and the sampling filter. Zooming and panning return a new
// `Viewport` whose centre keeps the picture covering the view wherever it can.
//
// View coordinates are 64-bit view pixels, x right and y down from the view's
// top-left corner; image coordinates are pixels of the picture shown (for the
// editor, the display mapping's output); unit image coordinates are those
// divided by the picture size. Sizes below 1 count as 1, zoom values at or
// below 1e-6 as 1e-6 (and above 1e6 as 1e6, which keeps every scale finite),
// a non-finite centre as the middle. Mappings are immutable values, built per
// frame: nothing here allocates.
//
// Example:
//   ViewportMapping map(Viewport::fit(), 6000, 4000, false, 1200, 800);
//   // map.fitScale == 0.2, map.filter == ViewportFilter::prefiltered
//   Viewport next = map.zoom(Viewport::Zoom::relativeToFit(2), {100, 100}, {1, 16});
#pragma once

#include <cstdint>
#include <functional>

#include "recipe/display_mapping.h"
#include "recipe/plane_geometry.h"

namespace zelto {

struct Viewport {
  struct Zoom {
    enum class Kind {
      relativeToFit,              // 1 shows the whole picture fitted, 2 twice as large
      sourcePixelsPerViewPixel,   // 1 shows actual pixels, 2 two image pixels per view pixel
    };
    Kind kind = Kind::relativeToFit;
    double value = 1;

    static Zoom relativeToFit(double v) { return {Kind::relativeToFit, v}; }
    static Zoom sourcePixelsPerViewPixel(double v) { return {Kind::sourcePixelsPerViewPixel, v}; }
    bool operator==(const Zoom&) const = default;
  };

  enum class Resampling { automatic, nearest, bilinear, bicubic };

  Zoom zoom;
  UnitPoint center{0.5f, 0.5f};  // unit image point at the view's centre
  Resampling resampling = Resampling::automatic;

  /// The whole picture fitted and centred, automatic sampling.
  static Viewport fit() { return {}; }
  /// Actual pixels around `center`, automatic sampling.
  static Viewport actualPixels(UnitPoint center) {
    return {Zoom::sourcePixelsPerViewPixel(1), center, Resampling::automatic};
  }
  /// This viewport fitted and centred, keeping its resampling.
  Viewport fitted() const { return {Zoom{}, {0.5f, 0.5f}, resampling}; }
  bool operator==(const Viewport&) const = default;
};

enum class ViewportFilter {
  nearest,
  bilinear,
  bicubic,
  prefiltered,  // sampled from a reduced copy, for strong reduction
};

struct ZoomLimits {
  // Defaults are the limits `zoomToActualPixels` uses.
  double minRelativeToFit = 1;             // the smallest zoom, relative to fit
  double maxViewPixelsPerImagePixel = 16;  // the largest magnification
  bool operator==(const ZoomLimits&) const = default;
};

struct ViewportMapping {
  Viewport viewport;              // as given, unchanged
  double imageWidth = 1;          // picture pixels, at least 1
  double imageHeight = 1;
  double viewWidth = 1;           // view pixels, at least 1
  double viewHeight = 1;
  bool rotated = false;           // resampled through a rotation or a perspective warp
  double fitScale = 1;            // view pixels per image pixel when the picture just fits
  double scale = 1;               // view pixels per image pixel at the current zoom
  ViewportFilter filter = ViewportFilter::nearest;
  Point2D origin;                 // image pixel at the view's top-left corner

  ViewportMapping() = default;
  /// The mapping for a `width` x `height` picture in a `viewWidth` x
  /// `viewHeight` view. `nearest` (requested, or chosen automatically at
  /// actual pixels and beyond 4x without rotation) snaps the origin to whole
  /// view pixels; no other filter does.
  ViewportMapping(const Viewport& viewport, std::int64_t width, std::int64_t height, bool rotated,
                  double viewWidth, double viewHeight);

  /// The mapping for the display mapping's output size, resampled through
  /// rotation exactly when its geometry has an effect.
  static ViewportMapping forDisplay(const Viewport& viewport, const DisplayMapping& display,
                                    double viewWidth, double viewHeight);

  /// The same sizes and rotated flag with another viewport.
  ViewportMapping withViewport(const Viewport& other) const;

  double sourcePixelsPerViewPixel() const { return 1 / scale; }
  double relativeToFit() const { return scale / fitScale; }
  bool isPrefiltered() const { return filter == ViewportFilter::prefiltered; }
  /// log2(1 / scale), 0 when magnifying.
  double mipLevel() const;

  Point2D imagePoint(Point2D view) const;
  UnitPoint unitImagePoint(Point2D view) const;
  Point2D viewPoint(UnitPoint unitImage) const;
  /// The part of the picture the view covers, unit coordinates, not limited.
  Rect2D visibleUnitRect() const;
  /// The picture's rectangle in view coordinates intersected with the view;
  /// the empty rectangle (0, 0, 0, 0) when they do not overlap.
  Rect2D visibleRect() const;

  /// Per axis: the middle when the whole picture fits along it, otherwise the
  /// centre limited so that no view area beyond the picture shows.
  static UnitPoint clampCenter(UnitPoint center, double scale, double imageWidth,
                               double imageHeight, double viewWidth, double viewHeight);
  Viewport clampedViewport() const;

  /// Moves the picture with the pointer by (dx, dy) view pixels.
  Viewport pan(double dx, double dy) const;
  /// Zooms to `zoom` (bounded by `limits`, the lower bound winning) keeping the
  /// image point under `anchor` where it is unless the centre limit moves it.
  Viewport zoom(Viewport::Zoom zoom, Point2D anchor, ZoomLimits limits) const;
  /// Zooms so that the view rectangle `rect` fills the view; unchanged for a
  /// rectangle without area.
  Viewport zoomToRect(Rect2D rect, ZoomLimits limits) const;
  /// Actual pixels at `anchor`, within the limits (1, 16).
  Viewport zoomToActualPixels(Point2D anchor) const;

  /// The unit source point under a view point, through `display`.
  UnitPoint sourcePoint(const DisplayMapping& display, Point2D view) const;
  /// The view point of a unit source point, through `display`.
  Point2D viewPointFromSource(const DisplayMapping& display, UnitPoint source) const;

  bool operator==(const ViewportMapping&) const = default;
};

}  // namespace zelto

template <>
struct std::hash<zelto::Viewport> {
  std::size_t operator()(const zelto::Viewport& v) const noexcept;
};
