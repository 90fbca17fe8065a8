// Mask layers, shape handles, spot placement and range picks as plain rules.
#include <gtest/gtest.h>

#include "app/develop/logic/mask_handles.h"
#include "app/develop/logic/mask_layers.h"
#include "app/develop/logic/range_pick.h"
#include "app/develop/logic/spot_placement.h"

namespace zelto {
namespace {

// Tolerance for normalised coordinates and radii, which pass through double arithmetic and are
// stored as float.
constexpr float eps = 1e-4f;

// A centred shape with equal radii and no rotation, so that in a drag test a changed field comes
// from the drag. Its X handle lies at angle 0, to the right of the centre.
RadialGradient circle(float feather = 0.5f) {
  return {{0.5f, 0.5f}, 0.25f, 0.25f, 0, feather, false};
}

TEST(MaskLayerRules, NewLayersAreNumberedAfterTheLayersBefore) {
  // The second argument is the number of layers already there, so 2 gives a name ending in 3.
  const LocalAdjustment radial = MaskLayers::shapeLayer(MaskKind::radial, 2);
  EXPECT_EQ(radial.name, "Radial gradient 3");
  EXPECT_EQ(radial.shape, LocalShape(RadialGradient{{0.5f, 0.5f}, 0.25f, 0.18f, 0, 0.5f, false}));
  EXPECT_EQ(MaskLayers::shapeLayer(MaskKind::linear, 0).shape,
            LocalShape(LinearGradient{{0.5f, 0.25f}, {0.5f, 0.6f}, 0.6f}));
  EXPECT_EQ(MaskLayers::shapeLayer(MaskKind::brush, 0).name, "Brush 1");
  // Equal arguments must still give different ids, since the id is what identifies a layer.
  EXPECT_NE(radial.id, MaskLayers::shapeLayer(MaskKind::radial, 2).id);

  const LocalAdjustment luminance = MaskLayers::rangeLayer(MaskKind::luminanceRange, 0);
  EXPECT_EQ(luminance.name, "Luminance range 1");
  // Range layers start with the invert flag set and only the part of the range their kind asks
  // for.
  EXPECT_TRUE(luminance.invert);
  EXPECT_EQ(luminance.range->luminance, (LuminanceRange{0.6f, 1.0f, 0.2f}));
  EXPECT_FALSE(luminance.range->color);
  const LocalAdjustment color = MaskLayers::rangeLayer(MaskKind::colorRange, 1);
  EXPECT_EQ(color.name, "Color range 2");
  EXPECT_EQ(color.range->color, (ColorRange{0, 30, 0.5f}));

  const LocalAdjustment sky = MaskLayers::aiLayer(AIMaskKind::sky, "k", 2);
  EXPECT_EQ(sky.name, "Sky (estimated) 3");
  EXPECT_EQ(sky.shape, LocalShape(AIShape{AIMaskKind::sky, "k", false, 0.1f, 0}));
  // The background is the subject mask inverted. Its key below therefore names the subject, and
  // both kinds can share one stored mask.
  EXPECT_TRUE(MaskLayers::aiShape(AIMaskKind::background, "k").invert);
  EXPECT_EQ(MaskLayers::aiMaskKey(ImageID{42}, AIMaskKind::background), "img42-subject-v1");
}

TEST(MaskLayerRules, Texts) {
  EXPECT_EQ(MaskLayers::aiProgressText(AIMaskKind::sky, false), "Estimating sky\u2026");
  EXPECT_EQ(MaskLayers::aiProgressText(AIMaskKind::background, false), "Finding background\u2026");
  EXPECT_EQ(MaskLayers::aiProgressText(AIMaskKind::sky, true), "Recomputing sky (estimated)\u2026");
  LocalAdjustment unnamed;
  // The index counts from zero, so an unnamed layer at index 2 is shown as "Layer 3". A name, once
  // set, takes precedence.
  EXPECT_EQ(MaskLayers::title(unnamed, 2), "Layer 3");
  unnamed.name = "Sky";
  EXPECT_EQ(MaskLayers::title(unnamed, 2), "Sky");
}

// The callback works on a view of the layer that carries the component's shape. Afterwards the
// shape goes back to the component, while fields such as invert and opacity go to the layer.
TEST(MaskLayerRules, EditedShapeRuleSendsOnlyTheShapeToTheComponent) {
  LocalAdjustment layer = MaskLayers::shapeLayer(MaskKind::linear, 0);
  layer.components.push_back({"C", MaskOp::subtract, circle(), false});
  // Kept to prove that the layer's own linear shape survives an edit that saw a radial one.
  const LocalShape base = layer.shape;
  MaskLayers::withEditedShape(layer, "C", [](LocalAdjustment& l) {
    EXPECT_TRUE(l.shape.as<RadialGradient>()) << "the change sees the component's shape";
    l.invert = true;
    l.opacity = 40;
    l.shape.as<RadialGradient>()->radiusX = 0.1f;
  });
  EXPECT_TRUE(layer.invert);
  EXPECT_EQ(layer.opacity, 40);
  EXPECT_EQ(layer.shape, base);
  EXPECT_EQ(layer.components[0].shape.as<RadialGradient>()->radiusX, 0.1f);
  // The component has an invert flag of its own, which must not pick up the one set on the view.
  EXPECT_FALSE(layer.components[0].invert);

  // An unknown component id edits the layer itself.
  MaskLayers::withEditedShape(layer, "missing",
                              [](LocalAdjustment& l) { l.shape = LocalShape::empty(); });
  EXPECT_EQ(layer.shape, LocalShape::empty());
  EXPECT_EQ(MaskLayers::editedView(layer, "C").shape, layer.components[0].shape);
}

TEST(MaskHandleRules, PositionsOnAWideImage) {
  const ImageExtent wide{6000, 4000};
  // Radii are in units of the longer side and points are fractions of each side. On 6000 x 4000 a
  // vertical distance is thus stretched by 6000 / 4000 = 1.5: radiusY 0.1 puts the Y handle at 0.5
  // + 0.15 = 0.65. The feather handle sits at (1 - 0.4) * 0.25 = 0.15 from the centre.
  RadialGradient r = circle(0.4f);
  r.radiusY = 0.1f;
  const auto p = MaskHandles::positions(r, wide);
  ASSERT_EQ(p.size(), 5u);
  const std::pair<MaskHandle, MaskPoint> want[] = {{MaskHandle::radialFeather, {0.65f, 0.5f}},
                                                   {MaskHandle::radialX, {0.75f, 0.5f}},
                                                   {MaskHandle::radialY, {0.5f, 0.65f}},
                                                   {MaskHandle::radialRotate, {0.5f, 0.35f}},
                                                   {MaskHandle::radialCenter, {0.5f, 0.5f}}};
  // The order is checked along with the places because hit testing takes the first handle within
  // reach.
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(p[i].first, want[i].first) << i;
    EXPECT_NEAR(p[i].second.x, want[i].second.x, eps) << i;
    EXPECT_NEAR(p[i].second.y, want[i].second.y, eps) << i;
  }
  // The threshold itself counts as thin: the handle appears only above 0.05.
  r.feather = 0.05f;
  EXPECT_EQ(MaskHandles::positions(r, wide).front().first, MaskHandle::radialX)
      << "a thin feather has no handle";
  EXPECT_TRUE(MaskHandles::positions(LocalShape::empty(), wide).empty());
}

TEST(MaskHandleRules, DraggingHandles) {
  // On a square image both axes have the same unit, so the expected values can be read straight
  // from the coordinates.
  const ImageExtent square{1000, 1000};
  struct Case {
    const char* name;
    MaskHandle handle;
    MaskPoint to;
    RadialGradient want;
  };
  // Dragging X sets radius and angle together: 0.3 straight down is radius 0.3 at 90 degrees. A
  // feather dragged onto the centre stops at the smallest distance, 1 - 0.003 / 0.25 = 0.988, and
  // one beyond the rim, 1 - 0.3 / 0.25 = -0.2, is clamped to 0. Rotating leaves both radii alone,
  // and a handle of another shape kind changes nothing.
  const Case cases[] = {
      {"X straight down rotates to 90 degrees",
       MaskHandle::radialX,
       {0.5f, 0.8f},
       {{0.5f, 0.5f}, 0.3f, 0.25f, 90, 0.5f, false}},
      {"feather onto the centre",
       MaskHandle::radialFeather,
       {0.5f, 0.5f},
       {{0.5f, 0.5f}, 0.25f, 0.25f, 0, 0.988f, false}},
      {"feather beyond the X handle",
       MaskHandle::radialFeather,
       {0.8f, 0.5f},
       {{0.5f, 0.5f}, 0.25f, 0.25f, 0, 0, false}},
      {"Y onto the centre keeps a radius",
       MaskHandle::radialY,
       {0.5f, 0.5f},
       {{0.5f, 0.5f}, 0.25f, 0.003f, 0, 0.5f, false}},
      {"rotate to the right",
       MaskHandle::radialRotate,
       {0.7f, 0.5f},
       {{0.5f, 0.5f}, 0.25f, 0.25f, 90, 0.5f, false}},
      {"centre",
       MaskHandle::radialCenter,
       {0.2f, 0.3f},
       {{0.2f, 0.3f}, 0.25f, 0.25f, 0, 0.5f, false}},
      {"a linear handle on a radial shape", MaskHandle::linearEnd, {0.1f, 0.1f}, circle()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RadialGradient got =
        *MaskHandles::moved(circle(), c.handle, c.to, square).as<RadialGradient>();
    EXPECT_NEAR(got.center.x, c.want.center.x, eps);
    EXPECT_NEAR(got.center.y, c.want.center.y, eps);
    EXPECT_NEAR(got.radiusX, c.want.radiusX, eps);
    EXPECT_NEAR(got.radiusY, c.want.radiusY, eps);
    // Angles are in degrees, a much larger scale than the fractions, so their tolerance is wider.
    EXPECT_NEAR(got.angle, c.want.angle, 1e-3);
    EXPECT_NEAR(got.feather, c.want.feather, eps);
  }
  const LinearGradient line{{0.1f, 0.1f}, {0.9f, 0.9f}, 0.3f};
  // Endpoints are stored as given, without conversion, so exact comparison holds. The start and
  // the third value stay.
  EXPECT_EQ(MaskHandles::moved(line, MaskHandle::linearEnd, {0.5f, 0.6f}, square),
            LocalShape(LinearGradient{{0.1f, 0.1f}, {0.5f, 0.6f}, 0.3f}));
  EXPECT_EQ(MaskHandles::moved(LocalShape::empty(), MaskHandle::radialX, {0, 0}, square),
            LocalShape::empty());
}

TEST(MaskHandleRules, PlacingByDrag) {
  const ImageExtent wide{6000, 4000};
  const RadialGradient placed =
      *MaskHandles::placed(circle(), {0.4f, 0.4f}, {0.7f, 0.55f}, wide).as<RadialGradient>();
  // The drag covers 0.3 of the width and 0.15 of the height, and the latter becomes 0.15 * 4000 /
  // 6000 = 0.1.
  EXPECT_NEAR(placed.radiusX, 0.3f, eps);
  EXPECT_NEAR(placed.radiusY, 0.1f, eps) << "y measured in longer-side units";
  EXPECT_EQ(placed.center, (MaskPoint{0.4f, 0.4f}));
  // A click without movement still gives a shape with a small radius on both axes, not an empty
  // one.
  const RadialGradient click =
      *MaskHandles::placed(circle(), {0.4f, 0.4f}, {0.4f, 0.4f}, wide).as<RadialGradient>();
  EXPECT_EQ(click.radiusX, 0.005f);
  EXPECT_EQ(click.radiusY, 0.005f);
  EXPECT_EQ(
      MaskHandles::placed(LinearGradient{{0, 0}, {1, 1}, 0.2f}, {0.2f, 0.2f}, {0.3f, 0.8f}, wide),
      LocalShape(LinearGradient{{0.2f, 0.2f}, {0.3f, 0.8f}, 0.2f}));
}

TEST(MaskHandleRules, TheFirstHandleInOrderWinsNotTheNearest) {
  const ImageExtent square{100, 100};
  // Maps fractions to a 100 x 100 view, which puts the line's handles at (50, 50) and (60, 50).
  const auto toView = [](MaskPoint p) { return std::optional(Point2D{p.x * 100.0, p.y * 100.0}); };
  const LinearGradient line{{0.5f, 0.5f}, {0.6f, 0.5f}, 1};
  // The point is 9 from the start and only 1 from the end, yet the start is listed first and lies
  // within 18.
  EXPECT_EQ(MaskHandles::hit(line, square, {59, 50}, 18, toView), MaskHandle::linearStart);
  // Here the start is 25 away and out of reach, so the end at 15 is taken.
  EXPECT_EQ(MaskHandles::hit(line, square, {75, 50}, 18, toView), MaskHandle::linearEnd);
  EXPECT_FALSE(MaskHandles::hit(line, square, {90, 90}, 18, toView));
  // A point that has no place in the view cannot be hit, even with the cursor at its usual
  // position.
  const auto nowhere = [](MaskPoint) { return std::optional<Point2D>(); };
  EXPECT_FALSE(MaskHandles::hit(line, square, {50, 50}, 18, nowhere));
}

TEST(SpotPlacementRules, FallbackSourceAndToolRadius) {
  struct Case {
    MaskPoint target;
    ImageExtent extent;
    float wantX;
  };
  // The source lies three radii to the side: 0.2 + 0.06 = 0.26. From 0.98 that would leave the
  // image, so it goes left to 0.92. On the portrait image the radius is measured by the height,
  // and 0.06 * 6000 / 4000 = 0.09 of the width.
  const Case cases[] = {{{0.2f, 0.4f}, {6000, 4000}, 0.26f},
                        {{0.98f, 0.4f}, {6000, 4000}, 0.92f},
                        {{0.2f, 0.4f}, {4000, 6000}, 0.29f}};
  for (const Case& c : cases) {
    const MaskPoint s = SpotPlacement::offsetSource(c.target, 0.02f, c.extent);
    EXPECT_NEAR(s.x, c.wantX, eps) << c.target.x << " on " << c.extent.width;
    EXPECT_EQ(s.y, c.target.y);
  }
  EXPECT_NEAR(SpotPlacement::toolRadius(24, 1, 1, 600), 0.04f, eps);
  // The second argument multiplies and the third divides: 24 * 2 / 0.5 / 6000 = 0.016.
  EXPECT_NEAR(SpotPlacement::toolRadius(24, 2, 0.5, 6000), 0.016f, eps);
}

TEST(SpotPlacementRules, NearestEndWithTies) {
  using SpotPlacement::Hit;
  // Each pair holds the target, then the source. The ends of the first two spots overlap on
  // purpose to force ties, and the third has no visible target, so only its source can be hit.
  const std::vector<SpotPlacement::SpotEnds> spots = {{Point2D{10, 10}, Point2D{30, 10}},
                                                      {Point2D{30, 10}, Point2D{12, 10}},
                                                      {std::nullopt, Point2D{50, 50}}};
  EXPECT_EQ(SpotPlacement::nearest(spots, {11, 10}, 14), (Hit{0, SpotHandle::target}))
      << "equal distances: earlier";
  EXPECT_EQ(SpotPlacement::nearest(spots, {12, 10}, 14), (Hit{1, SpotHandle::source}))
      << "the nearest wins";
  EXPECT_EQ(SpotPlacement::nearest(spots, {30, 10}, 14), (Hit{0, SpotHandle::source}))
      << "target of a later spot ties";
  EXPECT_EQ(SpotPlacement::nearest(spots, {50, 60}, 14), (Hit{2, SpotHandle::source}));
  EXPECT_FALSE(SpotPlacement::nearest(spots, {100, 100}, 14));
}

TEST(RangePickRules, LuminancePicksCentreABand) {
  const RangeMask newLayer = *MaskLayers::rangeLayer(MaskKind::luminanceRange, 0).range;
  struct Case {
    std::optional<RangeMask> before;
    float picked;
    LuminanceRange want;
  };
  // The band reaches 0.15 to either side of the pick, whatever width it had before. Limits are cut
  // at 0 and 1 rather than shifted: 0.1 gives -0.05 to 0.25, which becomes 0 to 0.25. An existing
  // smoothness is kept, and a layer without a range starts at 0.15.
  const Case cases[] = {{newLayer, 0.1f, {0, 0.25f, 0.2f}},
                        {newLayer, 0.95f, {0.8f, 1.0f, 0.2f}},
                        {std::nullopt, 0.5f, {0.35f, 0.65f, 0.15f}}};
  for (const Case& c : cases) {
    const RangeMask got = RangePicks::centredLuminance(c.before, c.picked);
    EXPECT_NEAR(got.luminance->min, c.want.min, eps) << c.picked;
    EXPECT_NEAR(got.luminance->max, c.want.max, eps) << c.picked;
    EXPECT_NEAR(got.luminance->smoothness, c.want.smoothness, eps) << c.picked;
  }
  RangeMask both = newLayer;
  both.color = ColorRange{100, 20, 0.3f};
  EXPECT_EQ(RangePicks::centredLuminance(both, 0.5f).color, both.color) << "the colour part stays";
  // Without an earlier range the tolerance and smoothness take the defaults of a new colour layer.
  // With one, only the hue changes.
  EXPECT_EQ(RangePicks::withColorHue(std::nullopt, 29.2f).color, (ColorRange{29.2f, 30, 0.5f}));
  EXPECT_EQ(RangePicks::withColorHue(both, 200).color, (ColorRange{200, 20, 0.3f}));
  EXPECT_EQ(RangePicks::withColorHue(both, 200).luminance, both.luminance);
}

TEST(RangePickRules, LimitSliders) {
  RangeMask r;
  r.luminance = LuminanceRange{0.2f, 0.6f, 0.1f};
  struct Case {
    RangeLimit limit;
    float value;
    std::optional<LuminanceRange> luminance;
    std::optional<ColorRange> color;
  };
  // Luminance limits and both smoothness values arrive as percentages, so 40 means 0.4, while the
  // colour tolerance is used as it is. A limit dragged past its partner stops there: a minimum of
  // 90 against a maximum of 0.6 gives 0.6. Writing a colour value creates the colour part with
  // defaults for the rest.
  const Case cases[] = {
      {RangeLimit::luminanceMin, 90, LuminanceRange{0.6f, 0.6f, 0.1f}, std::nullopt},
      {RangeLimit::luminanceMin, 10, LuminanceRange{0.1f, 0.6f, 0.1f}, std::nullopt},
      {RangeLimit::luminanceMax, 5, LuminanceRange{0.2f, 0.2f, 0.1f}, std::nullopt},
      {RangeLimit::luminanceSmoothness, 40, LuminanceRange{0.2f, 0.6f, 0.4f}, std::nullopt},
      {RangeLimit::colorTolerance, 45, r.luminance, ColorRange{0, 45, 0.5f}},
      {RangeLimit::colorSmoothness, 20, r.luminance, ColorRange{0, 30, 0.2f}},
  };
  for (const Case& c : cases) {
    const RangeMask got = RangePicks::withLimit(r, c.limit, c.value);
    EXPECT_EQ(got.luminance.has_value(), c.luminance.has_value());
    // Both sides are tested before they are dereferenced, because the check above records a
    // mismatch without ending the test.
    if (got.luminance && c.luminance) {
      EXPECT_NEAR(got.luminance->min, c.luminance->min, eps) << int(c.limit) << " " << c.value;
      EXPECT_NEAR(got.luminance->max, c.luminance->max, eps) << int(c.limit) << " " << c.value;
      EXPECT_NEAR(got.luminance->smoothness, c.luminance->smoothness, eps);
    }
    EXPECT_EQ(got.color, c.color) << int(c.limit);
  }
  EXPECT_FALSE(RangePicks::withLimit(std::nullopt, RangeLimit::colorHue, 120).luminance)
      << "a layer without a range gets only the written part";
}

}  // namespace
}  // namespace zelto
