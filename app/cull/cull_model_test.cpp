/*
 * Drives the cull model end to end against a small real library: cached analyses go in, and
 * suggestions, badges, catalog flags and review state come out. The fixture seeds the cache before
 * it builds the model, then waits for the first run, so the tests start from known verdicts.
 * Analysis and flag writes finish asynchronously, so a test has to wait before it reads the
 * suggestions, the photo list or the stored flags. Titles, the review position and the filter's
 * restriction change at once and are checked without a wait.
 */
#include "app/cull/cull_model.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include "app/cull/cull_model_test_support.h"

namespace zelto {
namespace {

using testing_support::LibraryFixture;
using testing_support::waitUntil;

// Six photos whose analyses wait in the cache: 1 blurry, 2 blurry with
// closed eyes, 3 closed eyes, 4 to 6 sharp with open eyes.
struct CullFixture {
  // The wait needs both conditions: before the run starts isRunning is false as well, so the two
  // closed-eyes photos, 2 and 3, show that results have been published.
  CullFixture() {
    testing_support::seedAnalyses(library, cache);
    cull = std::make_unique<CullModel>(*library.model, cache, library.defaults);
    cull->scheduleAnalysis(true);
    EXPECT_TRUE(waitUntil([&] { return !cull->isRunning() && cull->suggestions().closedEyes.size() == 2; }));
  }

  // Reads the catalog rather than the model's state, so a test sees what was really written. A
  // photo without a row reads as unflagged.
  Flag flag(int photo) {
    const auto rows = library.model->store()->summaries({ImageID{photo}});
    return rows.empty() ? Flag::none : rows[0].flag;
  }
  void settleActions() { EXPECT_TRUE(waitUntil([&] { return !cull->actionsPending(); })); }

  // Order matters: the cache path is built from the library's home, and members are destroyed in
  // reverse, so the cull model goes before the library it refers to.
  LibraryFixture library{6};
  std::filesystem::path cache = library.home.path() / "cull";
  std::unique_ptr<CullModel> cull;
};

TEST(CullModel, AnalysesFromTheCacheGiveSuggestionsAndBadges) {
  CullFixture f;
  EXPECT_EQ(f.cull->suggestions().blurry.size(), 2u);
  EXPECT_EQ(f.cull->analyses().size(), 6u);
  EXPECT_EQ(f.cull->total(), 6);
  EXPECT_EQ(f.cull->completed(), 6);
  EXPECT_EQ(f.cull->badge(ImageID{2}), (CullBadge{true, true, 0, false}));
  EXPECT_EQ(f.cull->badge(ImageID{6}), CullBadge{});

  // A second run finds every photo analysed.
  const auto runs = f.cull->runsStarted();
  // Nothing is left to analyse, so the total is 0 here, where the first run counted all six.
  f.cull->scheduleAnalysis(true);
  ASSERT_TRUE(waitUntil([&] { return f.cull->runsStarted() == runs + 1; }));
  EXPECT_FALSE(f.cull->isRunning());
  EXPECT_EQ(f.cull->total(), 0);
}

// A photo whose RAW data end early gets no verdict: what it would be judged on
// is not in the file.
TEST(CullModel, DamagedPhotosAreLeftOutOfTheVerdicts) {
  LibraryFixture library{6};
  const std::filesystem::path cache = library.home.path() / "cull";
  testing_support::seedAnalyses(library, cache);
  // Paths count from 0 and IDs from 1, so this damages photos 1 and 2. Blurry drops from {1, 2} to
  // empty and closed eyes from {2, 3} to {3}.
  for (int i : {0, 1}) library.model->store()->setDamage(library.photoPath(i).string(), "the file ends early");
  CullModel cull(*library.model, cache, library.defaults);
  cull.scheduleAnalysis(true);
  ASSERT_TRUE(waitUntil([&] { return !cull.isRunning() && cull.suggestions().closedEyes.size() == 1; }));
  EXPECT_TRUE(cull.suggestions().blurry.empty());
  EXPECT_EQ(cull.suggestions().closedEyes, std::vector<ImageID>{ImageID{3}});
  EXPECT_EQ(cull.badge(ImageID{1}), CullBadge{});
  EXPECT_EQ(cull.badge(ImageID{2}), CullBadge{});
}

// A damaged photo not analysed yet is no job of the run: the run's progress
// ends complete, not one photo short.
TEST(CullModel, ADamagedPhotoLeftToAnalyseLeavesTheProgressComplete) {
  LibraryFixture library{7};
  const std::filesystem::path cache = library.home.path() / "cull";
  testing_support::seedAnalyses(library, cache);
  library.model->store()->setDamage(library.photoPath(6).string(), "the file ends early");
  CullModel cull(*library.model, cache, library.defaults);
  cull.scheduleAnalysis(true);
  ASSERT_TRUE(waitUntil([&] { return cull.runsStarted() == 1 && !cull.isRunning() && cull.suggestions().closedEyes.size() == 2; }));
  EXPECT_EQ(cull.completed(), cull.total());
  EXPECT_EQ(cull.badge(ImageID{7}), CullBadge{});
}

TEST(CullModel, ReviewFilterNarrowsTheLibrary) {
  CullFixture f;
  auto& lib = *f.library.model;
  f.cull->setReviewFilter(ReviewFilter::blurry);
  // The restriction is set at once, but the library reloads its list later, hence the wait below.
  EXPECT_EQ(lib.idRestriction(), (std::unordered_set<ImageID>{ImageID{1}, ImageID{2}}));
  ASSERT_TRUE(waitUntil([&] { return lib.ids().size() == 2; }));
  f.cull->setReviewFilter(ReviewFilter::any);
  // The union of {1, 2} and {2, 3}: photo 2 counts once, giving 3.
  EXPECT_EQ(lib.idRestriction()->size(), 3u);
  f.cull->setReviewFilter(ReviewFilter::none);
  EXPECT_EQ(lib.idRestriction(), std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return lib.ids().size() == 6; }));
}

