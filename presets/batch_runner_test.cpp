/*
 * Drives a real BatchRunner against a real SQLite catalog, with a hand-pumped queue as the
 * editor's thread and a fake editor as the develop session. Work runs on the pool, but what it
 * posts waits until the test pumps the queue, so a test can change the editor between a start and
 * its outcome. Results are checked in the outcome struct, in the fake editor's state, and in the
 * catalog, read through the store or by a separate sqlite3 process. Several tests write ids as
 * plain numbers in their SQL, which relies on a fresh catalog numbering its photos from 1.
 */
#include "presets/batch_runner.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <utility>

#include "platform/dispatch/test_support/pool_hold.h"
#include "platform/dispatch/worker_pool.h"
#include "presets/batch_test_support.h"
#include "presets/look_source.h"
#include "raw/testing/tiff_writer.h"
#include "tests/support/wait_limits.h"
#include "presets/recipe_sections.h"

namespace zelto {
namespace {

using testing::CatalogWithPhotos;

/// The editor's thread: functions posted to it run when the test pumps.
struct Loop {
  // Guards `queue` alone. The variables that `done` predicates read are set by posted functions,
  // which run on the pumping thread, so they need no lock.
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;

  // The returned function holds a bare pointer to this loop, so the loop has to outlive any runner
  // that may still post.
  BatchRunner::Post post() {
    return [this](std::function<void()> f) {
      const std::lock_guard lock(mutex);
      queue.push_back(std::move(f));
      wake.notify_all();
    };
  }
  /// Runs posted functions until `done` holds (bounded by a deadline).
  template <class Pred>
  bool until(Pred done) {
    // Computed once, so the 20 seconds bound the whole call rather than each wait. A function that
    // is itself slow is not interrupted.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The predicate is tested before anything is popped: when it already holds, queued functions
    // stay for a later call.
    while (!done()) {
      std::function<void()> f;
      {
        std::unique_lock lock(mutex);
        if (!wake.wait_until(lock, deadline, [&] { return !queue.empty(); })) return false;
        f = std::move(queue.front());
        queue.pop_front();
      }
      // Runs with the mutex released, because a posted function may post again (FakeEditor does so
      // while a save is pending) and would otherwise deadlock on the same mutex.
      f();
    }
    return true;
  }
};

// An editor that stores nothing by itself: a recipe handed over changes `open` and `undo` but
// never the catalog. Any row found for the open photo therefore came from the runner or from a
// save the test scripted.
struct FakeEditor : BatchEditor {
  std::optional<OpenPhoto> open;
  std::vector<EditRecipe> undo;
  int handOvers = 0;
  Loop* loop = nullptr;
  std::function<void()> saving;  // a save started and not yet answered; it lands on the loop's next turn
  std::optional<OpenPhoto> openPhoto() const override { return open; }
  // Needs `open` to be set. An equal recipe adds no undo step but still raises `handOvers`, so a
  // test can tell an ignored hand-over from none at all.
  void handOver(const EditRecipe& recipe) override {
    ++handOvers;
    if (recipe == open->live) return;
    undo.push_back(open->live);
    open->live = recipe;
  }
  // Without a pending save `then` runs inside this call. Otherwise the save and then `then` run in
  // one later turn of the loop, so `loop` must be set whenever `saving` is. The exchange empties
  // `saving` before the save runs, which lets a test see that someone waited for it.
  void whenWritesAnswered(std::function<void()> then) override {
    if (!saving) return then();
    loop->post()([this, then] {
      std::exchange(saving, {})();
      then();
    });
  }
};

EditRecipe withContrast(float c) {
  EditRecipe r = EditRecipe::defaultRecipe();
  r.tone.contrast = c;
  return r;
}

// Adds to the recipe it is given instead of setting a fixed value, so the result shows which
// recipe the runner read as the photo's before. It always returns a recipe, so a skipped photo in
// these tests was skipped by the runner, not by the transform.
BatchTransform plusOneStop() {
  return [](ImageID, const EditRecipe& r) -> std::optional<EditRecipe> {
    EditRecipe next = r;
    next.exposure += 1;
    return next;
  };
}

// Member order matters: the runner is built from the store and the loop, so both are declared
// before it and destroyed after it.
struct Batches : ::testing::Test {
  CatalogWithPhotos c;
  Loop loop;
  std::shared_ptr<BatchRunner> runner = std::make_shared<BatchRunner>(c.store, loop.post());
  FakeEditor editor;

