// The loupe's geometry and the viewer's and toolbar's decisions, as tables.
#include <gtest/gtest.h>

#include <set>

#include "app/library/logic/loupe_geometry.h"
#include "app/library/logic/shortcut_table.h"
#include "app/library/logic/viewer_logic.h"

namespace zelto {
namespace {

// A 1028 x 728 area fits a 3000 x 2000 photo at 1000 x 666.67 inside the 14-point inset.
const LoupeFrame kFrame{{1028, 728}, {3000, 2000}};

// The inset takes 14 points off each side, leaving 1000 x 700, and the smaller of the two ratios
// wins. The tall photo gets min(1000 / 1000, 700 / 2000) = 0.35, hence 350 x 700. Without a photo
// size the whole area comes back, inset not applied.
TEST(LoupeGeometry, FitsInsideTheInsetAndEnlargesSmallPreviews) {
  struct Case {
    const char* name;
    LoupeFrame frame;
    LoupeSize fitted;
  } cases[] = {
      {"wide photo", kFrame, {1000, 2000.0 / 3}},
      {"small preview enlarged", {{1028, 728}, {300, 200}}, {1000, 2000.0 / 3}},
      {"tall photo", {{1028, 728}, {1000, 2000}}, {350, 700}},
      {"no photo: the area", {{500, 400}, {0, 0}}, {500, 400}},
      {"area not measured", {{0, 0}, {3000, 2000}}, {0, 0}},
  };
  for (const Case& c : cases) {
    const LoupeSize f = fittedSize(c.frame);
    // Two thirds of 1000 has no exact binary form, so the sizes are compared within a tolerance.
    EXPECT_NEAR(f.width, c.fitted.width, 1e-6) << c.name;
    EXPECT_NEAR(f.height, c.fitted.height, 1e-6) << c.name;
  }
}

TEST(LoupeGeometry, OffsetsClampToTheOverflowAndToZeroWithout) {
  // At 2.5 the photo is 2500 x 1666.67: it overflows by 736 and 469.33 on each side.
  EXPECT_EQ(clampedOffset(kFrame, {900, -900}, 2.5).width, 736);
  // The limit is the same on both sides and the sign of the request survives: −900 stops at
  // −469.33.
  EXPECT_NEAR(clampedOffset(kFrame, {900, -900}, 2.5).height, -(1666.6666667 - 728) / 2, 1e-6);
  // At scale 1 the photo is 1000 points wide in an area of 1028, a negative overflow that has to
  // count as zero.
  EXPECT_EQ(clampedOffset(kFrame, {30, 30}, 1), (LoupeSize{0, 0})) << "at fit nothing overflows";
  EXPECT_EQ(clampedOffset({{0, 0}, {3000, 2000}}, {30, 30}, 8), (LoupeSize{0, 0})) << "an unmeasured area";
  // Neither the stored offset of 50 nor the further 10 shows while the scale is 1.
  EXPECT_EQ(displayOffset(kFrame, {1, {50, 50}}, 1, {10, 10}), (LoupeSize{0, 0}));
}

// The offset is the click's distance from the centre times (1 − zoom): 100 × −1.5 = −150. A click
// at the left edge, 514 points from the centre, would ask for 771 and is held to 736.
TEST(LoupeGeometry, ToggleZoomKeepsTheClickedPointAndReturnsToFit) {
  // A click 100 points right of the centre stays under the pointer: offset −150.
  LoupeZoom z = toggleZoom(kFrame, {}, {614, 364}, false);
  EXPECT_EQ(z.zoom, 2.5);
  EXPECT_DOUBLE_EQ(z.offset.width, -150);
  // The click's y of 364 is exactly half of 728, so nothing moves vertically.
  EXPECT_DOUBLE_EQ(z.offset.height, 0);
  EXPECT_EQ(toggleZoom(kFrame, {}, {614, 364}, true), (LoupeZoom{2.5, {0, 0}})) << "about the centre";
  // Near the corner the offset is clamped at the photo's edge.
  EXPECT_EQ(toggleZoom(kFrame, {}, {0, 0}, false).offset.width, 736);
  // Once zoomed in, the pointer's position no longer matters: both the zoom and the offset are
  // reset.
  EXPECT_EQ(toggleZoom(kFrame, z, {10, 10}, false), LoupeZoom{}) << "any zoom goes back to fit";
}

// The settled zoom is the stored zoom times the magnification, held to 1 through 8, so 0.4 ends at
// 1 and 20 at 8.
TEST(LoupeGeometry, PinchSettlesWithinOneToEight) {
  struct Case {
    double magnification, zoom;
  } cases[] = {{1, 1}, {0.4, 1}, {3, 3}, {20, 8}};
  for (const Case& c : cases) {
    EXPECT_EQ(endPinch(kFrame, {1, {}}, c.magnification).zoom, c.zoom) << c.magnification;
  }
  // 3 × 1/3 lands on 1, where the stored offset of 100 has to go too, or the fitted photo would
  // rest off centre.
  EXPECT_EQ(endPinch(kFrame, {3, {100, 100}}, 1.0 / 3), LoupeZoom{}) << "ending at exactly 1 recentres";
  // 4 × 4 would be 16; the scale shown is capped like the settled one.
  EXPECT_EQ(effectiveScale(4, 4), 8);
}

TEST(LoupeGeometry, PanMovesOnlyAboveFit) {
  EXPECT_EQ(endPan(kFrame, {}, {40, 40}), LoupeZoom{}) << "a drag at fit moves nothing";
  // The drag is added to the stored offset and kept whole, being inside the limits of 736 and
  // 469.33.
  EXPECT_EQ(endPan(kFrame, {2.5, {}}, {40, -30}), (LoupeZoom{2.5, {40, -30}}));
  EXPECT_EQ(endPan(kFrame, {2.5, {}}, {4000, 0}).offset.width, 736);
}

TEST(LoupeGeometry, MarqueeZoomsIntoTheRectangleAndDropsSmallOnes) {
  // A 257 x 182 rectangle right of centre: 4 times, its centre brought to the middle.
  auto z = marqueeZoom(kFrame, {}, {564, 273, 257, 182});
  // The checks below dereference the result, so the test has to stop here when there is none.
  ASSERT_TRUE(z);
  EXPECT_DOUBLE_EQ(z->zoom, 4);
  // The rectangle's centre is 564 + 257 / 2 = 692.5 against the area's 514. The offset of −714 is
  // within the 1486 the photo overflows by at 4 times, so no clamping blurs the check.
  EXPECT_DOUBLE_EQ(z->offset.width, -4 * (692.5 - 514));
  EXPECT_DOUBLE_EQ(z->offset.height, 0);
  EXPECT_FALSE(marqueeZoom(kFrame, {}, {10, 10, 7.9, 100})) << "under 8 points wide";
  EXPECT_FALSE(marqueeZoom(kFrame, {}, {10, 10, 100, 7.9})) << "under 8 points high";
  // Filling the area would take min(102.8, 72.8) times, far over the cap.
  EXPECT_EQ(marqueeZoom(kFrame, {}, {0, 0, 10, 10})->zoom, 8) << "at most eight times";
  EXPECT_FALSE(marqueeZoom({{0, 0}, {}}, {}, {0, 0, 100, 100})) << "no area";
  // The corners may come in either order, as in a drag up or to the left: the origin takes the
  // smaller of each coordinate and the size stays positive.
  EXPECT_EQ(LoupeRect::spanning({50, 40}, {10, 80}), (LoupeRect{10, 40, 40, 40}));
}

TEST(ViewerLogic, StagesFollowModeAndEditing) {
  EXPECT_EQ(currentStage(LibraryMode::loupe, true), WorkflowStage::edit);
  EXPECT_EQ(currentStage(LibraryMode::loupe, false), WorkflowStage::library);
  // An editing switch still on outside the loupe does not count: the stage needs both conditions.
  EXPECT_EQ(currentStage(LibraryMode::grid, true), WorkflowStage::library);
  EXPECT_EQ(tooltip(WorkflowStage::edit, "Ctrl+2"), "Edit the photos you kept (Ctrl+2)");
  EXPECT_EQ(workflowStageFromRawValue("edit"), WorkflowStage::edit);
  // Raw values match by exact case.
  EXPECT_FALSE(workflowStageFromRawValue("Edit"));
}

TEST(ViewerLogic, BeforeAfterModesAndTheDivider) {
  EXPECT_EQ(beforeAfterModeFromRawValue("sideBySide"), BeforeAfterMode::sideBySide);
  EXPECT_FALSE(beforeAfterModeFromRawValue("Split")) << "a stored text that is no raw value";
  EXPECT_EQ(title(BeforeAfterMode::flip), "Before (Toggle)");
  EXPECT_EQ(symbol(BeforeAfterMode::split), "rectangle.split.2x1");
  EXPECT_EQ(nextMode(BeforeAfterMode::sideBySide), BeforeAfterMode::off);
  EXPECT_FALSE(showsBoth(BeforeAfterMode::flip));
  EXPECT_TRUE(showsBoth(BeforeAfterMode::split));
  // 5 / 1000 is 0.005 and is raised to 0.03, as is a pointer left of the viewport; 990 / 1000 is
  // lowered to 0.97. The divider therefore can't be dragged out of reach.
  struct Case {
    double x, width, fraction;
  } cases[] = {{500, 1000, 0.5}, {5, 1000, 0.03}, {-40, 1000, 0.03}, {990, 1000, 0.97},
               {0.5, 1, 0.5}, {0.99, 0.5, 0.97}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(dividerFraction(c.x, c.width), c.fraction) << c.x << " of " << c.width;
}

TEST(ViewerLogic, TheBannerNamesTheFirstToolAndTheCanvasStacksItsOverlays) {
  EditToolState s;
  EXPECT_FALSE(activeToolInfo(s));
  EXPECT_FALSE(hasActiveTool(s));
  EXPECT_EQ(canvasLayers(s), std::vector<CanvasLayer>{CanvasLayer::gestures});

  // Two tools are on at once so that the order of the table, not the order of switching, decides
  // the banner.
  s.pickingSkin = s.spotToolActive = true;
  EXPECT_EQ(activeToolInfo(s)->title, "Skin Tone") << "the first in table order";
  EXPECT_EQ(bannerAccessibleText(*activeToolInfo(s)), "Skin Tone tool active. Click a patch of skin.");

  EditToolState crop;
  // Everything crop mode has to suppress is switched on, so the empty stack below is due to crop
  // alone.
  crop.cropMode = crop.pickingRange = crop.spotToolActive = crop.showGuides = true;
  crop.beforeAfter = BeforeAfterMode::split;
  EXPECT_EQ(activeToolInfo(crop)->title, "Crop");
  EXPECT_TRUE(canvasLayers(crop).empty()) << "crop hides range, spot, divider and guides";
  EXPECT_EQ(canvasMargin(crop), 52);
  // The margin of 14 equals the inset the fitted size leaves on each side in the loupe.
  EXPECT_EQ(canvasMargin({}), 14);

  EditToolState layer;
  // The banner needs both switches. Clearing the second one further down removes the banner and
  // brings the gestures back, while the layer still counts as an active tool.
  layer.maskSelected = layer.maskNeedsPlacement = true;
  EXPECT_EQ(activeToolInfo(layer)->title, "Layer");
  EXPECT_EQ(canvasLayers(layer), std::vector<CanvasLayer>{CanvasLayer::maskEdit}) << "no gestures while placing";
  layer.maskNeedsPlacement = false;
  EXPECT_FALSE(activeToolInfo(layer)) << "a placed layer has no banner";
  EXPECT_TRUE(hasActiveTool(layer)) << "yet Return and Esc deselect it";
  EXPECT_EQ(canvasLayers(layer).front(), CanvasLayer::gestures);

  EditToolState both;
  both.beforeAfter = BeforeAfterMode::sideBySide;
  both.showGuides = true;
  // The whole vector is compared because its order is the stacking order, bottom first.
  EXPECT_EQ(canvasLayers(both),
            (std::vector<CanvasLayer>{CanvasLayer::gestures, CanvasLayer::beforeAfter, CanvasLayer::guides}));
  both.beforeAfter = BeforeAfterMode::flip;
  // The two left are the gestures and the guides; only a mode that shows both renderings adds the
  // divider's layer.
  EXPECT_EQ(canvasLayers(both).size(), 2u) << "flip shows no divider";

  EXPECT_EQ(zoomIndicatorText(1.0, 0.34), "") << "fit";
  // The percentage comes from the pixel scale; the zoom relative to fit only decides whether there
  // is a text. 0.516 is rounded to 52%.
  EXPECT_EQ(zoomIndicatorText(2.94, 1.0), "100%");
  EXPECT_EQ(zoomIndicatorText(1.5, 0.516), "52%");
}

// Each click function compares the clicked value with the current one: an equal value clears, a
// different one replaces it without passing through the cleared state.
TEST(ViewerLogic, RatingBarClicksToggleAgainstTheCursorPhoto) {
  EXPECT_EQ(ratingAfterClick(3, 3), 0);
  EXPECT_EQ(ratingAfterClick(3, 5), 5);
  EXPECT_EQ(flagAfterClick(Flag::pick, Flag::reject), Flag::reject) << "pick and reject exclude each other";
  EXPECT_EQ(flagAfterClick(Flag::reject, Flag::reject), Flag::none);
  EXPECT_EQ(labelAfterClick(ColorLabel::red, ColorLabel::red), ColorLabel::none);
  EXPECT_EQ(labelAfterClick(ColorLabel::red, ColorLabel::blue), ColorLabel::blue);
  // One star takes the singular, so it is checked apart from the plural.
  EXPECT_EQ(starHelp(1), "Rate 1 star (1). Click again to clear.");
  EXPECT_EQ(starHelp(4), "Rate 4 stars (4). Click again to clear.");
  EXPECT_EQ(starAccessibleName(2), "Rate 2 stars");
  EXPECT_EQ(flagHelp(Flag::pick), "Pick (P). Click again to clear.");
}

TEST(ViewerLogic, ToolbarGroupsAndFilters) {
  using G = ToolbarGroup;
  EXPECT_EQ(toolbarGroups(LibraryMode::grid, false), (std::vector<G>{G::browse, G::actions}));
  EXPECT_EQ(toolbarGroups(LibraryMode::loupe, false), (std::vector<G>{G::loupe}));
  // Editing swaps the loupe's group for the edit group instead of adding to it.
  EXPECT_EQ(toolbarGroups(LibraryMode::loupe, true), (std::vector<G>{G::edit}));
  EXPECT_EQ(toolbarGroups(LibraryMode::survey, false), (std::vector<G>{G::done}));
  EXPECT_EQ(toolbarGroups(LibraryMode::cull, false), (std::vector<G>{G::cull}));
  EXPECT_TRUE(showsBackButton(LibraryMode::compare, false));
  EXPECT_FALSE(showsBackButton(LibraryMode::loupe, true)) << "no back button in the edit stage";
  EXPECT_FALSE(showsBackButton(LibraryMode::cull, false));
  // This is the one combination that leaves the list whole; the next three lines change one
  // argument each.
  EXPECT_FALSE(filtersActive(0, FlagFilter::all, false));
  EXPECT_TRUE(filtersActive(0, FlagFilter::all, true)) << "a review filter alone";
  EXPECT_TRUE(filtersActive(2, FlagFilter::all, false));
  EXPECT_TRUE(filtersActive(0, FlagFilter::picks, false));
  EXPECT_EQ(ratingChoiceText(0), "Any Rating");
  EXPECT_EQ(ratingChoiceText(3), "\u2605\u2605\u2605 and up");
  EXPECT_EQ(gridWhite(true), 0.11);
  EXPECT_EQ(gridWhite(false), 0.93);
}

TEST(ShortcutTable, SectionsInOrderWithUniqueKeysAndNativeSequences) {
  const auto& sections = shortcutSections();
  std::vector<std::string_view> titles;
  for (const auto& s : sections) titles.push_back(s.title);
  EXPECT_EQ(titles, (std::vector<std::string_view>{"Go", "Browse", "Rate and sort", "Compare",
                                                    "Review similar shots", "Edit"}));
  for (const auto& s : sections) {
    // The set is made anew for each section: keys must be unique within a section but may recur in
    // another.
    std::set<std::string_view> keys;
    for (const auto& r : s.rows) EXPECT_TRUE(keys.insert(r.keys).second) << s.title << ": " << r.keys;
  }
  // Pins the eleventh row of the last section, so adding a row before it means changing this
  // index. The escape stands for a single backslash.
  EXPECT_EQ(sections.back().rows[10].keys, "Hold \\");
  // The angle brackets mark what went through the callback, which shows that only text between
  // braces is converted and the rest is copied.
  auto native = [](std::string_view s) { return "<" + std::string(s) + ">"; };
  EXPECT_EQ(keysText("{Ctrl+Z}, {Ctrl+Shift+Z}", native), "<Ctrl+Z>, <Ctrl+Shift+Z>");
  EXPECT_EQ(keysText("{Ctrl}-drag", native), "<Ctrl>-drag");
  EXPECT_EQ(keysText("Hold \\", native), "Hold \\");
  // A brace without its partner is kept as plain text and the callback is not called.
  EXPECT_EQ(keysText("{unclosed", native), "{unclosed");
}

}  // namespace
}  // namespace zelto