TEST(CullModel, BulkActionWritesFlagsAndUndoRestoresThem) {
  CullFixture f;
  f.cull->rejectBlurry();
  EXPECT_EQ(f.cull->lastActionTitle(), "Reject Blurry: 2 photos");
  f.settleActions();
  EXPECT_EQ(f.flag(1), Flag::reject);
  EXPECT_EQ(f.flag(2), Flag::reject);
  ASSERT_TRUE(f.cull->undoEntry());
  EXPECT_EQ(f.cull->undoEntry()->title, "Reject Blurry");

  f.cull->undoLastAction();
  f.settleActions();
  EXPECT_EQ(f.cull->lastActionTitle(), "Undid Reject Blurry");
  EXPECT_EQ(f.flag(1), Flag::none);
  EXPECT_EQ(f.flag(2), Flag::none);
  EXPECT_FALSE(f.cull->undoEntry());

  // No photos form a duplicate group here, so no step is queued and no undo entry appears.
  f.cull->pickBestOfEachGroup();
  EXPECT_EQ(f.cull->lastActionTitle(), "Pick Best of Each Group: nothing to do");
  EXPECT_FALSE(f.cull->actionsPending());
  EXPECT_FALSE(f.cull->undoEntry());
}

TEST(CullModel, UndoAfterQuickActionsUndoesOnlyTheLast) {
  CullFixture f;
  bool written = false;
  // Gives photo 3 a flag other than none, so the undo must restore the earlier value and not
  // merely clear it.
  f.library.model->setFlag(Flag::pick, {ImageID{3}}, [&] { written = true; });
  ASSERT_TRUE(waitUntil([&] { return written; }));

  // Photo 2 is in both actions: undoing the second must leave the first's reject.
  f.cull->rejectBlurry();
  f.cull->rejectClosedEyes();
  // Queued without waiting for the rejects. The second action finds photo 2 already rejected and
  // photo 3 picked, and those are the flags its undo restores.
  f.cull->undoLastAction();
  f.settleActions();
  EXPECT_EQ(f.cull->lastActionTitle(), "Undid Reject Closed Eyes");
  EXPECT_EQ(f.flag(1), Flag::reject);
  EXPECT_EQ(f.flag(2), Flag::reject);
  EXPECT_EQ(f.flag(3), Flag::pick);

  f.cull->undoLastAction();  // one step only
  f.settleActions();
  EXPECT_EQ(f.flag(2), Flag::reject);
}

KeyInput press(char32_t key, std::string text = {}, bool shift = false) {
  KeyInput k;
  k.key = key;
  k.characters = std::move(text);
  k.modifiers.shift = shift;
  return k;
}

TEST(CullModel, ReviewKeysFlagAndMove) {
  CullFixture f;
  auto& lib = *f.library.model;
  EXPECT_FALSE(f.cull->handleKey(press(U'a', "a"))) << "no review yet";
  // The selection comes before the mode change, so the review opens on photo 1.
  lib.select(ImageID{1}, false, false);
  lib.setMode(LibraryMode::cull);
  ASSERT_TRUE(f.cull->session());
  EXPECT_EQ(f.cull->statusLine(), "Group 1 of 6 \u00B7 0 groups decided");

  // Shift+Tab in the first group stays there but still counts as handled; an unbound key returns
  // false.
  EXPECT_TRUE(f.cull->handleKey(press(KeyInput::tab, "\t", true)));
  EXPECT_EQ(f.cull->session()->groupIndex, 0);
  EXPECT_FALSE(f.cull->handleKey(press(U'a', "a")));

  EXPECT_TRUE(f.cull->handleKey(press(U'x', "x")));
  EXPECT_EQ(f.cull->lastActionTitle(), "Reject: 1 photo");
  EXPECT_EQ(f.cull->session()->groupIndex, 1);
  EXPECT_EQ(lib.cursor(), ImageID{2});
  // Pressed while the first write may still be pending: the review has already moved to photo 2,
  // so the keys flag different photos.
  EXPECT_TRUE(f.cull->handleKey(press(U'X', "X")));
  EXPECT_EQ(f.cull->lastActionTitle(), "Reject: 1 photo");
  EXPECT_TRUE(f.cull->handleKey(press(U'p', "p")));
  f.settleActions();
  EXPECT_EQ(f.flag(1), Flag::reject);
  EXPECT_EQ(f.flag(2), Flag::reject);
  EXPECT_EQ(f.flag(3), Flag::pick);
  EXPECT_EQ(f.cull->statusLine(), "Group 4 of 6 \u00B7 3 groups decided");

  EXPECT_TRUE(f.cull->handleKey(press(KeyInput::upArrow)));
  EXPECT_EQ(lib.cursor(), ImageID{3});
  const bool faces = f.cull->showFaces();
  EXPECT_TRUE(f.cull->handleKey(press(U'f', "f")));
  EXPECT_EQ(f.cull->showFaces(), !faces);
  EXPECT_EQ(f.library.defaults->value("cull.showFaces"), Json(!faces));

  lib.setMode(LibraryMode::grid);
  EXPECT_FALSE(f.cull->session());
}

}  // namespace
}  // namespace zelto
