// Crop session, zoom, pickers, before/after and upright on a real engine and catalog.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "app/develop/develop_gpu.h"
#include "app/develop/develop_test_support.h"

namespace zelto {
namespace {

using namespace develop_test;
using namespace std::chrono_literals;

// As there is no recipe store here, a test that needs a stored recipe makes its own fixture with
// the catalog.
struct Tools : ::testing::Test {
  DevelopFixture f{false};
  // A failed ASSERT returns from this helper alone, not from the test that called it.
  void openPhoto(int w, int h) { ASSERT_TRUE(f.open(f.addPhoto(w, h))); }
};

// The history holds 200 steps. Five crop steps push out the five oldest, and cancelling takes the
// five crop steps away again, which leaves 195: the old list from its sixth entry on.
TEST_F(Tools, CancellingCropWithAFullHistoryKeepsOlderStepsAndDropsCropSteps) {
  openPhoto(64, 48);
  for (int i = 1; i <= 200; ++i) f.model->editRecipe([&](EditRecipe& r) { r.exposure = i * 0.01f; });
  // Copied, because the steps below change the model's own stack.
  const std::vector<EditRecipe> before = f.model->undoStack();
  const EditRecipe entered = f.model->recipe();
  f.model->setCropMode(true);
  for (int i = 1; i <= 5; ++i) f.model->applyCropAspect(1.0f + i * 0.1f);  // five crop steps drop five old ones
  f.model->cancelCrop();
  EXPECT_FALSE(f.model->cropMode());
  EXPECT_EQ(f.model->recipe(), entered);
  const std::vector<EditRecipe>& after = f.model->undoStack();
  ASSERT_EQ(after.size(), 195u);
  EXPECT_TRUE(std::equal(after.begin(), after.end(), before.begin() + 5)) << "no crop step stays";
}

// Once another edit lies on top of the crop step, cancelling can't just drop steps without losing
// that edit. It resets the crop as a new step instead, and the exposure stays.
TEST_F(Tools, CancellingCropAfterAnotherEditKeepsItAsOneStep) {
  openPhoto(64, 48);
  f.model->setCropMode(true);
  f.model->applyCropAspect(1.0f);
  f.model->editRecipe([](EditRecipe& r) { r.exposure = 1; });
  const std::size_t steps = f.model->undoStack().size();
  const EditRecipe cropped = f.model->recipe();
  f.model->cancelCrop();
  EXPECT_TRUE(f.model->recipe().geometry.crop.isFull());
  EXPECT_EQ(f.model->recipe().exposure, 1);
  EXPECT_EQ(f.model->undoStack().size(), steps + 1);
  // The newest undo entry is the recipe from before the cancel, so one undo brings the crop back.
  EXPECT_EQ(f.model->undoStack().back(), cropped);
}

TEST_F(Tools, CropModeAndPickersAreExclusive) {
  openPhoto(60, 40);
  // Turned to the right, the 60 x 40 photo stands 40 wide and 60 high, so the crop aspect below is
  // 40 / 60, not 60 / 40.
  f.model->editRecipe([](EditRecipe& r) { r.geometry.orientation = Orientation::right; });
  f.model->setPickingSkin(true);
  f.model->setCropMode(true);
  EXPECT_TRUE(f.model->pickingSkin()) << "crop mode leaves skin picking on";
  ASSERT_TRUE(f.model->cropAspect());
  EXPECT_NEAR(*f.model->cropAspect(), 40.0 / 60, 1e-4);
  // Picking white balance ends crop mode and skin picking together, and skin picking in turn ends
  // white balance picking.
  f.model->setPickingWB(true);
  EXPECT_FALSE(f.model->cropMode());
  EXPECT_FALSE(f.model->pickingSkin());
  f.model->setPickingSkin(true);
  EXPECT_FALSE(f.model->pickingWB());
}

TEST_F(Tools, SetCropClampsTheAngleAndFitsTheCrop) {
  openPhoto(64, 48);
  // 60 degrees is held at 45, and the full frame asked for shrinks because its corners would lie
  // off the turned photo.
  f.model->setCrop(60, CropRect::full());
  EXPECT_EQ(f.model->recipe().geometry.angle, 45);
  EXPECT_LT(f.model->recipe().geometry.crop.width, 1);
  // Without a turn this rectangle already lies on the photo, so it has to come back exactly as
  // given.
  f.model->setCrop(0, {0.1f, 0.1f, 0.5f, 0.5f});
  EXPECT_EQ(f.model->recipe().geometry.crop, (CropRect{0.1f, 0.1f, 0.5f, 0.5f}));
  EXPECT_TRUE(f.model->undoStack().empty()) << "the callers bracket it";
}

// A catalog written before crops were kept on the photo, a version or a
// paste may hold a straightened or keystoned recipe with the full frame:
// the editor draws the photo alone, leaves the stored recipe as it is, and
// the crop tool still shows the whole turned frame.
TEST(DisplayedGeometry, KeepsToThePhotoWhateverTheRecipeSays) {
  // This test needs the catalog, since the recipe has to come in through the store.
  DevelopFixture f;
  const ImageSummary s = f.addPhoto(64, 48);
  EditRecipe old = EditRecipe::defaultRecipe();
  old.geometry.perspective = {5, 25};
  // Saved straight to the catalog before the photo is opened, so that no edit through the model
  // can fit the crop first.
  f.catalog->saveRecipe(old, s.id);
  ASSERT_TRUE(f.open(s));
  ASSERT_EQ(f.model->recipe().geometry, old.geometry);
  const Texture& photo = *f.model->texture().texture;
  const Geometry shown = f.model->displayRecipe().geometry;
  EXPECT_LT(shown.crop.width, 1);
  // Checked against the size of the loaded texture, the picture the crop is really laid on.
  EXPECT_TRUE(shown.cropLiesOnPhoto(photo.width(), photo.height())) << photo.width() << " x " << photo.height();
  EXPECT_EQ(f.model->recipe().geometry, old.geometry) << "drawing changes no stored value";
  f.model->setCropMode(true);
  EXPECT_LT(f.model->displayCropRect().width, 1) << "the crop tool starts from the crop as drawn";
  // Crop mode has to be off here, as the next check is about the ordinary drawing and not the crop
  // tool's.
  f.model->setCropMode(false);

  f.model->editRecipe([](EditRecipe& r) {
    r.geometry.perspective = {};
    r.geometry.angle = 30;
    r.geometry.crop = {0.4f, 0.4f, 0.2f, 0.2f};  // on the turned photo: drawn as it is
  });
  EXPECT_EQ(f.model->displayRecipe().geometry.crop, (CropRect{0.4f, 0.4f, 0.2f, 0.2f}));
  f.model->setCropMode(true);
  EXPECT_TRUE(f.model->displayRecipe().geometry.crop.isFull()) << "the crop tool shows the whole frame";
}

TEST_F(Tools, ZoomPercentAndToggle) {
  openPhoto(600, 400);
  // 600 pixels across 150 points at scale 1 is a quarter of full size, hence 25 percent.
  f.model->setViewGeometry(150, 100, 1);
  EXPECT_EQ(f.model->zoomPercent(), 25);
  f.model->toggleZoom(Point2D{75, 50});
  EXPECT_EQ(f.model->zoomPercent(), 100);
  f.model->toggleZoom();
  EXPECT_EQ(f.model->viewport(), Viewport::fit());
  // With the whole photo fitted and no bars, the middle of the view is the middle of the photo.
  const UnitPoint centre = f.model->imagePoint({75, 50}, 150, 100);
  EXPECT_NEAR(centre.x, 0.5, 1e-3);
  EXPECT_NEAR(centre.y, 0.5, 1e-3);
  // A point taken to the photo and back has to land where it started, within rounding.
  auto back = f.model->viewPoint(f.model->imagePoint({30, 20}, 150, 100), 150, 100);
  ASSERT_TRUE(back);
  EXPECT_NEAR(back->x, 30, 0.05);
  EXPECT_NEAR(back->y, 20, 0.05);
}

TEST_F(Tools, WhiteBalanceFromAGreySampleAndItsFailure) {
  openPhoto(64, 48);
  // One point per pixel makes the click at (32, 24) the photo's centre, the same place the direct
  // sample reads.
  f.model->setViewGeometry(64, 48, 1);
  auto sample = f.model->sampleSourceColor(2, {0.5f, 0.5f});
  ASSERT_TRUE(sample);
  f.model->pickWhiteBalance({32, 24}, 64, 48);
  EXPECT_EQ(f.model->recipe().wb.mode, WhiteBalance::Mode::custom);
  EXPECT_EQ(f.model->status().rfind("White balance from sample: ", 0), 0u) << f.model->status();
  // One step for the pick; the failing pick after it is judged by its message.
  EXPECT_EQ(f.model->undoStack().size(), 1u);
  f.model->pickWhiteBalance({-500, -500}, 64, 48);
  EXPECT_EQ(f.model->status(),
            "Could not set white balance there: outside the image, too dark or clipped. Pick a mid-tone grey.");
  EXPECT_EQ(f.model->sampleSourceColor(40, {0.5f, 0.5f}), std::nullopt) << "a block wider than the photo";
}

// The line that says what a pick gave speaks of that edit: it goes once the
// recipe changes again, whichever way.
TEST_F(Tools, ThePickedWhiteBalanceLineGoesWithTheNextChange) {
  openPhoto(64, 48);
  f.model->setViewGeometry(64, 48, 1);
  // Each entry changes the recipe by another route. The lambdas capture by reference and run in
  // the loop below.
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"As Shot", [&] { f.model->editRecipe([](EditRecipe& r) { r.wb.mode = WhiteBalance::Mode::asShot; }); }},
      {"exposure", [&] { f.model->editRecipe([](EditRecipe& r) { r.exposure += 0.5f; }); }},
      {"undo", [&] { f.model->undo(); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    // Back to As Shot first, so that the pick starts each round from the same mode, whatever the
    // last round left.
    f.model->editRecipe([](EditRecipe& r) { r.wb.mode = WhiteBalance::Mode::asShot; });
    f.model->pickWhiteBalance({32, 24}, 64, 48);
    // Only the start of the line is compared, since the rest depends on the measured sample.
    ASSERT_EQ(f.model->status().rfind("White balance from sample: ", 0), 0u) << f.model->status();
    change();
    EXPECT_EQ(f.model->status(), "");
    EXPECT_FALSE(f.model->statusIsError());
  }
}

TEST_F(Tools, BeforeAfterCoupling) {
  openPhoto(32, 32);
  f.model->setBeforeAfter(BeforeAfterMode::split);
  // Showing the before picture belongs to flip mode, so it switches split to flip; choosing side
  // by side then clears it.
  f.model->setShowBefore(true);
  EXPECT_EQ(f.model->beforeAfter(), BeforeAfterMode::flip);
  f.model->setBeforeAfter(BeforeAfterMode::sideBySide);
  EXPECT_FALSE(f.model->showBefore());
  int redraws = 0;
  // Hooked up only now, so that the mode changes above are not counted.
  f.model->onChange = [&] { ++redraws; };
  f.model->setSplitPosition(0.3);
  EXPECT_EQ(redraws, 0) << "side by side stores the divider silently";
  // Side by side is the last mode in the cycle, so the next one is off.
  f.model->cycleBeforeAfter();
  EXPECT_EQ(f.model->beforeAfter(), BeforeAfterMode::off);
}

TEST_F(Tools, UprightOnAFlatPhotoFailsAndAPhotoClosedMeanwhileIsLeftAlone) {
  openPhoto(64, 48);
  // result starts as true, so the false expected at the end must have come from the callback.
  bool done = false, result = true;
  f.model->autoUpright(UprightMode::level, [&](bool r) {
    done = true;
    result = r;
  });
  EXPECT_EQ(f.model->uprightState().kind, UprightState::Kind::analyzing);
  bool second = true;
  // The refusal is given before autoUpright returns, which is why second is checked without
  // waiting.
  f.model->autoUpright(UprightMode::full, [&](bool r) { second = r; });
  EXPECT_FALSE(second) << "one analysis at a time";
  // Unloading during the analysis must not lose the callback: it still comes, with false, and no
  // geometry is written.
  f.model->unload();
  ASSERT_TRUE(waitUntil([&] { return done; }));
  EXPECT_FALSE(result);
  EXPECT_EQ(f.model->uprightState(), UprightState{}) << "never stays analysing";
  EXPECT_EQ(f.model->recipe().geometry, Geometry{});
}

// The upright analysis measures the photo as an unedited photo shows: the
// default recipe with its "Standard" look, not the look-free plain recipe.
TEST(UprightAnalysisCopy, IsTheDefaultRendition) {
  auto engine = sharedEngine();
  const int w = 64, h = 32;
  std::vector<std::uint16_t> ramp(std::size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) ramp[(std::size_t(y) * w + x) * 3 + c] = std::uint16_t(x * 1000 + c * 3000);
  const auto source = engine->makeTexture(w, h, ramp);
  // The limit equals the ramp's width, so the copy keeps its 64 x 32 size and can be compared byte
  // by byte with the renderings below.
  const auto copy = renderForAnalysis(*engine, source, w);
  ASSERT_TRUE(copy);
  ASSERT_EQ(std::make_pair(copy->width, copy->height), std::make_pair(w, h));
  const auto standard = renderSmall(*engine, source, EditRecipe::defaultRecipe(), w, h);
  const auto plain = renderSmall(*engine, source, EditRecipe::plainRecipe(), w, h);
  ASSERT_TRUE(standard && plain);
  // Without a visible difference between the two recipes, the last comparison could not tell which
  // one was used.
  ASSERT_NE(standard->readBytes(), plain->readBytes()) << "the look changes this ramp";
  EXPECT_EQ(copy->rgba, standard->readBytes());
}

TEST_F(Tools, MagicEditRefusesASecondRequest) {
  openPhoto(64, 48);
  bool first = false, firstDone = false, second = true;
  f.model->magicEdit([&](bool changed) {
    first = changed;
    firstDone = true;
  });
  // The second request comes while the first is still running, is answered with false at once and
  // leaves the first to finish.
  f.model->magicEdit([&](bool changed) { second = changed; });
  EXPECT_FALSE(second);
  ASSERT_TRUE(waitUntil([&] { return firstDone; }));
  EXPECT_TRUE(first);
  // The whole automatic edit is one step, so a single undo takes it back.
  EXPECT_EQ(f.model->undoStack().size(), 1u);
  // Starts as true, so that only the callback can make it false.
  bool again = true, againDone = false;
  f.model->magicEdit([&](bool changed) {
    again = changed;
    againDone = true;
  });
  ASSERT_TRUE(waitUntil([&] { return againDone; }));
  EXPECT_FALSE(again) << "an auto-edited photo stays as it is";
}

TEST_F(Tools, ImportingAFileThatIsNoProfileChangesNothing) {
  openPhoto(32, 32);
  const std::filesystem::path bogus = f.home.path() / "not-a-profile.dcp";
  std::ofstream(bogus) << "hello";
  bool done = false;
  f.model->importProfile(bogus, [&] { done = true; });
  ASSERT_TRUE(waitUntil([&] { return done; }));
  // The reason after the colon comes from the failed import, so just the prefix is checked.
  EXPECT_EQ(f.model->status().rfind("Could not import that profile: ", 0), 0u) << f.model->status();
  EXPECT_TRUE(f.model->undoStack().empty());
  EXPECT_EQ(f.model->recipe(), EditRecipe::defaultRecipe());
  bool listed = false;
  // Reading the profiles again shows that the failed import left no usable profile behind.
  f.model->reloadUserProfiles([&] { listed = true; });
  ASSERT_TRUE(waitUntil([&] { return listed; }));
  EXPECT_TRUE(f.model->userProfiles().empty());
}

}  // namespace
}  // namespace zelto
