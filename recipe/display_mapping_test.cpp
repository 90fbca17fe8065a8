/*
 * Checks the mapping between source and output points against hand-worked positions, round trips
 * and limits. The tests build a Geometry and a DisplayMapping for a photo size, most often 6000 by
 * 4000, then compare points, pixel sizes or angles. Orientation, crop and view fitting are first
 * tried alone, then together with straightening and keystone, where only a round trip is
 * practical. The last test joins `fitCrop` with the mapping, so a change to either one's geometry
 * can break it. The tests share no state.
 */
#include "recipe/display_mapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zelto {
namespace {

// Compares unit coordinates with an absolute tolerance: the default 1e-5 is 0.06 pixels across a
// width of 6000.
void expectPoint(UnitPoint got, UnitPoint want, float tol = 1e-5f) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
}

Geometry withOrientation(Orientation o, bool flip = false) {
  Geometry g;
  g.orientation = o;
  g.flipHorizontal = flip;
  return g;
}

TEST(DisplayMapping, DefaultGeometryIsTheIdentity) {
  const DisplayMapping m(Geometry{}, 6000, 4000);
  EXPECT_EQ(m.outputWidth, 6000);
  EXPECT_EQ(m.outputHeight, 4000);
  EXPECT_EQ(m.cropCenterX, 3000);
  EXPECT_EQ(m.cropCenterY, 2000);
  EXPECT_FALSE(m.keystone);
  expectPoint(m.sourcePoint({0.25f, 0.75f}), {0.25f, 0.75f});
  expectPoint(m.outputPoint({0.25f, 0.75f}), {0.25f, 0.75f});
}

