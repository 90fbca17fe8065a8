/*
 * Runs the batch model over a library of six photos and checks its notes, copies, undo, exports
 * and use counters. Batches end asynchronously, so a test starts one, waits with waitUntil for a
 * report, a count or the busy flag, and only then reads the store or the note. Note timing goes
 * through hand-moved timers instead, so those nine seconds pass at once. The performance counters
 * belong to a shared recorder and are compared before and after a command.
 */
#include "app/presets/batch_edit_model.h"

#include <gtest/gtest.h>

#include <future>

#include "app/library/library_model_test_support.h"
#include "catalog/catalog_store.h"
#include "export/gpu_export_renderer.h"
#include "perf/perf_recorder.h"
#include "raw/libraw_decoder.h"
#include "raw/testing/edge_frame.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

using testing_support::LibraryFixture;
using testing_support::waitUntil;

// Members are built in this order and destroyed in reverse, so the library model and the timers
// that batch points to exist before it and outlive it.
struct BatchModel : ::testing::Test {
  LibraryFixture f{6};
  ManualTimers timers;
  BatchEditModel batch{*f.model, nullptr, nullptr, {&timers, nullptr}};
  // Holds one entry per noteChanged signal, so a test can count notifications as well as check
  // texts.
  std::vector<std::string> notes;

  BatchModel() {
    QObject::connect(&batch, &BatchEditModel::noteChanged, [this] { notes.push_back(batch.noteText().toStdString()); });
  }
  std::vector<ImageID> ids() const { return f.model->ids(); }
};

// The first post would end at 9 s, but the second, at 5 s, moves the end to 14 s: the note still
// stands at 10 s and is gone at 14 s.
TEST_F(BatchModel, TheNoteStaysNineSecondsAfterItsLastPost) {
  batch.postNote("Magic Edit: 2 photos changed");
  timers.advance(std::chrono::seconds(5));
  batch.postNote("Magic Edit: 2 photos changed");  // the same text restarts the time
  timers.advance(std::chrono::seconds(5));
  EXPECT_EQ(batch.noteText(), "Magic Edit: 2 photos changed");
  timers.advance(std::chrono::seconds(4));
  EXPECT_EQ(batch.noteText(), "");
  // The two entries are the first post and the clearing at 14 s.
  EXPECT_EQ(notes.size(), 2u) << "posting an equal text notifies nobody";

  batch.postNote("a");
  // The timer of "a" clears whatever text stands when it fires, even one it did not post.
  batch.setNoteText("typed over");  // a direct assignment leaves the timer running
  timers.advance(std::chrono::seconds(9));
  EXPECT_EQ(batch.noteText(), "");
  batch.postNote("b");
  // Posting no text must also drop the timer of "b", or it would fire later into someone else's
  // note.
  batch.postNote(std::nullopt);
  EXPECT_EQ(timers.pendingCount(), 0u);
}

TEST_F(BatchModel, SyncSettingsRunsOneBatchAndItsUndoRestores) {
  const std::vector<ImageID> all = ids();
  EditRecipe source = EditRecipe::defaultRecipe();
  source.tone.contrast = 25;
  f.model->store()->saveRecipe(source, all[0]);
  // all[0] is the source and no target of its own, so three selected photos give two targets, and
  // six in view give five.
  f.model->selectPhotos({all[0], all[2], all[3]});
  batch.openSyncSettings();
  ASSERT_EQ(batch.sheetKind(), "sync");
  EXPECT_EQ(batch.syncSelectedCount(), 2);
  EXPECT_EQ(batch.syncAllCount(), 5);
  // Sixteen set bits without 1 and 4096: 0xFFFF - 0x1 - 0x1000 = 0xEFFE.
  EXPECT_EQ(batch.syncInitialScope(), 0xEFFE);

  // False keeps the copy to the selected targets; all[1], in view but not selected, must stay
  // without a recipe.
  batch.confirmSync(PresetScope::tone.rawValue, false);
  EXPECT_EQ(batch.sheetKind(), "") << "the sheet closes before the copy";
  ASSERT_TRUE(waitUntil([&] { return !batch.isBusy() && !batch.noteText().isEmpty(); }));
  EXPECT_EQ(batch.noteText(), "Sync Settings: 2 photos changed");
  EXPECT_EQ(f.model->store()->recipe(all[2])->tone.contrast, 25);
  EXPECT_FALSE(f.model->store()->recipe(all[1])) << "not a target";
  ASSERT_TRUE(batch.canUndo());
  EXPECT_EQ(batch.undoTitle(), "Sync Settings");

  // -1 is no possible count, so the wait below ends as soon as the callback has run, even if it
  // reported 0.
  int restored = -1;
  batch.undoLastBatch([&](int n) { restored = n; });
  ASSERT_TRUE(waitUntil([&] { return restored >= 0; }));
  EXPECT_EQ(restored, 2);
  EXPECT_EQ(batch.noteText(), "Undid Sync Settings");
  EXPECT_FALSE(batch.canUndo());
  // After the undo the photo may have no stored recipe or a default one; value_or lets both pass
  // as contrast 0.
  EXPECT_EQ(f.model->store()->recipe(all[2]).value_or(EditRecipe::defaultRecipe()).tone.contrast, 0);
}

