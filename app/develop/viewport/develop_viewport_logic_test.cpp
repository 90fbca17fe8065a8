// The viewport's gestures, level lines, frame layouts, guide grid and
// performance figures, as plain tables.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/develop/viewport/crop_overlay_logic.h"
#include "app/develop/viewport/viewport_gestures.h"
#include "app/develop/logic/viewport_layout.h"
#include "app/develop/viewport/viewport_renderer.h"

namespace zelto {
namespace {

// A 6000 x 4000 photo in a 600 x 400 view: fit is 0.1 view pixels per image pixel.
GestureView viewOf(Viewport v, double scale = 1) {
  // The mapping is worked out afresh for whichever viewport a gesture asks about, and it always
  // exists; the pinch test builds its own view for the case without one.
  return {v, scale, [](const Viewport& w) { return std::optional(ViewportMapping(w, 6000, 4000, false, 600, 400)); }};
}

TEST(ViewportGesturesTest, PlainDragPansOnlyAboveFitAndCtrlDragZoomsIntoItsMarquee) {
  ViewportGestures g;
  EXPECT_EQ(g.dragChanged({100, 100}, {160, 100}, false, viewOf(Viewport::fit())), std::nullopt);
  EXPECT_EQ(g.dragEnded(viewOf(Viewport::fit())), std::nullopt) << "a plain drag at fit does nothing";

  EXPECT_EQ(g.dragChanged({100, 100}, {102, 101}, true, viewOf(Viewport::fit())), std::nullopt);
  // The marquee spans from the drag's start to the pointer: 400 - 100 = 300 wide and 250 - 100 =
  // 150 high.
  g.dragChanged({100, 100}, {400, 250}, false, viewOf(Viewport::fit()));  // letting go of Ctrl keeps the marquee
  ASSERT_TRUE(g.marquee());
  EXPECT_EQ(*g.marquee(), (Rect2D{100, 100, 300, 150}));
  auto zoomed = g.dragEnded(viewOf(Viewport::fit()));
  ASSERT_TRUE(zoomed);
  // The marquee would allow 600 / 300 = 2 across and 400 / 150 = 2.67 down; the smaller factor
  // wins, so all of it stays in view.
  EXPECT_NEAR(ViewportMapping(*zoomed, 6000, 4000, false, 600, 400).relativeToFit(), 2, 0.01);
  EXPECT_FALSE(g.marquee());
}

TEST(ViewportGesturesTest, MarqueesUnderEightPointsZoomNothing) {
  struct Case {
    // Both sides must reach 8 points: 7 by 200 and 200 by 7 fail, while exactly 8 by 8 passes.
    Point2D to;
    bool zooms;
  } cases[] = {{{107, 300}, false}, {{300, 107}, false}, {{108, 108}, true}};
  for (const Case& c : cases) {
    // A new object for each case, so that no drag carries over into the next.
    ViewportGestures g;
    g.dragChanged({100, 100}, c.to, true, viewOf(Viewport::fit()));
    auto v = g.dragEnded(viewOf(Viewport::fit()));
    EXPECT_EQ(v.has_value(), c.zooms) << c.to.x << " x " << c.to.y;
    if (v) {
      const ViewportMapping m(*v, 6000, 4000, false, 600, 400);
      // An 8 by 8 marquee asks for 400 / 8 = 50 times fit, which at 0.1 is 5 view pixels per image
      // pixel.
      EXPECT_LE(m.scale, 16.0 + 1e-9) << "within 16 view pixels per image pixel";
    }
  }
}

TEST(ViewportGesturesTest, PanFollowsThePointerInViewPixelsFromTheDragsStart) {
  // At one image pixel per view pixel the photo is ten times the view each way, which leaves room
  // to pan without meeting an edge.
  const Viewport start = ViewportMapping(Viewport::fit(), 6000, 4000, false, 600, 400)
                             .zoom(Viewport::Zoom::sourcePixelsPerViewPixel(1), {300, 200}, {});
  ViewportGestures g;
  // Ctrl pressed once the pan has begun does not turn it into a marquee.
  g.dragChanged({300, 200}, {302, 200}, false, viewOf(start, 2));
  auto v = g.dragChanged({300, 200}, {350, 200}, true, viewOf(start, 2));
  ASSERT_TRUE(v);
  EXPECT_FALSE(g.marquee());
  const ViewportMapping before(start, 6000, 4000, false, 600, 400), after(*v, 6000, 4000, false, 600, 400);
  // Dragging right uncovers more of the photo's left, so the origin falls.
  EXPECT_NEAR(before.origin.x - after.origin.x, 100, 1e-6) << "50 points at 2 pixels a point";
  // Each change starts from the drag's start, not from the last change.
  auto again = g.dragChanged({300, 200}, {350, 200}, false, viewOf(*v, 2));
  // The view passed in has already moved by 100; adding the drag to it again would give 200 and a
  // different viewport.
  EXPECT_EQ(again, v);
}

TEST(ViewportGesturesTest, PinchNeverGoesBelowFitAndNeedsAMapping) {
  ViewportGestures g;
  auto v = g.pinchChanged(0.5, {300, 200}, viewOf(Viewport::fit()));
  ASSERT_TRUE(v);
  // Half of fit is held at fit exactly, hence the comparison without a tolerance.
  EXPECT_EQ(ViewportMapping(*v, 6000, 4000, false, 600, 400).relativeToFit(), 1);
  v = g.pinchChanged(3, {300, 200}, viewOf(*v));
  // The factor is the pinch's total, not a step: 3 times the starting fit is 3, whereas going from
  // 0.5 to 3 in steps would multiply by 6.
  EXPECT_NEAR(ViewportMapping(*v, 6000, 4000, false, 600, 400).relativeToFit(), 3, 1e-6) << "from the pinch's start";
  // Ends the pinch so that the next change begins a new one, with the view that has no mapping.
  g.pinchEnded();
  GestureView none{Viewport::fit(), 1, [](const Viewport&) { return std::optional<ViewportMapping>(); }};
  EXPECT_EQ(g.pinchChanged(2, {0, 0}, none), std::nullopt);
}

TEST(CropOverlayLogicTest, LevelLinesStraightenToLevelOrUpright) {
  const auto at = [](double degrees, double length) {
    const double r = degrees * std::numbers::pi / 180;
    // Screen y grows downwards, so positive degrees turn clockwise and -3 is a line rising to the
    // right.
    return Point2D{100 + length * std::cos(r), 100 + length * std::sin(r)};
  };
  struct Case {
    double direction, length;
    std::optional<double> correction;
  } cases[] = {
      {-3, 200, -3},         // a horizon rising 3 degrees to the right
      {177, 200, -3},        // the same drawn leftwards
      {80, 200, -10},        // downwards at 80 degrees: an upright 10 degrees off
      {-100, 200, -10},      // the same drawn upwards
      {-3, 19, std::nullopt},  // under 20 points
      {0.01, 200, std::nullopt},
  };
  for (const Case& c : cases) {
    // The result is the angle from the nearest level or upright direction: 177 - 180 = -3, 80 - 90
    // = -10 and -100 + 90 = -10.
    const auto e = levelLineCorrection({100, 100}, at(c.direction, c.length));
    // Stops the test on a mismatch, so the expected value read below is sure to exist whenever
    // there is a result.
    ASSERT_EQ(e.has_value(), c.correction.has_value()) << c.direction;
    if (e) {
      EXPECT_NEAR(*e, *c.correction, 1e-6) << c.direction;
    }
  }
  EXPECT_NEAR(turnDegrees({100, 100}, 0, at(10, 50)), 10, 1e-6) << "clockwise on screen";
}

TEST(FrameLayoutTest, NarrowDrawablesFallBackAndTheDividerIsClamped) {
  using K = FrameLayout::Kind;
  struct Case {
    BeforeAfterMode mode;
    double split;
    int width;
    FrameLayout expected;
  } cases[] = {
      {BeforeAfterMode::sideBySide, 0.5, 16, {K::single, 16, 10, 0, 0}},
      {BeforeAfterMode::sideBySide, 0.5, 17, {K::sideBySide, 8, 10, 0, 9}},  // odd: one grey column
      {BeforeAfterMode::split, 0.5, 8, {K::single, 8, 10, 0, 0}},
      {BeforeAfterMode::split, 0.0, 100, {K::split, 100, 10, 0, 0}},
      {BeforeAfterMode::split, 1.0, 100, {K::split, 100, 10, 100, 0}},
      {BeforeAfterMode::split, 1.7, 100, {K::split, 100, 10, 100, 0}},
      {BeforeAfterMode::split, -0.2, 100, {K::split, 100, 10, 0, 0}},
      {BeforeAfterMode::flip, 0.5, 100, {K::single, 100, 10, 0, 0}},
  };
  for (const Case& c : cases) {
    // At width 17 the halves take columns 0 to 7 and 9 to 16, leaving column 8 grey. Dividers of
    // 1.7 and -0.2 are held to 1 and 0, which gives columns 100 and 0.
    EXPECT_EQ(frameLayout(c.mode, c.split, c.width, 10), c.expected) << rawValue(c.mode) << " " << c.width;
  }
}

TEST(GuideGridTest, DividesThePhotoInPointsOrTheWholeViewWithoutOne) {
  EXPECT_EQ(guideGridRect(std::nullopt, 2, 300, 200), (Rect2D{0, 0, 300, 200}));
  // 6000 x 3000 in a 2000 x 1600 pixel view at fit: 2000 x 1000 pixels, 1000 x 500 points.
  const ViewportMapping fit(Viewport::fit(), 6000, 3000, false, 2000, 1600);
  // The photo is centred: (1600 - 1000) / 2 = 300 pixels above it, or 150 points at 2 pixels a
  // point.
  EXPECT_EQ(guideGridRect(fit, 2, 1000, 800), (Rect2D{0, 150, 1000, 500}));
  // Four times fit makes the photo 8000 by 4000 pixels, larger than the view on every side, so the
  // grid is cut to the view.
  const ViewportMapping zoomed = fit.withViewport(fit.zoom(Viewport::Zoom::relativeToFit(4), {1000, 800}, {}));
  EXPECT_EQ(guideGridRect(zoomed, 2, 1000, 800), (Rect2D{0, 0, 1000, 800})) << "zoomed in, the view";
}

TEST(PerfDisplayTest, FiguresAndPlaceholder) {
  // The placeholder is nine characters long, like the figure below, so both take the same width in
  // a fixed-width font.
  EXPECT_EQ(hudValueText(std::nullopt), "     -   ");
  EXPECT_EQ(hudValueText(4.5), "  4.50 ms");
  EXPECT_FALSE(hudValueWarns(std::nullopt));
  // The limit itself does not warn: 16.7 passes and 16.8 is over it.
  EXPECT_FALSE(hudValueWarns(16.7));
  EXPECT_TRUE(hudValueWarns(16.8));
}

TEST(FrameMemoryTest, BlocksComeBackOnlyWhenReleasedAndOutliveTheMemory) {
  FrameMemory memory;
  auto a = memory.acquire(64);
  std::uint8_t* first = a.get();
  // The second block is a temporary that goes back at the end of this statement, which is why one
  // block is free on the next line.
  EXPECT_NE(memory.acquire(64).get(), first) << "a block in use is never handed out twice";
  EXPECT_EQ(memory.freeBlocks(), 1u) << "the temporary went back";
  a.reset();
  // Two blocks of 64 are free by now, and the one released last is handed out first.
  EXPECT_EQ(memory.acquire(64).get(), first) << "a released block of the size comes back";
  EXPECT_EQ(memory.freeBlocks(), 2u);
  {
    std::vector<std::shared_ptr<std::uint8_t[]>> many;
    // All five are held together, so none can be reused within the loop; they go back at the end
    // of the scope, on top of the two already free.
    for (int i = 0; i < 5; ++i) many.push_back(memory.acquire(32));
  }
  EXPECT_EQ(memory.freeBlocks(), FrameMemory::kKept) << "only a few free blocks are kept";
  std::shared_ptr<std::uint8_t[]> late;
  {
    FrameMemory gone;
    // The block outlives its FrameMemory here, so its release must not reach back into the
    // destroyed object.
    late = gone.acquire(16);
  }
  late[15] = 1;  // still valid; freed on its own when released
  late.reset();
}

}  // namespace
}  // namespace zelto