TEST(DisplayMapping, OrientationAndFlip) {
  struct Case {
    const char* name;
    Geometry geometry;
    UnitPoint output, source;
  };
  // Each row is checked in both directions. For `right`, the source's left edge becomes the
  // output's top edge: its bottom end lands top-left and its top end top-right.
  const Case cases[] = {
      {"right: top-left from bottom-left", withOrientation(Orientation::right), {0, 0}, {0, 1}},
      {"right: top-right from top-left", withOrientation(Orientation::right), {1, 0}, {0, 0}},
      {"down", withOrientation(Orientation::down), {0.2f, 0.3f}, {0.8f, 0.7f}},
      {"left", withOrientation(Orientation::left), {0, 0}, {1, 0}},
      {"flip alone", withOrientation(Orientation::up, true), {0.2f, 0.3f}, {0.8f, 0.3f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DisplayMapping m(c.geometry, 6000, 4000);
    expectPoint(m.sourcePoint(c.output), c.source);
    expectPoint(m.outputPoint(c.source), c.output);
  }
  // A quarter turn swaps the pixel sizes, so 6000 by 4000 becomes 4000 by 6000.
  const DisplayMapping turned(withOrientation(Orientation::right), 6000, 4000);
  EXPECT_EQ(turned.outputWidth, 4000);
  EXPECT_EQ(turned.outputHeight, 6000);
}

TEST(DisplayMapping, CropLimits) {
  struct Case {
    const char* name;
    CropRect crop;
    std::int64_t width;
    double cropW;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Expected widths: from x 0.5 only half of 6000 is left, so a width of 0.6 is cut to 3000; a
  // crop starting past the right edge keeps one pixel; 0.25 * 1002 = 250.5 rounds up to 251; NaN
  // counts as the full width.
  const Case cases[] = {
      {"limited to the photo", {0.5f, 0.5f, 0.6f, 0.6f}, 6000, 3000},
      {"x beyond the photo", {1.2f, 0, 0.5f, 1}, 6000, 1},
      {"halves away from zero", {0, 0, 0.25f, 1}, 1002, 251},
      {"not a number", {nan, 0, nan, 1}, 6000, 6000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Geometry g;
    g.crop = c.crop;
    const DisplayMapping m(g, c.width, 4000);
    EXPECT_EQ(m.cropW, c.cropW);
    // A NaN in the crop must not spread into the centre, from which point positions are worked
    // out.
    EXPECT_TRUE(std::isfinite(m.cropCenterX));
  }
  const DisplayMapping tiny(Geometry{}, 0, -5);
  EXPECT_EQ(tiny.sourceWidth, 1);
  EXPECT_EQ(tiny.outputHeight, 1);
}

TEST(DisplayMapping, FittedRectAndViewPoints) {
  const DisplayMapping m(Geometry{}, 6000, 4000);
  // A 3:2 output in a square view of 800 fills the width, is 533.33 high, and leaves 133.33 above
  // and below.
  const Rect2D r = m.fittedRect(800, 800);
  EXPECT_DOUBLE_EQ(r.y, (800 - 800 / 1.5) / 2);
  EXPECT_DOUBLE_EQ(r.height, 800 / 1.5);
  EXPECT_EQ(r.width, 800);
  EXPECT_EQ(m.fittedRect(0, 600), Rect2D{});
  EXPECT_EQ(m.outputUnitPoint({10, 10}, 0, 600), (UnitPoint{0, 0}));
  EXPECT_EQ(m.viewPoint({0.5f, 0.5f}, -1, 600), (Point2D{0, 0}));
  const UnitPoint u = m.outputUnitPoint({400, 400}, 800, 800);
  expectPoint(u, {0.5f, 0.5f});
  // The stored source point is 32-bit, so the way back to the view is compared within a thousandth
  // of a view unit, not exactly.
  const Point2D back = m.viewPointFromSource(m.sourcePointFromView({100, 300}, 800, 800), 800, 800);
  EXPECT_NEAR(back.x, 100, 1e-3);
  EXPECT_NEAR(back.y, 300, 1e-3);
}

TEST(DisplayMapping, RoundTripThroughEveryStep) {
  Geometry g;
  g.crop = {0.1f, 0.15f, 0.7f, 0.6f};
  g.angle = 7.5f;
  g.orientation = Orientation::left;
  g.flipHorizontal = true;
  g.perspective.vertical = 30;
  g.perspective.horizontal = -15;
  g.perspective.scale = 110;
  const DisplayMapping m(g, 6000, 4000);
  // Without the inverse, `outputPoint` would leave out the keystone step and the round trip below
  // could not close, so the test stops here.
  ASSERT_TRUE(m.keystone && m.keystoneInverse);
  for (float u : {0.0f, 0.1f, 0.5f, 0.93f, 1.0f}) {
    for (float v : {0.0f, 0.37f, 0.8f, 1.0f}) {
      SCOPED_TRACE(testing::Message() << u << "," << v);
      // Ten times the default tolerance, as rounding adds up through crop, rotation, keystone,
      // orientation and flip in both directions.
      expectPoint(m.outputPoint(m.sourcePoint({u, v})), {u, v}, 1e-4f);
    }
  }
}

TEST(DisplayMapping, LengthsAndAngles) {
  Geometry g;
  g.crop = {0, 0, 0.5f, 0.5f};
  const DisplayMapping half(g, 6000, 4000);
  EXPECT_FLOAT_EQ(half.outputLength(0.1f), 0.05f);
  EXPECT_FLOAT_EQ(half.sourceLength(0.05f), 0.1f);

  Geometry turned = withOrientation(Orientation::right);
  turned.angle = 10;
  const DisplayMapping m(turned, 6000, 4000);
  // Output "right" is source "up", turned further by the straighten angle.
  EXPECT_NEAR(m.sourceAngle(0), -100, 0.05);
  // Starts from an angle that is no multiple of 90, so a wrong sign or a swapped axis in one
  // direction shows up.
  EXPECT_NEAR(m.outputAngle(static_cast<float>(m.sourceAngle(25))), 25, 0.05);
}

}  // namespace
}  // namespace zelto

namespace zelto {
namespace {

// A crop fitted after straightening and keystone shows only the photo: every
// corner of the output maps onto the source, and the crop is as large as that
// allows (a little larger would show a place outside it).
TEST(DisplayMapping, AFittedCropShowsOnlyThePhoto) {
  struct Case { float angle, vertical, horizontal; CropRect wanted; };
  for (const Case& c : {Case{0, 5, 25, CropRect::full()}, Case{45, 0, 0, CropRect::full()},
                        Case{3, -40, 10, CropRect::full()}, Case{-7, 5, 25, CropRect{0, 0, 0.8f, 0.9f}}}) {
    SCOPED_TRACE(testing::Message() << c.angle << " " << c.vertical << " " << c.horizontal);
    Geometry g;
    g.angle = c.angle;
    g.perspective.vertical = c.vertical;
    g.perspective.horizontal = c.horizontal;
    g.crop = g.fitCrop(5202, 3465, c.wanted);
    // Scales the fitted crop about its own centre and tells whether the four output corners still
    // land on the photo. Rotation and keystone keep straight lines straight, so where the keystone
    // divisor stays above its floor, corners inside the rectangular photo mean that the whole
    // output is inside.
    auto cornersOn = [&](float grow) {
      Geometry bigger = g;
      const float cx = g.crop.x + g.crop.width / 2, cy = g.crop.y + g.crop.height / 2;
      bigger.crop = {cx - g.crop.width * grow / 2, cy - g.crop.height * grow / 2, g.crop.width * grow,
                     g.crop.height * grow};
      const DisplayMapping m(bigger, 5202, 3465);
      for (UnitPoint p : {UnitPoint{0, 0}, UnitPoint{1, 0}, UnitPoint{0, 1}, UnitPoint{1, 1}}) {
        // Within a pixel of the photo's edge (half a pixel of slack, half of rounding).
        const UnitPoint s = m.sourcePoint(p);
        const double x = s.x * 5202.0, y = s.y * 3465.0;
        if (x < -1 || x > 5203 || y < -1 || y > 3466) return false;
      }
      return true;
    };
    EXPECT_TRUE(cornersOn(1));
    // Growing by 1.02 moves each crop edge out by 1% of the crop's size, for example 40 pixels on
    // a crop 4000 wide, far more than the one-pixel slack above.
    EXPECT_FALSE(cornersOn(1.02f)) << "the fit is the largest";
  }
}

}  // namespace
}  // namespace zelto
