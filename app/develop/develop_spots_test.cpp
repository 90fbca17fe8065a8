// Heal and clone spots on a real engine: placing, dragging, removing, limits.
#include <gtest/gtest.h>

#include "app/develop/develop_test_support.h"

namespace zelto {
namespace {

using namespace develop_test;

// With false the model gets no recipe store and no catalog, while addPhoto still takes its rows
// from the fixture's own catalog. m refers into f, so f has to be declared before it.
struct Spots : ::testing::Test {
  DevelopFixture f{false};
  DevelopModel& m = *f.model;

  void SetUp() override {
    ASSERT_TRUE(f.open(f.addPhoto(600, 400)));
    m.setViewGeometry(1200, 800, 1);  // two view points per source pixel
  }
  const HealSpot& spot(std::size_t i) const { return m.recipe().spots[i]; }
  std::size_t steps() const { return m.undoStack().size(); }
};

TEST_F(Spots, AClickAddsAHealSpotWithAnOffsetSource) {
  // 240 of 1200 points is x 0.2. The 24-point radius covers 12 source pixels, 12 / 600 = 0.02, and
  // the source lands three radii on, at 0.2 + 0.06 = 0.26.
  const auto id = m.addSpot({240, 400}, std::nullopt, 1200, 800);
  ASSERT_TRUE(id);
  ASSERT_EQ(m.recipe().spots.size(), 1u);
  EXPECT_EQ(m.selectedSpotID(), id);
  EXPECT_EQ(steps(), 1u);
  EXPECT_EQ(spot(0).mode, SpotMode::heal);
  EXPECT_NEAR(spot(0).radius, 0.02f, 1e-6)
      << "24 points at two points per pixel of a 600-pixel side";
  EXPECT_EQ(spot(0).feather, 0.4f);
  EXPECT_EQ(spot(0).opacity, 100);
  EXPECT_NEAR(spot(0).center.x, 0.2f, 1e-5);
  EXPECT_NEAR(spot(0).source.x, 0.26f, 1e-5)
      << "before the analysis image: three radii to the right";
  EXPECT_EQ(spot(0).source.y, spot(0).center.y);
  // 1176 / 1200 is 0.98; three radii to the right would end at 1.04, off the photo, so the source
  // goes to 0.98 - 0.06 = 0.92.
  m.addSpot({1176, 400}, std::nullopt, 1200, 800);
  EXPECT_NEAR(spot(1).source.x, 0.92f, 1e-5) << "to the left near the right edge";
  m.undo();
  m.undo();
  EXPECT_TRUE(m.recipe().spots.empty());

  EXPECT_FALSE(m.addSpot({-10, 400}, std::nullopt, 1200, 800)) << "a click beside the photo";
  // Both undone clicks can still be redone, so the refused click has left the history alone.
  EXPECT_TRUE(m.redoStack().size() == 2u);
}

TEST_F(Spots, ADraggedSourceAndZoomedOutRadius) {
  m.setSpotSettings({false, SpotMode::clone, 24, 0.1f, 50});
  // A given source is taken as it is, without the offset: 600 / 1200 = 0.5 and 200 / 800 = 0.25.
  m.addSpot({240, 400}, Point2D{600, 200}, 1200, 800);
  EXPECT_EQ(spot(0).mode, SpotMode::clone);
  EXPECT_NEAR(spot(0).source.x, 0.5f, 1e-5);
  EXPECT_NEAR(spot(0).source.y, 0.25f, 1e-5);
  EXPECT_EQ(spot(0).opacity, 50);
  m.setViewGeometry(60, 40, 1);  // a tenth of a pixel per point
  m.addSpot({12, 20}, std::nullopt, 60, 40);
  // 24 points now span 240 of the 600 pixels, which would be 0.4, so the radius stops at its limit
  // of 0.25.
  EXPECT_EQ(spot(1).radius, 0.25f);
}

TEST_F(Spots, TheSixtyFifthSpotIsRefused) {
  EditRecipe full = m.recipe();
  for (int i = 0; i < 64; ++i) {
    HealSpot s;
    s.id = "S" + std::to_string(i);
    ASSERT_TRUE(full.addSpot(s));
  }
  m.setRecipe(full);
  // A selection is made first so that the refusal can be seen to keep it.
  m.setSelectedSpotID("S3");
  const std::size_t before = steps();
  EXPECT_FALSE(m.addSpot({600, 400}, std::nullopt, 1200, 800));
  EXPECT_EQ(m.status(), "A photo can have at most 64 spots.");
  EXPECT_EQ(m.recipe(), full);
  EXPECT_EQ(steps(), before);
  EXPECT_EQ(m.selectedSpotID(), "S3");
}

TEST_F(Spots, DraggingHitsAndRemoving) {
  const auto a = *m.addSpot({300, 400}, Point2D{500, 400}, 1200, 800);
  const auto b = *m.addSpot({320, 400}, Point2D{700, 400}, 1200, 800);
  // x 310 lies 10 points from both targets, at 300 and 320, so the order of adding decides.
  EXPECT_EQ(m.hitSpot({310, 400}, 1200, 800, 14), (std::pair{a, SpotHandle::target}))
      << "equal distances: the earlier";
  EXPECT_EQ(m.hitSpot({505, 400}, 1200, 800, 14), (std::pair{a, SpotHandle::source}));
  EXPECT_FALSE(m.hitSpot({900, 100}, 1200, 800, 14));

  const std::size_t before = steps();
  // The bracket folds the eleven moves, x 700 to 800 in tens, into one undo step.
  m.beginContinuousEdit();
  for (int x = 700; x <= 800; x += 10)
    m.moveSpotHandle(b, SpotHandle::target, {double(x), 600}, 1200, 800);
  m.endContinuousEdit();
  EXPECT_EQ(steps(), before + 1);
  EXPECT_NEAR(spot(1).center.x, 800.0f / 1200, 1e-5);
  EXPECT_NEAR(spot(1).center.y, 0.75f, 1e-5);
  EXPECT_NEAR(spot(1).source.x, 700.0f / 1200, 1e-5) << "the source stays put";

  // Removing a spot that is not selected keeps the selection; removing the selected one clears it.
  m.setSelectedSpotID(a);
  m.removeSpot(b);
  EXPECT_EQ(m.selectedSpotID(), a);
  m.removeSpot(a);
  EXPECT_FALSE(m.selectedSpotID());
  // Counted after the two real removals, so an unknown ID or an already empty list would show up
  // here as an extra step.
  const std::size_t empty = steps();
  m.removeSpot("missing");
  m.setSelectedSpotID("missing");
  m.removeAllSpots();
  EXPECT_EQ(steps(), empty) << "nothing removed, nothing recorded";
  EXPECT_FALSE(m.selectedSpotID());
}

TEST_F(Spots, ListEditsAndANewSource) {
  const auto id = *m.addSpot({300, 400}, Point2D{1100, 400}, 1200, 800);
  m.editRecipe(
      [&](EditRecipe& r) { DevelopModel::updateSpot(r, id, [](HealSpot& s) { s.radius = 9; }); });
  EXPECT_EQ(spot(0).radius, 0.25f) << "stored clamped";
  const std::size_t before = steps();
  // Resampling replaces the source that was given by hand at 1100 / 1200, and counts as one step.
  m.resampleSpotSource(id);
  EXPECT_EQ(steps(), before + 1);
  EXPECT_NE(spot(0).source.x, 1100.0f / 1200);
  m.resampleSpotSource("missing");
  EXPECT_EQ(steps(), before + 1);
}

TEST_F(Spots, TheSpotToolEndsTheOtherToolsAndReadsTheAnalysisImage) {
  // The mask and the picker are set up first, so that switching the spot tool on has something to
  // end.
  m.addMask(MaskKind::radial);
  m.setPickingWB(true);
  m.setSpotToolActive(true);
  EXPECT_FALSE(m.pickingWB());
  EXPECT_FALSE(m.selectedMaskID());
  m.setCropMode(true);
  m.setSpotToolActive(true);
  EXPECT_FALSE(m.cropMode());
  // The analysis image arrives some time after the tool is switched on, so the test has to wait
  // for it.
  ASSERT_TRUE(waitUntil([&] { return m.analysisImage().has_value(); }));
  EXPECT_TRUE(m.analysisImageIsCurrent());

  ASSERT_TRUE(f.open(f.addPhoto(64, 48)));
  EXPECT_FALSE(m.spotToolActive()) << "opening a photo ends the tool";
  EXPECT_FALSE(m.analysisImage());
  EXPECT_EQ(m.spotTool().radiusPoints, 24) << "settings stay";
}

}  // namespace
}  // namespace zelto
