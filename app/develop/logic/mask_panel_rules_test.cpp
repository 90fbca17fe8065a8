/*
 * Checks the texts and the placement rule of the mask panels, mostly through tables of inputs and
 * expected results that one loop runs through. Shape titles and placement are tested on hand-built
 * shapes and layers, number formats on signed and near-zero values. The hue swatch is tested from
 * a linear colour through oklabHue to the hex string, by its leading channel and not by exact
 * digits, so small changes of lightness or chroma can pass.
 */
#include "app/develop/logic/mask_panel_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "recipe/local_adjustment.h"

namespace zelto {
namespace {

using namespace MaskPanelRules;

// One stroke is enough: shapeTitle and needsPlacement look at whether there are strokes, and an
// empty BrushShape is the opposite case.
BrushShape painted() {
  BrushStroke s;
  s.points = {{0.5f, 0.5f}};
  return BrushShape{{s}};
}

// Background is reached in two ways, as an inverted subject and as its own kind, and both must
// read the same.
TEST(MaskPanelRules, ShapeTitles) {
  const struct {
    LocalShape shape;
    const char* title;
  } cases[] = {
      {LinearGradient{}, "Linear gradient"},
      {RadialGradient{}, "Radial gradient"},
      {BrushShape{}, "Whole image"},
      {painted(), "Brush"},
      {AIShape{AIMaskKind::subject, "k", false, 0, 0}, "Subject"},
      {AIShape{AIMaskKind::subject, "k", true, 0, 0}, "Background"},
      {AIShape{AIMaskKind::background, "k", false, 0, 0}, "Background"},
      {AIShape{AIMaskKind::people, "k", false, 0, 0}, "People"},
      {AIShape{AIMaskKind::sky, "k", false, 0, 0}, "Sky (estimated)"},
  };
  for (const auto& c : cases) EXPECT_EQ(shapeTitle(c.shape), c.title);
  EXPECT_EQ(kindLabel(MaskKind::linear), (MaskKindLabel{"Linear Gradient", "rectangle.bottomhalf.filled"}));
  EXPECT_EQ(kindLabel(MaskKind::sky), (MaskKindLabel{"Sky (estimated)", "cloud.sun"}));
}

// The three empty-brush rows differ only in invert and editing, so together they fix the rule:
// only an inverted one outside component editing needs no placing.
TEST(MaskPanelRules, RangeOnlyAndOnDeviceLayersNeedNoPlacingUnlessAComponentIsEdited) {
  const struct {
    LocalShape shape;
    bool invert, editing, placing;
  } cases[] = {
      {LinearGradient{}, true, false, true},
      {RadialGradient{}, false, false, true},
      {AIShape{}, false, true, false},
      {BrushShape{}, false, false, true},   // a plain brush layer waits for its strokes
      {BrushShape{}, true, false, false},   // range-only
      {BrushShape{}, true, true, true},     // ... with a component being edited
      {painted(), true, false, true},
  };
  for (const auto& c : cases) {
    LocalAdjustment l;
    l.shape = c.shape;
    l.invert = c.invert;
    // The title and both flags are streamed because the loop gives every row the same source line
    // on failure.
    EXPECT_EQ(needsPlacement(l, c.editing), c.placing) << shapeTitle(c.shape) << c.invert << c.editing;
  }
}

// With "%+.0f", -0.2 prints as "-0"; format() finds that this equals the text of -0.0 and returns
// the text of 0.0, "+0".
TEST(MaskPanelRules, FormatsKeepTheSignAndNeverShowMinusZero) {
  const struct {
    const char* fmt;
    double value;
    const char* text;
  } cases[] = {
      {"%+.2f EV", 0.5, "+0.50 EV"},  {"%+.2f EV", -1.25, "-1.25 EV"}, {"%+.0f", -35, "-35"},
      {"%+.0f", 12, "+12"},           {"%+.0f", 150, "+150"},          {"%+.0f°", 0, "+0°"},
      {"%+.0f", -0.2, "+0"},          {"%.0f%%", 100, "100%"},         {"%.0f pt", 24, "24 pt"},
  };
  for (const auto& c : cases) EXPECT_EQ(format(c.fmt, c.value), c.text) << c.fmt << " " << c.value;
}

TEST(MaskPanelRules, SpotCountAndHueSwatch) {
  EXPECT_EQ(spotCount(1), "1 spot");
  EXPECT_EQ(spotCount(2), "2 spots");
  // Both angles must round to the same bytes, though cos and sin of a full turn are not exactly
  // those of 0 in floating point.
  EXPECT_EQ(hueSwatch(360), hueSwatch(0));
}

// The swatch of a picked colour's hue is a colour of the same family.
TEST(MaskPanelRules, HueSwatchShowsThePickedColour) {
  struct Case {
    const char* name;
    float r, g, b;  // the sample, linear
    int strongest;  // its channel that the swatch must lead with
  } cases[] = {{"blue sky", 0.10f, 0.30f, 0.75f, 2}, {"grass", 0.08f, 0.35f, 0.05f, 1},
               {"red", 0.70f, 0.05f, 0.05f, 0}, {"orange", 0.90f, 0.35f, 0.02f, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto hue = oklabHue(c.r, c.g, c.b);
    // The hue is optional, so the test stops here before it is dereferenced.
    ASSERT_TRUE(hue);
    const std::string swatch = hueSwatch(*hue);
    ASSERT_EQ(swatch.size(), 7u);
    const int rgb[3] = {std::stoi(swatch.substr(1, 2), nullptr, 16), std::stoi(swatch.substr(3, 2), nullptr, 16),
                        std::stoi(swatch.substr(5, 2), nullptr, 16)};
    // The offset of the largest element is the channel index, 0 to 2; on a tie max_element returns
    // the first.
    EXPECT_EQ(std::max_element(rgb, rgb + 3) - rgb, c.strongest) << swatch;
    if (c.strongest == 2) {
      // For a blue, more red than green would lean to violet, which the strongest channel alone
      // would not show.
      EXPECT_LT(rgb[0], rgb[1]) << "a sky is not violet: " << swatch;
    }
  }
}

}  // namespace
}  // namespace zelto