// The same copy again changes nothing: its note offers no Undo, while the
// first copy's record stays for the Edit menu's Undo.
TEST_F(BatchModel, ANoteOffersUndoOnlyForTheBatchItTellsOf) {
  const std::vector<ImageID> all = ids();
  EditRecipe source = EditRecipe::defaultRecipe();
  source.tone.contrast = 25;
  f.model->store()->saveRecipe(source, all[0]);
  // A failed ASSERT in here leaves only the lambda, and the test goes on with its next check.
  const auto sync = [&] {
    bool done = false;
    batch.syncSettings(all[0], PresetScope::tone, {all[1]}, [&](BatchReport) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done && !batch.isBusy(); }));
  };
  sync();
  EXPECT_EQ(batch.noteText(), "Sync Settings: 1 photo changed");
  EXPECT_TRUE(batch.noteOffersUndo());
  // all[1] already has contrast 25, so no photo changes and the first copy's undo record must not
  // be replaced.
  sync();
  EXPECT_EQ(batch.noteText(), "Sync Settings: nothing to change");
  EXPECT_FALSE(batch.noteOffersUndo()) << "the Undo would take back the batch before";
  EXPECT_TRUE(batch.canUndo());
  EXPECT_EQ(batch.undoTitle(), "Sync Settings");
  batch.postNote("Rules applied to 2 new photos");
  EXPECT_FALSE(batch.noteOffersUndo()) << "a note of no batch";

  int restored = -1;
  batch.undoLastBatch([&](int n) { restored = n; });
  ASSERT_TRUE(waitUntil([&] { return restored >= 0; }));
  EXPECT_EQ(restored, 1) << "the menu's Undo still takes back the copy that changed";
  EXPECT_FALSE(batch.noteOffersUndo());
}

TEST_F(BatchModel, PastedOrSyncedUprightExportsOnlyThePhotoAndKeepsTheCopiedRecipe) {
  // Copied from a photo whose crop the correction left at the full frame
  // (an older catalog, a sidecar, Clear Crop): each target gets the sections
  // as copied, and its export still shows nothing from outside the photo.
  EditRecipe upright = EditRecipe::defaultRecipe();
  upright.geometry.perspective = {5, 25};
  upright.exposure = 0.5f;
  f.model->store()->saveRecipe(upright, f.id(0));
  TempDir scratch;
  // The renderer has to be given a cache and a denoiser, but the request below turns denoising
  // off, so paths without a model are enough.
  DenoiseCache cache{DenoiseCache::Options{std::nullopt, scratch.path() / "denoise", {"", "/nonexistent", std::chrono::seconds(1), std::nullopt}}};
  RawDenoiser denoiser{{scratch.path() / "none.onnx"}};
  GpuExportRenderer renderer(std::make_shared<LibRawDecoder>(), 1, cache, denoiser);

  using Done = BatchEditModel::Done;
  // Each road writes to a photo of its own, so the result of one cannot pass for that of the
  // other.
  struct Road { const char* name; int photo; std::function<void(ImageID, Done)> run; };
  const Road roads[] = {
      {"paste", 1, [&](ImageID id, Done done) { batch.pasteSettings(upright, PresetScope::all, {id}, done); }},
      {"sync geometry", 2,
       [&](ImageID id, Done done) { batch.syncSettings(f.id(0), PresetScope::geometry, {id}, done); }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    const ImageID target = f.id(road.photo);
    // Replaces the fixture's file, so the export below renders this 240 by 160 frame with its
    // marked edge.
    writeTestFile(f.photoPath(road.photo), edgeFramedDng(240, 160));
    std::optional<BatchReport> report;
    road.run(target, [&](BatchReport r) { report = r; });
    ASSERT_TRUE(waitUntil([&] { return report.has_value(); }));
    const std::optional<EditRecipe> stored = f.model->store()->recipe(target);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->geometry, upright.geometry) << "the sections are copied as they are";
    const ExportBitmap b =
        renderer.render({target, f.photoPath(road.photo), {}}, *stored, GpuExportRenderer::Request{.denoise = false});
    EXPECT_EQ(brightShare(b.data(), b.width(), b.height()), 0) << "the photo's edge was stretched into the export";
  }
}

