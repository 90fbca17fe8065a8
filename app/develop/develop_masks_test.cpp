// Mask layers, handles, brush painting, range picks and on-device
// selections on a real engine, with the real mask computer.
#include <array>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/develop/develop_test_support.h"
#include "render/render_test_support.h"

namespace zelto {
namespace {

using namespace develop_test;

// Drives a DevelopModel through its public calls and checks the recipe, the undo stack, the status
// texts and the stored mask bitmaps that result. GoogleTest builds a new fixture for each test,
// with one open 600 by 400 photo and a view of the same size, so the coordinates in the tests are
// source pixels. Edits run synchronously, while on-device selections run as jobs that end in
// onAIJobFinished and have to be waited for. Recipes belong to the fixture's model, but
// MaskBitmapRegistry is shared by the process, so it is emptied before each test.
struct Masks : ::testing::Test {
  DevelopFixture f{false};
  // Bound to the model that f owns, so it has to stay declared after f: members are initialised in
  // declaration order.
  DevelopModel& m = *f.model;
  ImageSummary photo;

  void SetUp() override {
    MaskBitmapRegistry::shared().removeAll();
    m.setAIMaskFolder(f.home.path() / "AIMasks");
    photo = f.addPhoto(600, 400);
    // A fatal failure here keeps the test body from running, so the tests may rely on an open
    // photo.
    ASSERT_TRUE(f.open(photo));
    m.setViewGeometry(600, 400, 1);  // one view point per source pixel
  }
  // The reference points into the model's current recipe. Tests copy what they need to compare
  // after a later edit.
  const LocalAdjustment& layer(std::size_t i) const { return m.recipe().masks[i]; }
  std::size_t steps() const { return m.undoStack().size(); }
  /// Runs one on-device job to its end.
  bool runJob(const std::function<void()>& start) {
    // The handler is installed before start() runs, so even a job that ends quickly is noticed. It
    // holds a reference to the local flag and therefore has to be removed before returning, also
    // when the wait times out.
    bool finished = false;
    m.onAIJobFinished = [&] { finished = true; };
    start();
    const bool ok = waitUntil([&] { return finished; });
    m.onAIJobFinished = nullptr;
    return ok;
  }
};

TEST_F(Masks, AddingAndUndoingALayer) {
  m.addMask(MaskKind::linear);
  ASSERT_EQ(m.recipe().masks.size(), 1u);
  EXPECT_EQ(layer(0).name, "Linear gradient 1");
  EXPECT_EQ(m.selectedMaskID(), layer(0).id);
  EXPECT_EQ(steps(), 1u);
  ASSERT_TRUE(m.maskOverlay());
  EXPECT_EQ(m.maskOverlay()->maskID, layer(0).id);
  EXPECT_EQ(m.maskOverlay()->color, (std::array<float, 4>{1.0f, 0.15f, 0.15f, 0.55f}));
  // Cropping only hides the overlay: the layer stays selected, so leaving crop mode brings the
  // overlay back without a new selection.
  m.setCropMode(true);
  EXPECT_FALSE(m.maskOverlay()) << "no overlay while cropping";
  m.setCropMode(false);
  EXPECT_TRUE(m.maskOverlay());
  // The selected id outlives the layer so that a redo finds it selected again. Code that needs the
  // layer itself has to use selectedMask(), which is empty here, and not just test the id.
  m.undo();
  EXPECT_TRUE(m.recipe().masks.empty());
  EXPECT_TRUE(m.selectedMaskID()) << "the selection stays but names no layer";
  EXPECT_FALSE(m.selectedMask());
  EXPECT_FALSE(m.maskOverlay());
}

TEST_F(Masks, RemoveDuplicateAndMove) {
  m.addMask(MaskKind::linear);
  m.addMask(MaskKind::brush);
  m.addMask(MaskKind::radial);
  // The number in a default name counts all layers, not those of one kind: this is the first
  // radial layer but the third layer.
  EXPECT_EQ(layer(2).name, "Radial gradient 3");
  const std::string a = layer(0).id, b = layer(1).id, c = layer(2).id;

  const std::size_t before = steps();
  m.moveMask(a, -1);
  m.moveMask(c, +1);
  m.moveMask("nothing", 1);
  EXPECT_EQ(steps(), before) << "moves that go nowhere record nothing";
  // An offset past the end is clamped: from index 0, +5 lands on index 2, the last one, and counts
  // as one step. The order is now b, c, a.
  m.moveMask(a, +5);
  EXPECT_EQ(layer(2).id, a);
  EXPECT_EQ(steps(), before + 1);

  m.updateMask(b, [](LocalAdjustment& l) { l.name = "Sky (estimated) 2"; });
  m.addAIMask(b, MaskKind::radial, MaskOp::subtract);
  // A copy goes in directly after its source and becomes the selected layer. Its components get
  // new ids, since an id shared with the source would make the edited component ambiguous.
  const auto copy = m.duplicateMask(b);
  ASSERT_TRUE(copy);
  EXPECT_EQ(layer(1).name, "Sky (estimated) 2 copy");
  EXPECT_EQ(layer(1).id, *copy);
  EXPECT_EQ(m.selectedMaskID(), copy);
  EXPECT_NE(layer(1).components[0].id, layer(0).components[0].id);
  // With no name to add "copy" to, the duplicate is called just "Copy".
  m.updateMask(b, [](LocalAdjustment& l) { l.name.clear(); });
  m.duplicateMask(b);
  EXPECT_EQ(layer(1).name, "Copy");

  // Layers are now b, copy of b, b's unnamed copy "Copy", c, a; the "Copy" one is selected.
  m.removeMask(a);
  EXPECT_EQ(m.selectedMaskID(), layer(1).id) << "removing another layer keeps the selection";
  const std::string selected = *m.selectedMaskID();
  // Removing the selected layer moves the selection to the last layer in the list, and only an
  // empty list leaves nothing selected.
  m.removeMask(selected);
  EXPECT_EQ(m.selectedMaskID(), layer(m.recipe().masks.size() - 1).id)
      << "the last remaining layer";
  while (!m.recipe().masks.empty()) m.removeMask(layer(0).id);
  EXPECT_FALSE(m.selectedMaskID());
}

TEST_F(Masks, ComponentsAndTheEditedShape) {
  m.addMask(MaskKind::linear);
  const std::string id = layer(0).id;
  // Eight components fill the layer; the layer's own shape is not counted among them.
  for (int i = 0; i < 8; ++i) m.addAIMask(id, MaskKind::radial, MaskOp::add);
  const std::size_t before = steps();
  m.addAIMask(id, MaskKind::brush, MaskOp::add);
  m.addAIMask(id, MaskKind::colorRange, MaskOp::add);
  EXPECT_EQ(layer(0).components.size(), 8u);
  EXPECT_EQ(steps(), before) << "a ninth component and a range component change nothing";

  // Taken by value, so that it still holds the state before the edit when it is compared below.
  const MaskComponent component = layer(0).components[3];
  m.setEditingComponentID(component.id);
  ASSERT_TRUE(m.editingComponent());
  EXPECT_EQ(m.editingComponent()->shape, component.shape);
  m.updateMask(id, [](LocalAdjustment& l) { l.invert = true; });
  EXPECT_TRUE(layer(0).invert);
  EXPECT_EQ(layer(0).components[3], component);

  m.setSelectedMaskID(id);
  EXPECT_EQ(m.editingComponentID(), component.id)
      << "selecting the selected layer keeps the component";
  // A component is edited only within a selected layer, so clearing the selection also clears the
  // component id.
  m.setSelectedMaskID(std::nullopt);
  EXPECT_FALSE(m.editingComponentID());
}

TEST_F(Masks, OneDragIsOneUndoStep) {
  m.addMask(MaskKind::radial);
  const std::string id = layer(0).id;
  const std::size_t before = steps();
  // beginContinuousEdit keeps the recipe as the baseline and endContinuousEdit pushes that
  // baseline once if the recipe differs. Seven opacity calls and one exposure call therefore add a
  // single undo step, and one undo would take back both settings.
  m.beginContinuousEdit();
  for (float v = 100; v >= 40; v -= 10) m.setMaskOpacity(id, v);
  m.setMaskSetting(id, &LocalSettings::exposure, 0.5f);
  m.endContinuousEdit();
  EXPECT_EQ(layer(0).opacity, 40);
  EXPECT_EQ(layer(0).settings.exposure, 0.5f);
  EXPECT_EQ(steps(), before + 1);

  // A drag away from the handles places the ellipse; one from the X handle resizes it.
  m.beginContinuousEdit();
  EXPECT_FALSE(m.hitMaskHandle({30, 30}, 600, 400, 18));
  // The drag runs from the centre to a corner, 60 pixels across and 20 down. Both radii are
  // fractions of the 600 pixel width: 60 / 600 = 0.1 and 20 / 600 = 0.033. Dividing the second by
  // the height would give 0.05.
  m.placeMaskShape({300, 200}, {360, 220}, 600, 400);
  m.endContinuousEdit();
  const RadialGradient placed = *layer(0).shape.as<RadialGradient>();
  EXPECT_NEAR(placed.radiusX, 0.1f, 1e-4);
  EXPECT_NEAR(placed.radiusY, 20.0f / 600, 1e-4);
  // The X handle sits one radius right of the centre, at 300 + 60 = 360, well within the 18 pixel
  // reach.
  EXPECT_EQ(m.hitMaskHandle({360, 200}, 600, 400, 18), MaskHandle::radialX);
  m.beginContinuousEdit();
  m.moveMaskHandle(MaskHandle::radialX, {390, 200}, 600, 400);
  // The radius follows the distance from the centre to the latest position, not the sum of the
  // moves: (420 - 300) / 600 = 0.2.
  m.moveMaskHandle(MaskHandle::radialX, {420, 200}, 600, 400);
  m.endContinuousEdit();
  EXPECT_NEAR(layer(0).shape.as<RadialGradient>()->radiusX, 0.2f, 1e-4);
  // Three gestures, three steps: the settings, the placing and the resizing. The hit tests record
  // nothing.
  EXPECT_EQ(steps(), before + 3);
}

TEST_F(Masks, BrushPainting) {
  m.addMask(MaskKind::brush);
  const std::string id = layer(0).id;
  ASSERT_TRUE(m.brushRadius());
  // The brush size is a diameter, so 40 points make a radius of 20 pixels, stored as a fraction of
  // the width.
  EXPECT_NEAR(*m.brushRadius(), 20.0f / 600, 1e-6) << "a 40-point brush at one point per pixel";
  // Spacing is a quarter of the radius: 5 source pixels here.
  struct Step {
    bool newStroke;
    Point2D at;
    bool painted;
  };
  // Distance is measured from the last point kept: 104 is 4 pixels from 100 and is dropped, 106 is
  // 6 away and is kept. A rejected point does not end the stroke, so the first one ends up with
  // three points and the second with one.
  const Step steps[] = {
      {true, {100, 100}, true},       {false, {104, 100}, false},  // closer than the spacing
      {false, {106, 100}, true},      {false, {700, 100}, false},  // beside the photo
      {false, {123.4567, 200}, true}, {true, {300, 300}, true},
  };
  for (const Step& s : steps)
    EXPECT_EQ(m.paintBrush(s.newStroke, s.at, 600, 400), s.painted) << s.at.x;
  // Refers into the live recipe, so it is read only up to the next edit; the later checks fetch
  // the layer again.
  const auto& strokes = layer(0).shape.as<BrushShape>()->strokes;
  ASSERT_EQ(strokes.size(), 2u);
  ASSERT_EQ(strokes[0].points.size(), 3u);
  // 123.4567 / 600 = 0.205761, rounded to 0.20576. Point coordinates are fractions of their own
  // side, so y is 200 / 400 = 0.5, unlike the radius.
  EXPECT_FLOAT_EQ(strokes[0].points[2].x, 0.20576f) << "quantised to five decimals";
  EXPECT_FLOAT_EQ(strokes[0].points[2].y, 0.5f);
  EXPECT_EQ(strokes[0].feather, 0.5f);
  EXPECT_EQ(strokes[0].flow, 1.0f);
  EXPECT_FALSE(strokes[0].erase);

  m.setBrush({40, 0.5f, 1, true});
  EXPECT_FALSE(layer(0).shape.as<BrushShape>()->strokes[0].erase)
      << "settings never change existing strokes";
  m.paintBrush(true, {400, 300}, 600, 400);
  EXPECT_TRUE(layer(0).shape.as<BrushShape>()->strokes.back().erase);

  // With a component being edited, strokes go into the component.
  m.addAIMask(id, MaskKind::brush, MaskOp::subtract);
  m.setEditingComponentID(layer(0).components[0].id);
  // The layer's own shape must come out of the component stroke unchanged.
  const LocalShape base = layer(0).shape;
  EXPECT_TRUE(m.paintBrush(true, {50, 50}, 600, 400));
  EXPECT_EQ(layer(0).shape, base);
  EXPECT_EQ(layer(0).components[0].shape.as<BrushShape>()->strokes.size(), 1u);
}

TEST_F(Masks, AStrokeOf512PointsRendersThroughTheEngine) {
  m.addMask(MaskKind::brush);
  const std::string id = layer(0).id;
  m.setBrush({20, 0.2f, 1, false});  // radius 10 pixels, spacing 2.5
  const std::size_t before = m.undoStack().size();
  m.beginContinuousEdit();
  // Fifteen rows of 100 points, x from 150 to 447 and y from 150 to 248. Neighbours are 3 pixels
  // apart, more than the 2.5 spacing, so spacing alone would keep far more than 512 points.
  for (int i = 0; i < 1500; ++i)
    m.paintBrush(i == 0, {150.0 + 3 * (i % 100), 150.0 + 7 * (i / 100)}, 600, 400);
  m.endContinuousEdit();
  EXPECT_EQ(m.undoStack().size(), before + 1);
  const BrushStroke& stroke = layer(0).shape.as<BrushShape>()->strokes.at(0);
  EXPECT_LE(stroke.points.size(), 512u);
  EXPECT_GT(stroke.points.size(), 256u);
  // Without a setting the mask would change no pixel; the exposure makes it measurable.
  m.setMaskSetting(id, &LocalSettings::exposure, 2);

  RenderEngine& engine = *sharedEngine();
  const auto renderBrightness = [&](const EditRecipe& recipe, std::vector<std::pair<int, int>> at) {
    auto target = render_test::target(engine, 600, 400);
    EXPECT_TRUE(render_test::renderAndWait(engine, render_test::frameRequest(m.texture().texture, recipe, target)));
    std::vector<float> out;
    for (auto [x, y] : at) {
      const auto bytes = target->readRegion(x, y, 1, 1);
      float px[4] = {};
      // Copies at most one pixel of four floats; if fewer bytes come back, the rest stays zero.
      // The fourth channel is left out of the sum.
      std::memcpy(px, bytes.data(), std::min(sizeof px, bytes.size()));
      out.push_back(px[0] + px[1] + px[2]);
    }
    return out;
  };
  // The first place shows that the limit does not simply cut the stroke off: the first 512 points
  // reach only y = 185, or 195 with the radius of 10, short of 200. The second lies 110 pixels
  // above the first row.
  const std::vector<std::pair<int, int>> places = {{300, 200}, {300, 40}};
  // Differs from the model's recipe only in its masks, so any difference in brightness comes from
  // the painted layer.
  EditRecipe plain = m.recipe();
  plain.masks.clear();
  const auto painted = renderBrightness(m.recipe(), places);
  const auto unpainted = renderBrightness(plain, places);
  EXPECT_GT(painted[0], unpainted[0] * 1.2f) << "on the stroke";
  EXPECT_NEAR(painted[1], unpainted[1], 1e-3) << "away from the stroke";
}

TEST_F(Masks, RangePicks) {
  m.addMask(MaskKind::linear);
  m.addMask(MaskKind::colorRange);
  EXPECT_EQ(layer(1).name, "Color range 2");
  EXPECT_EQ(m.selectedMaskID(), layer(1).id);
  EXPECT_EQ(m.pickingRange(), RangePick::color);
  // Undoing the layer also drops its pending pick, since recipeDidChange ends a pick whose
  // selected layer is gone.
  m.undo();
  const EditRecipe undone = m.recipe();
  m.beginRangePick({300, 200}, 600, 400);
  EXPECT_FALSE(m.pickingRange());
  EXPECT_EQ(m.recipe(), undone) << "no layer has the selected id any more";

  m.addMask(MaskKind::luminanceRange);
  const std::string id = *m.selectedMaskID();
  EXPECT_FALSE(m.pickingRange()) << "a luminance layer starts no pick";
  m.setPickingRange(RangePick::luminance);
  // A click beside the photo uses up the pick and explains itself in the status, so the pick has
  // to be started again before the next click counts.
  m.beginRangePick({-50, 200}, 600, 400);
  EXPECT_EQ(m.status(), "Click on the photo to pick a range.");
  EXPECT_FALSE(m.pickingRange());
  const std::size_t before = steps();
  m.beginRangePick({300, 200}, 600, 400);
  EXPECT_EQ(steps(), before) << "a click without a pending pick does nothing";
  m.setPickingRange(RangePick::luminance);
  m.beginRangePick({300, 200}, 600, 400);
  EXPECT_EQ(steps(), before + 1);
  // A copy, because its max is compared after the limits have been dragged.
  const LuminanceRange picked = *layer(1).range->luminance;
  EXPECT_NEAR(picked.max - picked.min, 0.3f, 1e-4);
  EXPECT_EQ(picked.smoothness, 0.2f);

  m.beginContinuousEdit();
  m.setRangeLimit(id, RangeLimit::luminanceMin, 50);
  // The limit is clamped and the two never cross: a min of 100 would pass the max, so it takes
  // exactly the max's value.
  m.setRangeLimit(id, RangeLimit::luminanceMin, 100);
  m.endContinuousEdit();
  EXPECT_EQ(layer(1).range->luminance->min, picked.max) << "the min stops at the max";
  EXPECT_EQ(steps(), before + 2);

  m.setSpotToolActive(true);
  m.setPickingWB(true);
  m.setCropMode(true);
  // Starting a range pick leaves the other tools off, so that a click on the photo has one
  // meaning.
  m.setPickingRange(RangePick::color);
  EXPECT_FALSE(m.spotToolActive());
  EXPECT_FALSE(m.pickingWB());
  EXPECT_FALSE(m.cropMode());
}

TEST_F(Masks, SkyLayerIsComputedStoredAndReused) {
  ASSERT_TRUE(runJob([&] { m.addMask(MaskKind::sky); }));
  EXPECT_FALSE(m.aiProgress());
  EXPECT_FALSE(m.aiBusy());
  EXPECT_FALSE(m.aiError());
  ASSERT_EQ(m.recipe().masks.size(), 1u);
  // The key is built from the photo's id and the kind of selection. It names the bitmap in the
  // registry, the PNG in the folder and the reference held by the recipe.
  const std::string key = "img" + std::to_string(photo.id.rawValue) + "-sky-v1";
  EXPECT_EQ(layer(0).name, "Sky (estimated) 1");
  EXPECT_EQ(layer(0).shape, LocalShape(AIShape{AIMaskKind::sky, key, false, 0.1f, 0}));
  EXPECT_EQ(m.selectedMaskID(), layer(0).id);
  EXPECT_EQ(steps(), 1u);
  ASSERT_TRUE(std::filesystem::exists(f.home.path() / "AIMasks" / (key + ".png")));
  const auto stored = m.aiMaskStore().load(key);
  ASSERT_TRUE(stored);
  EXPECT_LE(std::max(stored->width, stored->height), 1024);
  ASSERT_TRUE(m.analysisImage());
  EXPECT_EQ(m.analysisImage()->width, 600) << "a small photo is not enlarged";

  // A later run finds the bitmap in the store without computing.
  MaskBitmapRegistry::shared().removeAll();
  std::filesystem::remove(f.home.path() / "AIMasks" / (key + ".png"));
  // A two-pixel bitmap that a computation on this photo would not give, so finding it in the
  // registry afterwards proves that it came from the store.
  MaskBitmap marker{2, 1, {0, 255}};
  ASSERT_TRUE(m.aiMaskStore().save(marker, key));
  ASSERT_TRUE(runJob([&] { m.addAIMask(layer(0).id, MaskKind::sky, MaskOp::intersect); }));
  ASSERT_EQ(layer(0).components.size(), 1u);
  EXPECT_EQ(layer(0).components[0].op, MaskOp::intersect);
  EXPECT_EQ(MaskBitmapRegistry::shared().bitmap(key), marker);

  // Recomputing replaces it, redraws and records no step.
  int redraws = 0;
  m.onChange = [&] { ++redraws; };
  const std::size_t before = steps();
  // The recipe holds only the key, so new pixels under the same key leave it unchanged: there is
  // nothing to undo, and the redraw has to be asked for separately.
  ASSERT_TRUE(runJob([&] { m.recomputeAIMask(AIMaskKind::sky); }));
  EXPECT_NE(MaskBitmapRegistry::shared().bitmap(key), marker);
  EXPECT_NE(m.aiMaskStore().load(key), marker);
  EXPECT_GT(redraws, 0);
  EXPECT_EQ(steps(), before);
}

TEST_F(Masks, SubjectFailuresAndTheBackgroundFromAStoredSubject) {
  // A job that fails reports its error and adds neither a layer nor an undo step.
  ASSERT_TRUE(runJob([&] { m.addMask(MaskKind::subject); }));
  EXPECT_EQ(m.aiError(), "Subject: no subject found");
  EXPECT_EQ(m.status(), "Subject: no subject found");
  EXPECT_TRUE(m.recipe().masks.empty());
  EXPECT_EQ(steps(), 0u);

  const std::string key = "img" + std::to_string(photo.id.rawValue) + "-subject-v1";
  // The background has no bitmap of its own: its shape names the subject's key, with the flag set
  // that is false for the sky. Computing a subject on this photo has just failed, so the job can
  // succeed only through this stored bitmap.
  ASSERT_TRUE(m.aiMaskStore().save(MaskBitmap{2, 2, {0, 255, 255, 0}}, key));
  ASSERT_TRUE(runJob([&] { m.addMask(MaskKind::background); }));
  EXPECT_FALSE(m.aiError()) << "a new job clears the old error";
  ASSERT_EQ(m.recipe().masks.size(), 1u);
  EXPECT_EQ(layer(0).name, "Background 1");
  EXPECT_EQ(layer(0).shape, LocalShape(AIShape{AIMaskKind::background, key, true, 0.1f, 0}));
}

TEST_F(Masks, ASecondRequestWhileBusyIsDropped) {
  bool finished = false;
  int jobs = 0;
  m.onAIJobFinished = [&] {
    finished = true;
    ++jobs;
  };
  m.addMask(MaskKind::people);
  EXPECT_EQ(m.aiProgress(), "Finding people\u2026");
  // Requests made during a job are not queued. The progress text stays that of the first job, and
  // only one end is counted even after settling.
  m.addMask(MaskKind::sky);
  m.recomputeAIMask(AIMaskKind::sky);
  EXPECT_EQ(m.aiProgress(), "Finding people\u2026");
  ASSERT_TRUE(waitUntil([&] { return finished; }));
  settle();
  EXPECT_EQ(jobs, 1);
  EXPECT_FALSE(m.aiProgress());
  EXPECT_EQ(m.aiError(), "People: no people found");
}

TEST_F(Masks, AJobCancelledByOpeningAnotherPhotoStoresNothingAnywhere) {
  const ImageSummary other = f.addPhoto(300, 200);
  bool finished = false;
  m.onAIJobFinished = [&] { finished = true; };
  // Not run through runJob, because the other photo has to be opened while this job is still
  // going.
  m.addMask(MaskKind::sky);  // its analysis read is under way
  ASSERT_TRUE(m.aiBusy());
  ASSERT_TRUE(f.open(other));
  EXPECT_FALSE(m.aiBusy());
  EXPECT_FALSE(m.aiProgress());
  // A cancelled job still reports its end. The further settling gives a late write time to show
  // before the checks that nothing was stored.
  ASSERT_TRUE(waitUntil([&] { return finished; }));
  settle(200);
  EXPECT_TRUE(m.recipe().masks.empty());
  EXPECT_FALSE(m.aiError());
  const auto folder = f.home.path() / "AIMasks";
  EXPECT_FALSE(
      std::filesystem::exists(folder / ("img" + std::to_string(photo.id.rawValue) + "-sky-v1.png")))
      << "never computed from the new photo's image under the old key";
  EXPECT_FALSE(
      MaskBitmapRegistry::shared().bitmap("img" + std::to_string(photo.id.rawValue) + "-sky-v1"));
  EXPECT_FALSE(m.analysisImage()) << "the cancelled read is not kept for the new photo";
  // Back on the first photo, no sky layer may have reached its recipe either.
  ASSERT_TRUE(f.open(photo));
  EXPECT_TRUE(m.recipe().masks.empty());
}

}  // namespace
}  // namespace zelto