  // Turns the asynchronous call into a blocking one by pumping the loop until the outcome arrives.
  // On a timeout the expectation fails and an empty outcome is returned, so callers that need a
  // record assert on it first.
  BatchOutcome run(const std::string& title, std::vector<ImageID> ids, BatchTransform t, int limit = 2) {
    std::optional<BatchOutcome> out;
    runner->run({title, distinctIDs(ids), limit, std::move(t)}, &editor, nullptr,
               [&](BatchOutcome o) { out = std::move(o); });
    EXPECT_TRUE(loop.until([&] { return out.has_value(); }));
    return out.value_or(BatchOutcome{});
  }
  UndoOutcome undo(BatchRecord record) {
    std::optional<UndoOutcome> out;
    runner->undo(std::move(record), &editor, [&](UndoOutcome o) { out = std::move(o); });
    EXPECT_TRUE(loop.until([&] { return out.has_value(); }));
    return out.value_or(UndoOutcome{});
  }
  // A batch of plusOneStop started, its transform held (for photo `only`
  // alone, when given) until release(); its outcome lands in `outcome`.
  std::promise<void> latch;
  std::optional<BatchOutcome> outcome;
  // Returns with the batch in flight, so the test can move the editor before pumping. The shared
  // future lets both workers wait on the one latch. A promise gives out its future once, so a test
  // can call this once, and it must call release() or the workers stay blocked. Unlike run(), it
  // passes `ids` on unfiltered, so they must already be distinct.
  void startHeld(const std::string& title, std::vector<ImageID> ids, std::optional<ImageID> only = std::nullopt) {
    std::shared_future<void> released = latch.get_future().share();
    const BatchTransform held = [released, only, t = plusOneStop()](ImageID id, const EditRecipe& r) {
      // With `only` given, the other photos go through at once and just that one keeps the batch
      // open.
      if (!only || id == *only) released.wait();
      return t(id, r);
    };
    runner->run({title, std::move(ids), 2, held}, &editor, nullptr, [this](BatchOutcome o) { outcome = std::move(o); });
  }
  // Lets the held batch go on; true once it has ended.
  bool release() {
    latch.set_value();
    return loop.until([&] { return outcome.has_value(); });
  }
  // Writes from a separate process, behind the store's back. The statement sits in double quotes
  // on a shell command line, so it may hold single quotes but no double quotes. A failed ASSERT
  // leaves this helper only, not the calling test.
  void sqlWrite(const std::string& sql) const {
    ASSERT_EQ(std::system(("sqlite3 '" + c.file.string() + "' \"" + sql + "\"").c_str()), 0) << sql;
  }
};

TEST(BatchTexts, NotesAndDistinctIDs) {
  EXPECT_EQ(batchNote("Sync Settings", 12, 3), "Sync Settings: 12 photos changed, 3 left as they were");
  EXPECT_EQ(batchNote("Magic Edit", 1, 5), "Magic Edit: 1 photo changed, 5 left as they were");
  EXPECT_EQ(batchNote("Magic Edit", 2, 0), "Magic Edit: 2 photos changed");
  // With no photo changed, the skipped count is left out even though it is 4.
  EXPECT_EQ(batchNote("Apply Rules", 0, 4), "Apply Rules: nothing to change");
  EXPECT_EQ(undoNote("Magic Edit", 0), "Undid Magic Edit");
  EXPECT_EQ(undoNote("Magic Edit", 2), "Undid Magic Edit (2 edited since, left alone)");
  EXPECT_EQ(distinctIDs({ImageID{3}, ImageID{1}, ImageID{3}, ImageID{2}, ImageID{1}}),
            (std::vector<ImageID>{ImageID{3}, ImageID{1}, ImageID{2}}));
}

// Of 16 photos, 1 to 3 already have contrast 30 and 16 cannot be read, so 4 are skipped and photos
// 4 to 15 make up the 12 changed.
TEST_F(Batches, SyncWritesEveryChangedPhotoInOneTransaction) {
  const std::vector<ImageID> ids = c.add(16);
  const EditRecipe source = withContrast(30);
  for (int k = 0; k < 3; ++k) c.store->saveRecipe(withContrast(30), ids[k]);  // already in step
  c.storeNewerRecipe(ids[15]);
  // Includes updatedAt, so rewriting an equal recipe would show up as well as a changed one.
  const auto untouched = c.sqlite("SELECT imageID, recipeJSON, updatedAt FROM version WHERE imageID <= 3");
  const BatchTransform sync = [source](ImageID, const EditRecipe& r) -> std::optional<EditRecipe> {
    return copyRecipeSections(PresetScope::tone, source, r, MaskApplication::replace);
  };
  std::vector<ImageID> targets = ids;
  targets.push_back(ids[4]);  // a repeat is processed once
  const BatchOutcome out = run("Sync Settings", targets, sync, 8);

  EXPECT_EQ(out.report, (BatchReport{12, 4, 0}));
  EXPECT_EQ(out.note, "Sync Settings: 12 photos changed, 4 left as they were");
  ASSERT_TRUE(out.record);
  EXPECT_EQ(out.record->after.size(), 12u);
  EXPECT_FALSE(out.record->after.contains(ids[15])) << "an unreadable recipe is neither written nor recorded";
  // A photo without a stored version has the default recipe as its before.
  EXPECT_EQ(out.record->before.at(ids[5]), EditRecipe::defaultRecipe());
  // The independent reader: one write (one updatedAt), "Master" versions
  // made for photos that had none, untouched rows as they were.
  EXPECT_EQ(c.sqlite("SELECT count(DISTINCT updatedAt), count(*) FROM version WHERE imageID BETWEEN 4 AND 15 "
                     "AND name = 'Master'"),
            (std::vector<std::string>{"1|12"}));
  EXPECT_EQ(c.sqlite("SELECT imageID, recipeJSON, updatedAt FROM version WHERE imageID <= 3"), untouched);
  EXPECT_EQ(c.sqlite("SELECT recipeJSON FROM version WHERE imageID = 16"),
            (std::vector<std::string>{R"({"schemaVersion": 99, "exposure": 1})"}));
}

TEST_F(Batches, AFailedWriteChangesNothingAndRecordsNothing) {
  const std::vector<ImageID> ids = c.add(3);
  // The photos have no version rows yet, so storing their results has to insert, and the trigger
  // aborts that.
  sqlWrite("CREATE TRIGGER refuse BEFORE INSERT ON version BEGIN SELECT RAISE(ABORT, 'disk says no'); END;");
  const BatchOutcome out = run("Magic Edit", ids, plusOneStop());
  EXPECT_EQ(out.report, (BatchReport{0, 0, 3}));
  EXPECT_FALSE(out.record);
  ASSERT_TRUE(out.error);
  // `rfind(prefix, 0) == 0` is a starts-with test; the text after the prefix is left open.
  EXPECT_EQ(out.error->rfind("Magic Edit failed and was not applied: ", 0), 0u) << *out.error;
  EXPECT_EQ(c.sqlite("SELECT count(*) FROM version"), (std::vector<std::string>{"0"}));
}

TEST_F(Batches, TheOpenPhotoIsHandedToTheEditorWithOneUndoStep) {
  const std::vector<ImageID> ids = c.add(2);
  // Never stored, so finding it as the before proves that the runner took the editor's recipe and
  // not the catalog's.
  EditRecipe live = withContrast(5);  // unsaved in the editor
  editor.open = OpenPhoto{ids[0], std::nullopt, live};
  const BatchOutcome out = run("Magic Edit", ids, plusOneStop());
  EXPECT_EQ(out.report, (BatchReport{2, 0, 0}));
  EXPECT_EQ(editor.undo, (std::vector<EditRecipe>{live})) << "one editor undo step back to the live recipe";
  EXPECT_EQ(editor.open->live.exposure, live.exposure + 1);
  EXPECT_FALSE(c.store->recipe(ids[0])) << "the editor stores its own photo";
  EXPECT_EQ(out.record->before.at(ids[0]), live);

  // The undo restores it through the editor too, and the other from the catalog.
  const UndoOutcome u = undo(*out.record);
  EXPECT_EQ(u.restored, 2);
  EXPECT_EQ(u.note, "Undid Magic Edit");
  EXPECT_EQ(editor.open->live, live);
  // Falls back to the default because a restored photo may have no stored recipe at all.
  EXPECT_EQ(c.store->recipe(ids[1]).value_or(EditRecipe::defaultRecipe()).exposure, EditRecipe::defaultRecipe().exposure);
}

TEST_F(Batches, AnEditorThatMovesOnGetsNothingAndThePhotoIsStoredToItsVersion) {
  const std::vector<ImageID> ids = c.add(3);
  // Two versions of one photo: the editor works in the copy, so a result stored to the default
  // version by mistake would show in `master`.
  const VersionID master = c.store->ensureDefaultVersion(ids[0]);
  const VersionID copy = c.store->createVirtualCopy(ids[0], "B&W", master);
  const EditRecipe live = withContrast(7);
  editor.open = OpenPhoto{ids[0], copy, live};
  startHeld("Magic Edit", ids, ImageID{1});
  const EditRecipe other = withContrast(-3);
  // Nothing has been pumped yet, so the runner must have taken the open photo, its version and its
  // live recipe during run() itself.
  editor.open = OpenPhoto{ids[2], std::nullopt, other};  // the editor moves on
  ASSERT_TRUE(release());

  EXPECT_EQ(outcome->report, (BatchReport{3, 0, 0}));
  EXPECT_EQ(editor.handOvers, 0) << "another photo is loaded in the editor";
  EXPECT_EQ(editor.open->live, other);
  EXPECT_EQ(c.store->versionRecipe(copy).tone.contrast, 7);
  EXPECT_EQ(c.store->versionRecipe(copy).exposure, live.exposure + 1) << "stored to the version it was read from";
  // Compared after a trip through the storage form, since the recipe read back has made that trip
  // too.
  EXPECT_EQ(c.store->versionRecipe(master), EditRecipe::defaultRecipe().storageForm().loadedForm());
  ASSERT_TRUE(outcome->record->version);

  // Its undo goes back to that version, from the store.
  editor.open.reset();
  EXPECT_EQ(undo(*outcome->record).restored, 3);
  EXPECT_EQ(c.store->versionRecipe(copy).exposure, live.exposure);
}

TEST_F(Batches, AStoreFailureOfTheMovedOnPhotoCountsItAsFailed) {
  const std::vector<ImageID> ids = c.add(2);
  editor.open = OpenPhoto{ids[0], std::nullopt, EditRecipe::defaultRecipe()};
  // Refuses the insert for photo 1 alone. Photo 2 still gets through, which shows that the photo
  // the editor left is stored apart from the batch's transaction: one changed, one failed, and a
  // record holding just the one.
  sqlWrite("CREATE TRIGGER refuse BEFORE INSERT ON version WHEN NEW.imageID = 1 BEGIN SELECT RAISE(ABORT, 'no'); END;");
  startHeld("Magic Edit", ids);
  editor.open.reset();
  ASSERT_TRUE(release());
  EXPECT_EQ(outcome->report, (BatchReport{1, 0, 1}));
  EXPECT_EQ(outcome->record->after.size(), 1u);
  EXPECT_TRUE(outcome->error);
}

// The editor leaves the photo the batch handed it just as the Undo is
// asked, before or after the undo starts: its save of that photo is still
// on its way to the catalog. The undo waits for it and restores the photo,
// which nobody edited since.
TEST_F(Batches, AnUndoWaitsForTheSaveOfThePhotoTheEditorJustLeft) {
  const std::vector<ImageID> ids = c.add(3);
  const EditRecipe live = withContrast(5);
  // Needed because this test sets `saving`, which the fake answers through the loop.
  editor.loop = &loop;
  for (bool leavesFirst : {false, true}) {
    SCOPED_TRACE(leavesFirst ? "the editor leaves, then the undo starts" : "the undo starts, then the editor leaves");
    editor.open = OpenPhoto{ids[0], std::nullopt, live};
    // Both rounds share a catalog, so the open photo is put back to `live` before each batch.
    c.store->saveRecipe(live, ids[0]);
    const BatchOutcome out = run("Match Look", {ids[0], ids[1]}, plusOneStop());
    ASSERT_TRUE(out.record);
    const EditRecipe given = editor.open->live;
    // Were the two equal, the late save would change nothing and the test would prove nothing.
    ASSERT_NE(given, live);
    auto leave = [&] {
      editor.open = OpenPhoto{ids[2], std::nullopt, EditRecipe::defaultRecipe()};
      editor.saving = [this, given, id = ids[0]] { c.store->saveRecipe(given, id); };
    };
    // Leaving first means the save is already pending when undo() is called. In the other order
    // undo() starts with the photo open and no save pending, and finds both changed when its
    // posted steps run.
    if (leavesFirst) leave();
    std::optional<UndoOutcome> u;
    runner->undo(*out.record, &editor, [&](UndoOutcome o) { u = std::move(o); });
    if (!leavesFirst) leave();
    ASSERT_TRUE(loop.until([&] { return u.has_value(); }));
    EXPECT_EQ(u->note, "Undid Match Look");
    EXPECT_EQ(u->restored, 2);
    EXPECT_EQ(c.store->recipe(ids[0]), live);
    // Nothing but whenWritesAnswered empties `saving` here, so an empty one shows that the undo
    // waited.
    EXPECT_FALSE(editor.saving);
  }
}

// The editor leaves the open photo while the batch runs, saving the recipe
// it showed, and that save is answered only after the batch has ended. The
// batch stores the photo once the save is answered, so the photo keeps the
// batch's result, and the undo restores it rather than count it as edited.
TEST_F(Batches, TheMovedOnPhotoIsStoredAfterTheEditorsSaveOfIt) {
  const std::vector<ImageID> ids = c.add(3);
  const EditRecipe live = withContrast(5);
  c.store->saveRecipe(live, ids[0]);
  editor.loop = &loop;
  editor.open = OpenPhoto{ids[0], std::nullopt, live};
  // Both transforms are held, so the editor leaves before the batch can have any result.
  startHeld("Match Look", {ids[0], ids[1]});
  editor.open = OpenPhoto{ids[2], std::nullopt, EditRecipe::defaultRecipe()};
  editor.saving = [this, live, id = ids[0]] { c.store->saveRecipe(live, id); };
  ASSERT_TRUE(release());
  // If the runner never waited, the save is still pending here; running it puts `live` over the
  // batch's result and the check below fails.
  if (editor.saving) std::exchange(editor.saving, {})();  // answered late, after the batch's store
  ASSERT_TRUE(outcome->record);
  EXPECT_EQ(c.store->recipe(ids[0]), outcome->record->after.at(ids[0]));

  editor.open.reset();
  const UndoOutcome u = undo(*outcome->record);
  EXPECT_EQ(u.note, "Undid Match Look");
  EXPECT_EQ(u.restored, 2);
  EXPECT_EQ(c.store->recipe(ids[0]), live);
}

TEST_F(Batches, UndoLeavesPhotosEditedSinceAlone) {
  const std::vector<ImageID> ids = c.add(10);
  const BatchOutcome out = run("Magic Edit", ids, plusOneStop());
  ASSERT_TRUE(out.record);
  // This recipe has contrast 40 and the default exposure, unlike the exposure raised by one that
  // the batch wrote, so the undo must count the photo as edited.
  c.store->saveRecipe(withContrast(40), ids[3]);  // edited in the editor after the batch
  const UndoOutcome u = undo(*out.record);
  EXPECT_EQ(u.restored, 9);
  EXPECT_EQ(u.editedSince, 1);
  EXPECT_EQ(u.note, "Undid Magic Edit (1 edited since, left alone)");
  // The record is used up even though one photo was left alone; it comes back only after a
  // failure.
  EXPECT_FALSE(u.keep);
  EXPECT_EQ(c.store->recipe(ids[3])->tone.contrast, 40);
  EXPECT_EQ(c.store->recipe(ids[0]).value_or(EditRecipe::defaultRecipe()).exposure, EditRecipe::defaultRecipe().exposure);
}

TEST_F(Batches, AFailedUndoReadOrWriteChangesNothingAndKeepsTheRecord) {
  const std::vector<ImageID> ids = c.add(2);
  const BatchOutcome out = run("Magic Edit", ids, plusOneStop());
  ASSERT_TRUE(out.record);
  const auto rows = c.sqlite("SELECT recipeJSON FROM version ORDER BY imageID");

  // Without its table the catalog read fails. The table is renamed back before the checks, as the
  // rest of the test needs it.
  sqlWrite("ALTER TABLE version RENAME TO version_away;");
  UndoOutcome u = undo(*out.record);
  sqlWrite("ALTER TABLE version_away RENAME TO version;");
  EXPECT_EQ(u.restored, 0) << u.editedSince;
  ASSERT_TRUE(u.error);
  EXPECT_EQ(u.error->rfind("Could not undo Magic Edit: ", 0), 0u) << *u.error;
  EXPECT_FALSE(u.note);
  ASSERT_TRUE(u.keep);
  EXPECT_EQ(u.keep->after, out.record->after);

  // These photos had no version row before the batch, so undoing it is expected to delete rows.
  // Refusing the delete makes the write fail after a read that succeeded.
  sqlWrite("CREATE TRIGGER refuse BEFORE DELETE ON version BEGIN SELECT RAISE(ABORT, 'disk says no'); END;");
  u = undo(*u.keep);
  EXPECT_TRUE(u.error);
  ASSERT_TRUE(u.keep);
  EXPECT_EQ(c.sqlite("SELECT recipeJSON FROM version ORDER BY imageID"), rows);

  sqlWrite("DROP TRIGGER refuse;");
  EXPECT_EQ(undo(*u.keep).restored, 2) << "the kept record can be undone later";
}

// A runner goes with its model (a catalog switch, the program's end) while
// its work may still wait for a worker: that work keeps it, runs to its
// write and posts its outcome, which the model's gate then drops.
TEST_F(Batches, WorkStillQueuedWhenItsRunnerGoesRunsToItsWrite) {
  const std::vector<ImageID> ids = c.add(2);
  const BatchOutcome first = run("Magic Edit", {ids[0]}, plusOneStop());
  ASSERT_TRUE(first.record);
  // A pool of one worker, which the hold occupies, so what the runner queues cannot start. It is
  // declared before the runner, which keeps a reference to it.
  WorkerPool pool(1);
  auto hold = std::make_unique<PoolHold>(pool);
  // Until the hold really has the worker, a queued job could slip in and finish early.
  ASSERT_TRUE(testing_support::pollUntil([&] { return hold->holdsEveryWorker(); }));
  std::optional<BatchOutcome> ran;
  std::optional<UndoOutcome> undone;
  auto gone = std::make_shared<BatchRunner>(c.store, loop.post(), &pool);
  // The undo and the batch touch different photos, so the result does not depend on which runs
  // first.
  gone->undo(*first.record, &editor, [&](UndoOutcome o) { undone = std::move(o); });
  gone->run({"Sync Settings", {ids[1]}, 2, plusOneStop()}, &editor, nullptr,
            [&](BatchOutcome o) { ran = std::move(o); });
  const std::weak_ptr<BatchRunner> watched = gone;
  // Drops the test's last reference; from here just the queued steps own the runner.
  gone.reset();
  EXPECT_FALSE(watched.expired()) << "the work still queued keeps its runner";
  hold.reset();
  ASSERT_TRUE(loop.until([&] { return ran && undone; }));
  EXPECT_EQ(undone->restored, 1);
  EXPECT_EQ(ran->report.changed, 1);
  EXPECT_EQ(c.store->recipe(ids[0]).value_or(EditRecipe::defaultRecipe()), EditRecipe::defaultRecipe());
  EXPECT_EQ(c.store->recipe(ids[1]).value_or(EditRecipe::defaultRecipe()).exposure,
            EditRecipe::defaultRecipe().exposure + 1);
}

TEST_F(Batches, MagicEditAndMatchLookDecodeRealFilesAndSkipMissingOnes) {
  // The test needs this sample raw file to be installed on the machine.
  const std::filesystem::path cr2 = "/usr/share/doc/rawtran/IMG_5952.CR2";
  DngOptions o;
  o.width = 96;
  o.height = 64;
  writeTestFile(c.dir.path() / "small.dng", makeDng(o));
  writeTestFile(c.dir.path() / "broken.CR2", "not a raw file");
  std::vector<ImageID> ids = {c.addFile(cr2)};
  // Two kinds of photo must be skipped: four whose file does not exist and one whose file cannot
  // be decoded. That gives the 5 left as they were.
  for (int k = 0; k < 4; ++k) ids.push_back(c.addFile(c.dir.path() / ("gone" + std::to_string(k) + ".CR2")));
  ids.push_back(c.addFile(c.dir.path() / "broken.CR2"));
  FileURLs urls;
  for (const ImageSummary& s : c.store->summaries(ids)) urls.emplace(s.id, s.absolutePath);

  const BatchOutcome magic = run("Magic Edit", ids, magicEditTransform(urls));
  EXPECT_EQ(magic.note, "Magic Edit: 1 photo changed, 5 left as they were");
  const EditRecipe edited = *c.store->recipe(ids[0]);
  const std::optional<LookStats> measured = measurePhoto(cr2);
  ASSERT_TRUE(measured);
  // The expected recipe is built here from the measuring and suggesting functions, so the check
  // also covers how the transform joins them.
  EXPECT_EQ(edited, applySuggestion(EditRecipe::defaultRecipe(), magicBaselineSuggestion(*measured)));

  // Match Look of the DNG toward the CR2's look: the DNG changes, the missing file is skipped.
  const ImageID dng = c.addFile(c.dir.path() / "small.dng");
  // The earlier transform took its own copy of the map, so the DNG's path is added now for the
  // second one.
  urls.emplace(dng, c.dir.path() / "small.dng");
  const BatchOutcome match = run("Match Look", {dng, ids[1]}, matchLookTransform(urls, *measured, {}, 1.0));
  EXPECT_EQ(match.report, (BatchReport{1, 1, 0}));
  EXPECT_NE(c.store->recipe(dng), std::nullopt);
}

}  // namespace
}  // namespace zelto