TEST_F(BatchModel, ASecondBatchOrAnUndoWhileOneRunsDoesNothing) {
  const std::vector<ImageID> all = ids();
  std::promise<void> latch;
  // Shared, because the edit function is copied and runs once per photo, and each run has to wait
  // for the same release.
  std::shared_future<void> released = latch.get_future().share();
  std::optional<BatchReport> first, second, empty;
  batch.runBatch(
      "Magic Edit", {all[0], all[1], all[0]}, 2,
      [released](ImageID, const EditRecipe& r) -> std::optional<EditRecipe> {
        released.wait();
        EditRecipe next = r;
        next.exposure = 1;
        return next;
      },
      [&](BatchReport r) { first = r; });
  EXPECT_EQ(batch.progressTotal(), 2) << "repeats are counted once";
  batch.runBatch("Apply Rules", all, 2, [](ImageID, const EditRecipe& r) { return std::optional(r); },
                 [&](BatchReport r) { second = r; });
  // A refused batch reports before runBatch returns, so an empty report can be checked here
  // without waiting.
  EXPECT_EQ(second, BatchReport{});
  int undone = -1;
  batch.undoLastBatch([&](int n) { undone = n; });
  EXPECT_EQ(undone, 0);
  batch.syncSettings(all[0], PresetScope{0}, {all[1]}, [&](BatchReport r) { empty = r; });
  EXPECT_EQ(empty, BatchReport{}) << "an empty scope does nothing";
  // The first batch cannot end before this line, which makes sure that the refusals above met a
  // running batch.
  latch.set_value();
  ASSERT_TRUE(waitUntil([&] { return first.has_value(); }));
  EXPECT_EQ(*first, (BatchReport{2, 0, 0}));
  EXPECT_FALSE(batch.isBusy());
  EXPECT_EQ(batch.noteText(), "Magic Edit: 2 photos changed");
}

// A counter that was never raised has no entry and reads as 0, so a first use also shows as a step
// of one.
std::int64_t counter(const std::string& name) {
  const auto counters = PerfRecorder::shared().snapshot(false).counters;
  const auto it = counters.find(name);
  return it == counters.end() ? 0 : it->second;
}

TEST_F(BatchModel, TheMenuCommandsCountTheirUse) {
  f.model->selectPhotos({ids()[1], ids()[2]});
  for (const auto& [name, command] :
       std::vector<std::pair<std::string, std::function<void()>>>{
           {"feature.magic-edit", [&] { batch.magicEditSelection(); }},
           {"feature.apply-rules", [&] { batch.applyRulesSelection(); }}}) {
    // Other tests in the same process may have raised the counter, so only the difference counts.
    const std::int64_t before = counter(name);
    command();
    EXPECT_EQ(counter(name), before + 1) << name;
    // The next command must not start while this batch runs, since a second batch would be
    // refused.
    ASSERT_TRUE(waitUntil([&] { return !batch.isBusy(); })) << name;
  }
}

}  // namespace
}  // namespace zelto
