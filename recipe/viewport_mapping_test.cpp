/*
 * Checks the mapping's arithmetic with sizes whose results can be worked out by hand. Most cases
 * use a 6000 x 4000 picture in a 1200 x 800 view, where fit is 0.2 on both axes, or a picture as
 * large as the view, where fit is 1. Tests that zoom or pan take the returned viewport and either
 * compare it directly or build a second mapping from it to compare scales and points. Exact
 * comparisons are used where the values survive rounding, tolerances elsewhere.
 */
#include "recipe/viewport_mapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

namespace zelto {
namespace {

using Zoom = Viewport::Zoom;
using Resampling = Viewport::Resampling;

// Picture and view share the proportions 3:2, so the fitted picture fills the view without bands
// and its origin is zero.
ViewportMapping photoIn(Viewport vp, bool rotated = false) {
  return ViewportMapping(vp, 6000, 4000, rotated, 1200, 800);
}

// Five image pixels fall on one view pixel, above the 1.5 threshold, hence the prefiltered choice.
// The origin is 3000 - 1200 / 0.4 = 0 across, and likewise 0 down.
TEST(ViewportMapping, FitOfALargePicture) {
  const ViewportMapping m = photoIn(Viewport::fit());
  EXPECT_DOUBLE_EQ(m.fitScale, 0.2);
  EXPECT_DOUBLE_EQ(m.scale, 0.2);
  EXPECT_DOUBLE_EQ(m.sourcePixelsPerViewPixel(), 5);
  EXPECT_EQ(m.filter, ViewportFilter::prefiltered);
  EXPECT_TRUE(m.isPrefiltered());
  EXPECT_DOUBLE_EQ(m.mipLevel(), std::log2(5));
  EXPECT_EQ(m.origin, (Point2D{0, 0}));
  EXPECT_EQ(m.visibleUnitRect(), (Rect2D{0, 0, 1, 1}));
}

TEST(ViewportMapping, FilterByScale) {
  struct Case {
    const char* name;
    Zoom zoom;
    Resampling resampling;
    bool rotated;
    ViewportFilter filter;
    bool snaps;
  };
  // The automatic rows sit on or near the switching points: exactly 1, exactly 4x, and 1.5 against
  // 1.6, since 1.5 itself still counts as bilinear. The requested rows use scales at which
  // automatic would choose differently, or a rotation, to show that the request wins.
  const Case cases[] = {
      {"actual pixels", Zoom::sourcePixelsPerViewPixel(1), Resampling::automatic, false,
       ViewportFilter::nearest, true},
      {"actual pixels, rotated", Zoom::sourcePixelsPerViewPixel(1), Resampling::automatic, true,
       ViewportFilter::bicubic, false},
      {"1.2 of fit", Zoom::relativeToFit(1.2), Resampling::automatic, false,
       ViewportFilter::bicubic, false},
      {"4x", Zoom::sourcePixelsPerViewPixel(0.25), Resampling::automatic, false,
       ViewportFilter::nearest, true},
      {"1.2 reduction", Zoom::sourcePixelsPerViewPixel(1.2), Resampling::automatic, false,
       ViewportFilter::bilinear, false},
      {"1.5 reduction", Zoom::sourcePixelsPerViewPixel(1.5), Resampling::automatic, false,
       ViewportFilter::bilinear, false},
      {"1.6 reduction", Zoom::sourcePixelsPerViewPixel(1.6), Resampling::automatic, false,
       ViewportFilter::prefiltered, false},
      {"nearest requested", Zoom::sourcePixelsPerViewPixel(3.3), Resampling::nearest, true,
       ViewportFilter::nearest, true},
      {"bicubic requested", Zoom::sourcePixelsPerViewPixel(0.3), Resampling::bicubic, false,
       ViewportFilter::bicubic, false},
      {"bilinear requested", Zoom::sourcePixelsPerViewPixel(1), Resampling::bilinear, false,
       ViewportFilter::bilinear, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 1200 x 800 has a fit scale of exactly 1, and a centre off the pixel grid.
    const ViewportMapping m(Viewport{c.zoom, {0.4123f, 0.5871f}, c.resampling}, 1200, 800,
                            c.rotated, 1200, 800);
    EXPECT_EQ(m.filter, c.filter);
    // Snapping is visible as a whole origin in view pixels. At actual pixels the unsnapped origin
    // would be about (-105.24, 69.68), and it becomes (-105, 70).
    const double vx = m.origin.x * m.scale, vy = m.origin.y * m.scale;
    const bool whole = std::abs(vx - std::round(vx)) < 1e-9 && std::abs(vy - std::round(vy)) < 1e-9;
    EXPECT_EQ(whole, c.snaps);
  }
}

TEST(ViewportMapping, DegenerateSizesAndZooms) {
  // Zero is raised to the minimum zoom, so it must match an explicit 1e-6 exactly, origin and
  // filter included.
  const ViewportMapping zero(Viewport{Zoom::relativeToFit(0), {0.5f, 0.5f}}, 6000, 4000, false,
                             1200, 800);
  const ViewportMapping tiny = photoIn(Viewport{Zoom::relativeToFit(1e-6), {0.5f, 0.5f}});
  EXPECT_EQ(zero.scale, tiny.scale);
  EXPECT_EQ(zero.origin, tiny.origin);
  EXPECT_EQ(zero.filter, tiny.filter);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // These reach both zoom bounds: NaN and -3 end at 1e-6, the infinities at 1e6. The third also
  // mixes a NaN coordinate with one outside the picture.
  const Viewport odd[] = {{Zoom::relativeToFit(nan), {0.5f, 0.5f}},
                          {Zoom::sourcePixelsPerViewPixel(inf), {0.5f, 0.5f}},
                          {Zoom::relativeToFit(inf), {std::numeric_limits<float>::quiet_NaN(), 2}},
                          {Zoom::sourcePixelsPerViewPixel(-3), {0.5f, 0.5f}, Resampling::nearest}};
  for (const Viewport& vp : odd) {
    // Combines the odd viewports with empty, negative and NaN sizes, which count as 1, and with
    // ordinary sizes, so a bad viewport is also tried alone.
    for (auto [w, h, vw, vh] : {std::tuple{0, 0, 0.0, 0.0}, std::tuple{-5, 1, nan, -1.0},
                                std::tuple{6000, 4000, 1200.0, 800.0}}) {
      const ViewportMapping m(vp, w, h, false, vw, vh);
      EXPECT_GE(m.imageWidth, 1);
      EXPECT_GE(m.viewHeight, 1);
      for (double v : {m.scale, m.fitScale, m.origin.x, m.origin.y, m.mipLevel()})
        EXPECT_TRUE(std::isfinite(v)) << v;
      // The NaN anchor coordinate is treated as 0; without that it would spread into the new
      // centre.
      const Viewport z = m.zoom(Zoom::relativeToFit(2), {nan, 10}, {1, 16});
      EXPECT_TRUE(std::isfinite(z.zoom.value) && std::isfinite(z.center.x) &&
                  std::isfinite(z.center.y));
    }
  }
}

TEST(ViewportMapping, ZoomLimits) {
  // With a fit scale of 1, relative zooms and view pixels per image pixel are the same number, so
  // both limits can be read directly.
  const ViewportMapping fit(Viewport::fit(), 1200, 800, false, 1200, 800);
  EXPECT_EQ(fit.zoom(Zoom::relativeToFit(0.5), {600, 400}, {1, 16}).zoom, Zoom::relativeToFit(1));
  // One thirty-second asks for 32 view pixels per image pixel. The limit holds it at 16, and the
  // answer keeps the requested kind; powers of two make the comparison exact.
  const Viewport in = fit.zoom(Zoom::sourcePixelsPerViewPixel(1.0 / 32), {600, 400}, {1, 16});
  EXPECT_EQ(in.zoom, Zoom::sourcePixelsPerViewPixel(1.0 / 16));
  // The limits contradict each other, with a lower bound of 2 above an upper bound of 1. Requests
  // below, above and at zero must all land on the lower bound.
  for (Zoom z : {Zoom::relativeToFit(0.1), Zoom::relativeToFit(50), Zoom::sourcePixelsPerViewPixel(0)}) {
    const Viewport v = fit.zoom(z, {600, 400}, {2, 1});
    EXPECT_DOUBLE_EQ(fit.withViewport(v).scale, 2);
  }
  // Scale 1 is also the fit here, so this comparison checks that the kind is kept as well as the
  // value.
  const Viewport actual = fit.zoomToActualPixels({100, 100});
  EXPECT_EQ(actual.zoom, Zoom::sourcePixelsPerViewPixel(1));
}

TEST(ViewportMapping, ZoomKeepsTheAnchoredPoint) {
  // Zoom 4 and then 8 leave room around the centre: the new centre is about (0.448, 0.453), while
  // the limit at scale 1.6 starts at 0.0625. The centre limit therefore doesn't disturb the
  // anchor.
  const ViewportMapping m = photoIn(Viewport{Zoom::relativeToFit(4), {0.5f, 0.5f}});
  for (Resampling r : {Resampling::bicubic, Resampling::nearest}) {
    SCOPED_TRACE(static_cast<int>(r));
    // Rebuilt with the resampling under test, because zoom copies it from the mapping's viewport.
    const ViewportMapping before = m.withViewport(Viewport{m.viewport.zoom, {0.5f, 0.5f}, r});
    const ViewportMapping after =
        before.withViewport(before.zoom(Zoom::relativeToFit(8), {100, 100}, {1, 64}));
    EXPECT_DOUBLE_EQ(after.relativeToFit(), 8);
    const UnitPoint u0 = before.unitImagePoint({100, 100});
    const UnitPoint u1 = after.unitImagePoint({100, 100});
    // Snapping may move the origin by less than one view pixel.
    const double tol = 1.0 / after.scale / 6000 + 1e-6;
    EXPECT_NEAR(u0.x, u1.x, tol);
    EXPECT_NEAR(u0.y, u1.y, tol);
  }
}

TEST(ViewportMapping, PanAndCentreLimit) {
  // The fitted view already covers the whole picture, so a pan has no room and the centre returns
  // to the middle.
  const ViewportMapping fit = photoIn(Viewport::fit());
  EXPECT_EQ(fit.pan(300, -120).center, (UnitPoint{0.5f, 0.5f}));

  // At scale 1, 600 view pixels are 600 / 6000 = 0.1 of the width, taking the centre from 0.5 to
  // 0.4.
  const ViewportMapping actual = photoIn(Viewport::actualPixels({0.5f, 0.5f}));
  const Viewport moved = actual.pan(600, 0);  // the picture follows the pointer
  EXPECT_FLOAT_EQ(moved.center.x, 0.4f);
  EXPECT_FLOAT_EQ(moved.center.y, 0.5f);
  // Far past the left edge: held so the view still shows picture only.
  const Viewport edge = actual.pan(1e6, 0);
  // 600 is half the view's width in image pixels, the closest the centre may come to the left
  // edge.
  EXPECT_FLOAT_EQ(edge.center.x, 600.0f / 6000);
  // The limits are 0.1 to 0.9 on both axes, so x passes through unchanged at its upper end while y
  // is raised from 0.01.
  EXPECT_EQ(ViewportMapping::clampCenter({0.9f, 0.01f}, 1, 6000, 4000, 1200, 800),
            (UnitPoint{0.9f, 0.1f}));
}

TEST(ViewportMapping, ZoomToRect) {
  const ViewportMapping fit = photoIn(Viewport::fit());
  // A rectangle of zero width returns the viewport unchanged, even though its height is usable.
  EXPECT_EQ(fit.zoomToRect({100, 100, 0, 50}, {1, 16}), fit.viewport);
  // The right half of the view, given from its far corner.
  const Viewport v = fit.zoomToRect({1200, 800, -600, -400}, {1, 16});
  // The rectangle spans 600 to 1200 across and 400 to 800 down, so the scale doubles. Its middle
  // (900, 600) is image pixel (4500, 3000), which is 0.75 on both axes.
  EXPECT_EQ(v.zoom, Zoom::relativeToFit(2));
  EXPECT_FLOAT_EQ(v.center.x, 0.75f);
  EXPECT_FLOAT_EQ(v.center.y, 0.75f);
}

TEST(ViewportMapping, VisibleRectOfAPannedPicture) {
  // Fitted picture with its right edge at the view's centre: its right half
  // fills the left half of the view.
  const ViewportMapping m = photoIn(Viewport{Zoom::relativeToFit(1), {1.0f, 0.5f}});
  EXPECT_EQ(m.visibleRect(), (Rect2D{0, 0, 600, 800}));
  // The mapping accepts a centre outside the picture. Here the origin is 15000, which puts the
  // picture's right edge at -1800, left of the view.
  EXPECT_EQ(photoIn(Viewport{Zoom::relativeToFit(1), {3.0f, 0.5f}}).visibleRect(), Rect2D{});
  // Image pixel 4500 lies 1500 past the origin at 3000, and 1500 x 0.2 = 300. The next check
  // converts that point back.
  const Point2D p = m.viewPoint({0.75f, 0.5f});
  EXPECT_DOUBLE_EQ(p.x, 300);
  EXPECT_EQ(m.unitImagePoint(p), (UnitPoint{0.75f, 0.5f}));
}

TEST(Viewport, ValueSemantics) {
  // Negative and positive zero compare equal but differ in their bits, so hashing the raw bits
  // would break lookups in unordered containers.
  const Viewport a{Zoom::relativeToFit(-0.0), {0.5f, 0.5f}};
  const Viewport b{Zoom::relativeToFit(0.0), {0.5f, 0.5f}};
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<Viewport>{}(a), std::hash<Viewport>{}(b));
  EXPECT_NE(Zoom::relativeToFit(1), Zoom::sourcePixelsPerViewPixel(1));
  const Viewport zoomed{Zoom::sourcePixelsPerViewPixel(0.5), {0.1f, 0.9f}, Resampling::nearest};
  // Fitting resets zoom, including its kind, and centre; the resampling choice survives.
  EXPECT_EQ(zoomed.fitted(), (Viewport{Zoom::relativeToFit(1), {0.5f, 0.5f}, Resampling::nearest}));
  EXPECT_EQ(Viewport::fit(), Viewport{});
}

}  // namespace
}  // namespace zelto
