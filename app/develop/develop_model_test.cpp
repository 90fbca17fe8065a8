// The develop model over a real catalog, the real engine on llvmpipe and manual timers.
#include <QCoreApplication>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/develop/develop_test_support.h"
#include "app/develop/develop_gpu.h"
#include "app/develop/logic/develop_rules.h"
#include "app/develop/recipe_store.h"
#include "platform/vision/horizon_detector.h"
#include "raw/raw_file_opener.h"
#include "raw/libraw_decoder.h"
#include "tests/support/onnx_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_mount.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

using namespace develop_test;
using namespace std::chrono_literals;

EditRecipe withExposure(float ev) {
  EditRecipe r = EditRecipe::defaultRecipe();
  r.exposure = ev;
  return r;
}

// A store whose every write fails, as a full or read-only disk does.
struct RefusingStore final : RecipeStore {
  std::optional<EditRecipe> load(ImageID) override { return std::nullopt; }
  void save(const EditRecipe&, ImageID) override { throw std::runtime_error("No space left on device"); }
};

// Runs `statement` on the test's catalog file through a connection of its own.
void onCatalogFile(const DevelopFixture& f, const char* statement) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((f.home.path() / "catalog.sqlite").c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  EXPECT_EQ(sqlite3_exec(db, statement, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// The catalog refuses every write of a recipe with `reason`, as a full disk
// does, until `allowRecipeWrites`.
void refuseRecipeWrites(const DevelopFixture& f, const std::string& reason) {
  const std::string raise = " BEGIN SELECT RAISE(ABORT, '" + reason + "'); END;";
  onCatalogFile(f, ("CREATE TRIGGER refuse_insert BEFORE INSERT ON version" + raise +
                    "CREATE TRIGGER refuse_update BEFORE UPDATE ON version" + raise).c_str());
}
void allowRecipeWrites(const DevelopFixture& f) {
  onCatalogFile(f, "DROP TRIGGER refuse_insert; DROP TRIGGER refuse_update;");
}

TEST(DevelopModelLoad, OpensAPhotoWithItsSummaryAndTimeline) {
  DevelopFixture f;
  const ImageSummary s = f.addPhoto(64, 48);
  int activity = 0;
  f.model->onUserActivity = [&] { ++activity; };
  ASSERT_TRUE(f.open(s));
  ASSERT_TRUE(f.model->hasPhoto());
  EXPECT_EQ(f.model->texture().texture->width(), 64);
  const std::string prefix = s.fileName + " \u2014 64\u00d748, GPU demosaic ";
  EXPECT_EQ(f.model->status().rfind(prefix, 0), 0u) << f.model->status();
  EXPECT_TRUE(f.model->loadTimeline().decodedMs);
  EXPECT_EQ(f.model->recipe(), EditRecipe::defaultRecipe());
  EXPECT_TRUE(f.model->undoStack().empty());
  EXPECT_FALSE(f.model->proxy()) << "a small photo gets no proxy";
  EXPECT_TRUE(f.model->histogram()) << "the load schedules a histogram";
  EXPECT_GE(activity, 1);

  // Frames: the first one after the source sets the first-frame time once.
  f.advance(5ms);
  f.model->recordFrame(0.001);
  const auto first = f.model->loadTimeline().firstFrameMs;
  ASSERT_TRUE(first);
  f.advance(5ms);
  f.model->recordFrame(0.001);
  EXPECT_EQ(f.model->loadTimeline().firstFrameMs, first);

  // Loading the photo already open changes nothing.
  const std::string status = f.model->status();
  f.model->load(s);
  EXPECT_FALSE(f.model->isLoading());
  EXPECT_EQ(f.model->status(), status);
}

TEST(DevelopModelLoad, FailuresLeaveTheModelUsable) {
  DevelopFixture f;
  const ImageSummary good = f.addPhoto(32, 32);
  const ImageSummary broken = f.addPhoto(32, 32, "broken");
  ASSERT_TRUE(f.open(good));
  f.model->setRecipe(withExposure(1));
  ASSERT_TRUE(f.open(broken));
  EXPECT_FALSE(f.model->hasPhoto());
  EXPECT_EQ(f.model->status(), "Failed to decode " + broken.fileName + ": not a RAW file");
  EXPECT_TRUE(f.model->undoStack().empty());
  ASSERT_TRUE(f.waitForSaves(1));
  EXPECT_EQ(f.catalog->recipe(good.id), withExposure(1)) << "the first photo's edit was flushed";
  EXPECT_EQ(f.catalog->recipe(broken.id), std::nullopt) << "nothing can be saved without a texture";
  ASSERT_TRUE(f.open(good)) << "the model opens the next photo";
  EXPECT_EQ(f.model->recipe(), withExposure(1));
}

// Photos on a share whose server stopped (bindfs stopped with SIGSTOP) are
// said not to open in the words the library uses for such a share, the
// second without waiting on it again; once it answers, they open.
TEST(DevelopModelLoad, APhotoOnAShareThatDoesNotAnswerSaysSoUntilItAnswers) {
  DevelopFixture f;
  const std::filesystem::path share = f.home.path() / "photos";
  std::filesystem::create_directories(f.home.path() / "photos-real");
  auto volume = FuseMount::bindfs(f.home.path() / "photos-real", share, "entry_timeout=0,attr_timeout=0");
  if (!volume) GTEST_SKIP() << "bindfs or /dev/fuse is not usable here";
  const ImageSummary first = f.addPhoto(32, 32), second = f.addPhoto(32, 32);
  volume->stopServer();
  for (const ImageSummary& s : {first, second}) {
    SCOPED_TRACE(s.fileName);
    ASSERT_TRUE(f.open(s));
    EXPECT_FALSE(f.model->hasPhoto());
    EXPECT_EQ(f.model->status(), "Failed to decode " + s.fileName + ": the share at " + share.string() +
                                     " does not answer");
  }
  volume->continueServer();
  EXPECT_TRUE(waitUntil([&] { return f.open(second) && f.model->hasPhoto(); })) << f.model->status();
}

// A photo whose file never answers on a share whose other files answer (a
// damaged sector, a file locked on the server) is said not to open because
// of that file, not of the share; the photo beside it opens.
TEST(DevelopModelLoad, APhotoWhoseFileNeverAnswersSaysSoOfTheFileAlone) {
  DevelopFixture f;
  const std::filesystem::path share = f.home.path() / "photos";
  std::filesystem::create_directories(f.home.path() / "photos-real");
  const auto volume = FuseMount::slow(f.home.path() / "photos-real", share, std::chrono::milliseconds(0),
                                      std::chrono::milliseconds(0), "IMG_0001_32x32.raw");
  if (!volume) GTEST_SKIP() << "/dev/fuse is not usable here";
  const ImageSummary dead = f.addPhoto(32, 32), other = f.addPhoto(32, 32);
  std::atomic<bool> loading{true};
  std::thread neighbour([&] {  // the grid reading the photo beside it meanwhile, a look each 10 ms
    while (loading) {
      (void)RawFileOpener::shared().status(other.absolutePath, RawFileOpener::Clock::now() + testing_support::kWaitLimit);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const bool opened = f.open(dead);
  loading = false;
  neighbour.join();
  ASSERT_TRUE(opened);
  EXPECT_FALSE(f.model->hasPhoto());
  EXPECT_EQ(f.model->status(), "Failed to decode " + dead.fileName + ": the file does not answer");
  ASSERT_TRUE(f.open(other));
  EXPECT_TRUE(f.model->hasPhoto()) << f.model->status();
}

// From the start of a load until the photo's saved recipe is read, the
// recipe is none of the photo left: a change is refused in words and a
// paste waits, then lands on the photo's own recipe with its undo step.
TEST(DevelopModelLoad, ChangesBeforeThePhotosRecipeIsReadWaitOrAreRefused) {
  DevelopFixture f;
  const ImageSummary first = f.addPhoto(32, 32);
  const ImageSummary next = f.addPhoto(32, 32, "held");
  EditRecipe stored = withExposure(-1);
  stored.tone.contrast = 20;
  f.catalog->saveRecipes({{next.id, stored}});
  ASSERT_TRUE(f.open(first));
  f.model->setRecipe(withExposure(4.63f));
  f.model->copySettings(PresetScope::all);
  holdDecodes = true;
  f.model->load(next);
  EXPECT_FALSE(f.model->recipeKnown());
  EXPECT_FALSE(f.model->canEdit());
  EXPECT_EQ(f.model->recipe(), EditRecipe::defaultRecipe()) << "no value of the photo left";
  f.model->setRecipe(withExposure(2));
  EXPECT_EQ(f.model->recipe(), EditRecipe::defaultRecipe());
  EXPECT_TRUE(f.model->statusIsError());
  EXPECT_NE(f.model->status().find("still being read"), std::string::npos) << f.model->status();
  bool pasted = false;
  f.model->pasteToPhotos({next.id}, [&] { pasted = true; });
  EXPECT_FALSE(pasted) << "the paste waits for the recipe";
  ASSERT_TRUE(waitUntil([&] { return f.model->recipeKnown(); }));
  EXPECT_TRUE(f.model->isLoading()) << "the recipe is in well before the decode";
  EXPECT_TRUE(f.model->canEdit());
  EXPECT_EQ(f.model->recipe(), withExposure(4.63f));
  ASSERT_EQ(f.model->undoStack().size(), 1u);
  EXPECT_EQ(f.model->undoStack().back(), stored) << "pasted onto the photo's own recipe";
  holdDecodes = false;
  ASSERT_TRUE(waitUntil([&] { return !f.model->isLoading(); }));
  EXPECT_TRUE(pasted);
  EXPECT_EQ(f.model->recipe(), withExposure(4.63f)) << "the load installs nothing over it";
  f.advance(400ms);
  ASSERT_TRUE(waitUntil([&] { return f.catalog->recipe(next.id) == withExposure(4.63f); }));
}

// While the photo decodes, its recipe is in: a drag and a paste land on it,
// are saved, and are still there once it shows.
TEST(DevelopModelLoad, EditsWhileThePhotoDecodesLandAndAreSaved) {
  DevelopFixture f;
  const ImageSummary first = f.addPhoto(32, 32);
  const ImageSummary next = f.addPhoto(32, 32, "held");
  f.catalog->saveRecipes({{next.id, withExposure(-1)}});
  ASSERT_TRUE(f.open(first));
  f.model->setRecipe(withExposure(4.63f));
  f.model->copySettings(PresetScope::all);
  holdDecodes = true;
  f.model->load(next);
  ASSERT_TRUE(waitUntil([&] { return f.model->recipeKnown(); }));
  ASSERT_TRUE(f.model->isLoading());
  EXPECT_EQ(f.model->recipe(), withExposure(-1));
  f.model->beginContinuousEdit();
  for (int c = 5; c <= 25; c += 10) {
    EditRecipe r = f.model->recipe();
    r.tone.contrast = float(c);
    f.model->setRecipe(r);
  }
  f.model->endContinuousEdit();
  EditRecipe dragged = withExposure(-1);
  dragged.tone.contrast = 25;
  EXPECT_EQ(f.model->recipe(), dragged);
  ASSERT_TRUE(waitUntil([&] { return f.catalog->recipe(next.id) == dragged; })) << "saved while it decodes";
  f.model->pasteSettings();
  EXPECT_EQ(f.model->recipe(), withExposure(4.63f));
  holdDecodes = false;
  ASSERT_TRUE(waitUntil([&] { return !f.model->isLoading(); }));
  ASSERT_TRUE(f.model->hasPhoto());
  EXPECT_EQ(f.model->recipe(), withExposure(4.63f));
  EXPECT_EQ(f.model->undoStack().size(), 2u);
  f.advance(400ms);
  ASSERT_TRUE(waitUntil([&] { return f.catalog->recipe(next.id) == withExposure(4.63f); }));
}

TEST(DevelopModelLoad, UnreadableStoredRecipesAreProtectedAndNeverWritten) {
  struct Case {
    const char* name;
    std::string json;
    std::string statusEnd;
  };
  const Case cases[] = {
      {"newer", R"({"schemaVersion":2,"exposure":1})", ": saved edits are from a newer version of Zelto; changes will not be saved"},
      {"damaged", R"({"schemaVersion":1,"exposure":"x"})", "); changes will not be saved"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DevelopFixture f;
    const ImageSummary s = f.addPhoto(32, 32);
    f.catalog->saveStoredRecipe(StoredRecipe{c.json, 7, false}, s.id);
    ASSERT_TRUE(f.open(s));
    EXPECT_TRUE(f.model->editsProtected());
    EXPECT_EQ(f.model->recipe(), EditRecipe::defaultRecipe());
    const std::string& st = f.model->status();
    ASSERT_GE(st.size(), c.statusEnd.size());
    EXPECT_EQ(st.substr(st.size() - c.statusEnd.size()), c.statusEnd) << st;
    EXPECT_EQ(std::string(c.name) == "newer", st.find("newer version") != std::string::npos);
    EXPECT_TRUE(f.model->statusIsError());
    const std::string said = st;
    f.model->setRecipe(withExposure(2));
    EXPECT_EQ(f.model->status(), said) << "still said after an edit, which is not kept";
    f.advance(1s);
    f.model->flushSave();
    f.model->unload();
    settle(50);
    EXPECT_EQ(f.model->savesCompleted(), 0);
    EXPECT_EQ(f.catalog->storedRecipeJSON(s.id), c.json);
  }
}

TEST(DevelopModelEditing, UndoKeepsTheNewest200AndANewEditClearsRedo) {
  DevelopFixture f(false);
  for (int i = 1; i <= 201; ++i) f.model->editRecipe([&](EditRecipe& r) { r.exposure = i * 0.01f; });
  ASSERT_EQ(f.model->undoStack().size(), 200u);
  EXPECT_EQ(f.model->undoStack().front(), withExposure(0.01f)) << "the very first recipe is gone";
  f.model->editRecipe([](EditRecipe&) {});
  EXPECT_EQ(f.model->undoStack().size(), 200u) << "an edit that changes nothing makes no step";
  f.model->undo();
  EXPECT_EQ(f.model->recipe(), withExposure(2.00f));
  EXPECT_EQ(f.model->redoStack().size(), 1u);
  f.model->redo();
  EXPECT_EQ(f.model->recipe(), withExposure(2.01f));
  f.model->undo();
  f.model->editRecipe([](EditRecipe& r) { r.tone.contrast = 5; });
  EXPECT_TRUE(f.model->redoStack().empty());
}

TEST(DevelopModelEditing, ADragIsOneUndoStep) {
  DevelopFixture f(false);
  const EditRecipe before = f.model->recipe();
  f.model->beginContinuousEdit();
  for (int i = 1; i <= 100; ++i) {
    f.model->setRecipe(withExposure(i * 0.01f));
    if (i == 50) f.model->beginContinuousEdit();  // a second begin keeps the first baseline
  }
  f.model->endContinuousEdit();
  ASSERT_EQ(f.model->undoStack().size(), 1u);
  EXPECT_EQ(f.model->undoStack().back(), before);
  f.model->beginContinuousEdit();
  f.model->setRecipe(withExposure(3));
  f.model->setRecipe(withExposure(1));
  f.model->endContinuousEdit();
  EXPECT_EQ(f.model->undoStack().size(), 1u) << "a drag that ends where it began makes none";
}

TEST(DevelopModelSaving, TenChangesMakeOneSaveOfTheLastRecipe) {
  DevelopFixture f;
  const ImageSummary s = f.addPhoto(32, 32);
  ASSERT_TRUE(f.open(s));
  for (int i = 1; i <= 10; ++i) {
    f.model->setRecipe(withExposure(i * 0.1f));
    f.advance(100ms);
  }
  settle(30);
  EXPECT_EQ(f.model->savesCompleted(), 0);
  f.advance(300ms);
  ASSERT_TRUE(f.waitForSaves(1));
  settle(30);
  EXPECT_EQ(f.model->savesCompleted(), 1);
  EXPECT_EQ(f.catalog->recipe(s.id), withExposure(1.0f));

  // Undo schedules a save of the restored recipe.
  f.model->pushUndo(f.model->recipe());
  f.model->setRecipe(withExposure(2));
  f.model->undo();
  f.advance(400ms);
  ASSERT_TRUE(f.waitForSaves(2));
  EXPECT_EQ(f.catalog->recipe(s.id), withExposure(1.0f));
}

// The end of a drag writes at once: a crash right after it loses nothing.
TEST(DevelopModelSaving, TheEndOfADragSavesAtOnce) {
  DevelopFixture f;
  const ImageSummary s = f.addPhoto(32, 32);
  ASSERT_TRUE(f.open(s));
  f.model->beginContinuousEdit();
  for (int i = 1; i <= 5; ++i) {
    f.model->setRecipe(withExposure(i * 0.2f));
    f.advance(100ms);
  }
  settle(30);
  EXPECT_EQ(f.model->savesCompleted(), 0) << "the drag itself is debounced";
  f.model->endContinuousEdit();
  ASSERT_TRUE(f.waitForSaves(1)) << "saved without waiting for the timer";
  EXPECT_EQ(f.catalog->recipe(s.id), withExposure(1.0f));
  f.advance(1s);
  settle(30);
  EXPECT_EQ(f.model->savesCompleted(), 1) << "and only once";
}

// The editor moves on while the photo it leaves has a save waiting to be
// gathered: that save goes to the photo left, also while the next photo's
// record is still being read, and is among the writes `whenWritesAnswered`
// waits for, whether asked before the next photo loads or after.
TEST(DevelopModelSaving, ThePhotoLeftWhileTheNextIsAwaitedKeepsItsEdit) {
  for (const bool loaded : {false, true}) {
    SCOPED_TRACE(loaded ? "asked once the next photo loads" : "asked while it is awaited");
    DevelopFixture f;
    const ImageSummary a = f.addPhoto(32, 32), b = f.addPhoto(32, 32);
    ASSERT_TRUE(f.open(a));
    f.model->setRecipe(withExposure(1));
    f.model->awaitPhoto();
    if (loaded) f.model->load(b);
    bool answered = false;
    f.model->whenWritesAnswered([&] {
      answered = true;
      EXPECT_EQ(f.catalog->recipe(a.id), withExposure(1));
    });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    if (!loaded) f.model->load(b);
    ASSERT_TRUE(waitUntil([&] { return !f.model->isLoading(); }));
    f.advance(1s);
    settle(30);
    EXPECT_EQ(f.model->savesCompleted(), 1) << "written once";
    EXPECT_EQ(f.catalog->recipe(a.id), withExposure(1));
    EXPECT_EQ(f.catalog->recipe(b.id), std::nullopt) << "nothing of it reaches the next photo";
  }
}

TEST(DevelopModelSaving, ARefusedSaveSaysSoAndKeepsTheEdit) {
  DevelopFixture f(false);
  f.model->setStore(std::make_shared<RefusingStore>());
  const ImageSummary s = f.addPhoto(32, 32);
  ASSERT_TRUE(f.open(s));
  f.model->setRecipe(withExposure(1));
  f.advance(400ms);
  ASSERT_TRUE(f.waitForSaves(1));
  EXPECT_EQ(f.model->status(), "Could not save edits: No space left on device");
  EXPECT_EQ(f.model->recipe(), withExposure(1));
}

// An edit the catalog refuses is kept: leaving the photo tries it once
// more, the line then names the photo, the photo opened again shows it,
// and the next save the user's work makes stores it.
TEST(DevelopModelSaving, AnEditTheCatalogRefusedIsKeptUntilItCanBeStored) {
  DevelopFixture f;
  const ImageSummary a = f.addPhoto(32, 32);
  const ImageSummary b = f.addPhoto(32, 32);
  const auto says = [&](const std::string& start) {
    return waitUntil([&] { return f.model->status().rfind(start, 0) == 0; });
  };
  ASSERT_TRUE(f.open(a));
  refuseRecipeWrites(f, "disk I/O error");
  f.model->setRecipe(withExposure(1));
  f.advance(400ms);
  ASSERT_TRUE(says("Could not save edits: ")) << f.model->status();
  EXPECT_NE(f.model->status().find("disk I/O error"), std::string::npos) << f.model->status();

  const std::int64_t before = f.model->savesCompleted();
  ASSERT_TRUE(f.open(b));
  ASSERT_TRUE(f.waitForSaves(before + 1)) << "leaving the photo tried once more";
  ASSERT_TRUE(says("Edits of " + a.fileName + " not saved: ")) << f.model->status();
  ASSERT_EQ(f.model->unsavedEdits().size(), 1u);
  f.advance(5s);
  EXPECT_EQ(f.model->savesCompleted(), before + 1) << "nothing is tried again on a timer";

  ASSERT_TRUE(f.open(a));
  EXPECT_EQ(f.model->recipe(), withExposure(1)) << "the photo shows its edit, not the stored recipe";
  ASSERT_TRUE(f.open(b));
  EXPECT_EQ(f.catalog->recipe(a.id), std::nullopt);

  allowRecipeWrites(f);
  f.model->setRecipe(withExposure(2));
  f.advance(400ms);
  ASSERT_TRUE(waitUntil([&] { return f.catalog->recipe(a.id) == withExposure(1); })) << "stored at the next save";
  ASSERT_TRUE(waitUntil([&] { return f.catalog->recipe(b.id) == withExposure(2); }));
  ASSERT_TRUE(waitUntil([&] { return f.model->unsavedEdits().empty(); }));
  EXPECT_EQ(f.model->status(), "");
}

TEST(DevelopModelSaving, EditsGoToTheActiveVersion) {
  DevelopFixture f;
  const ImageSummary s = f.addPhoto(32, 32);
  const VersionID master = f.catalog->ensureDefaultVersion(s.id);
  const VersionID copy = f.catalog->createVirtualCopy(s.id, "Copy", master);
  ASSERT_TRUE(f.open(s));
  ASSERT_EQ(f.model->activeVersionID(), master);
  f.model->setRecipe(withExposure(0.5f));
  f.advance(400ms);
  ASSERT_TRUE(f.waitForSaves(1));
  EXPECT_EQ(f.catalog->versionRecipe(master), withExposure(0.5f));

  bool switched = false;
  f.model->switchVersion(f.model->versions().back(), [&] { switched = true; });
  ASSERT_TRUE(waitUntil([&] { return switched; }));
  EXPECT_EQ(f.model->activeVersionID(), copy);
  EXPECT_TRUE(f.model->undoStack().empty());
  f.model->setRecipe(withExposure(-1));
  f.advance(400ms);
  ASSERT_TRUE(f.waitForSaves(3));
  EXPECT_EQ(f.catalog->versionRecipe(copy), withExposure(-1));
  EXPECT_EQ(f.catalog->versionRecipe(master), withExposure(0.5f));
}

TEST(DevelopModelVersions, VirtualCopiesAndSnapshots) {
  DevelopFixture f;
  const ImageSummary s = f.addPhoto(32, 32);
  ASSERT_TRUE(f.open(s));
  int changedCalls = 0;
  f.model->onVersionsChanged = [&](ImageID) { ++changedCalls; };
  f.model->setRecipe(withExposure(0.3f));
  bool made = false;
  f.model->newVirtualCopy("", [&] { made = true; });
  ASSERT_TRUE(waitUntil([&] { return made; }));
  ASSERT_EQ(f.model->versions().size(), 2u);
  EXPECT_EQ(f.model->versions()[0].name, "Master");
  EXPECT_EQ(f.model->versions()[1].name, "Virtual Copy");
  EXPECT_EQ(f.model->activeVersionID(), f.model->versions()[1].id);
  EXPECT_EQ(f.catalog->versionRecipe(f.model->versions()[1].id), withExposure(0.3f))
      << "the copy holds the edit made just before";
  EXPECT_EQ(changedCalls, 1);

  bool taken = false;
  f.model->takeSnapshot("   ", [&] { taken = true; });
  ASSERT_TRUE(waitUntil([&] { return taken; }));
  ASSERT_EQ(f.model->snapshots().size(), 1u);
  EXPECT_EQ(f.model->snapshots()[0].name, "Snapshot");

  f.model->setRecipe(withExposure(1));
  const std::size_t steps = f.model->undoStack().size();
  bool restored = false;
  f.model->restoreSnapshot(f.model->snapshots()[0], [&] { restored = true; });
  ASSERT_TRUE(waitUntil([&] { return restored; }));
  EXPECT_EQ(f.model->recipe(), withExposure(0.3f));
  EXPECT_EQ(f.model->undoStack().size(), steps + 1);
  f.model->undo();
  EXPECT_EQ(f.model->recipe(), withExposure(1));
}

TEST(DevelopModelCopying, PasteToPhotosWritesEachAndTheOpenPhotoWithUndo) {
  DevelopFixture f;
  const ImageSummary open = f.addPhoto(32, 32), other = f.addPhoto(32, 32), damaged = f.addPhoto(32, 32);
  f.catalog->saveStoredRecipe(StoredRecipe{R"({"schemaVersion":9})", 1, false}, damaged.id);
  ASSERT_TRUE(f.open(open));
  EditRecipe source = withExposure(1.5f);
  source.wb = {WhiteBalance::Mode::custom, 4000, 10};
  f.model->setRecipe(source);
  f.model->copySettings(PresetScope::whiteBalance);
  f.model->setRecipe(EditRecipe::defaultRecipe());
  bool done = false;
  f.model->pasteToPhotos({open.id, other.id, damaged.id}, [&] { done = true; });
  EXPECT_EQ(f.model->recipe().wb, source.wb) << "the open photo changes at once";
  EXPECT_EQ(f.model->recipe().exposure, 0) << "only the scoped section";
  ASSERT_TRUE(waitUntil([&] { return done; }));
  EXPECT_EQ(f.catalog->recipe(other.id)->wb, source.wb);
  EXPECT_EQ(f.catalog->recipe(other.id)->exposure, 0);
  EXPECT_EQ(f.model->status(), "Could not paste settings to 1 image(s)");
  EXPECT_EQ(f.catalog->storedRecipeJSON(damaged.id), R"({"schemaVersion":9})");
}

// Decodes of photos whose file name holds `marker` (every photo when it is
// empty) wait until released, or until the holder ends. The shared one holds
// names with "held" and lives for the process, like the decode it may leave
// behind (a watchdog of the test releases it, so that a model that waits for
// it fails instead of hanging).
struct HeldDecodes {
  explicit HeldDecodes(std::string marker = "held", int width = 32, int height = 32)
      : marker(std::move(marker)), width(width), height(height) {}
  ~HeldDecodes() { release(); }
  std::string marker;
  int width, height;
  std::mutex m;
  std::condition_variable changed;
  int waiting = 0;
  bool released = false;
  MosaicCache cache{320'000'000, [this](const std::filesystem::path& file) {
                      if (file.filename().string().find(marker) != std::string::npos) {
                        std::unique_lock l(m);
                        ++waiting;
                        changed.notify_all();
                        changed.wait(l, [&] { return released; });
                      }
                      return syntheticMosaic(width, height);
                    }};
  void release() {
    std::lock_guard g(m);
    released = true;
    changed.notify_all();
  }
  /// One that is never destroyed, as the decode it holds may outlive the
  /// test; a new one each time, as a released one stays released.
  static HeldDecodes& outliving() { return *new HeldDecodes; }
};

TEST(DevelopModelEnding, TheApplicationsModelEndsWithADecodeInFlightAndWritesTheEdit) {
  DevelopFixture f;
  HeldDecodes& held = HeldDecodes::outliving();
  DevelopModel::Options o;
  o.makeEngine = [] { return sharedEngine(); };
  o.timers = &f.timers;
  o.mosaics = &held.cache;
  o.profileFolder = f.home.path() / "CameraProfiles";
  o.warmUp = false;
  o.awaitReadsAtEnd = false;
  f.model = std::make_unique<DevelopModel>(o, std::make_shared<CatalogRecipeStore>(f.catalog));
  f.model->setCatalog(f.catalog);
  const ImageSummary edited = f.addPhoto(32, 32), loading = f.addPhoto(32, 32, "held");
  ASSERT_TRUE(f.open(edited));
  f.model->setRecipe(withExposure(0.5f));  // its save waits for the timer ...
  f.model->load(loading);                  // ... and is written now
  {
    std::unique_lock l(held.m);
    ASSERT_TRUE(held.changed.wait_for(l, 60s, [&] { return held.waiting > 0; }));
  }
  std::thread watchdog([&] {
    std::unique_lock l(held.m);
    if (!held.changed.wait_for(l, 60s, [&] { return held.released; })) {
      l.unlock();
      held.release();
    }
  });
  f.model.reset();
  bool releasedMeanwhile = false;
  {
    std::lock_guard g(held.m);
    releasedMeanwhile = held.released;
  }
  held.release();
  watchdog.join();
  EXPECT_FALSE(releasedMeanwhile) << "the model waited for the decode in flight";
  EXPECT_EQ(f.catalog->recipe(edited.id), withExposure(0.5f));
}

// An edit the catalog refused is kept; once the photo's recipe is written
// another way (a preset or a paste from the library), the kept edit is
// stale: it never overwrites the newer one, neither when the next save
// tries it again nor when the photo is opened again, and the line says so.
TEST(DevelopModelSaving, AKeptEditNeverOverwritesAnEditMadeElsewhereSince) {
  struct Case {
    const char* name;
    bool reopen;  // else: another photo is edited, whose save tries the kept edit again
  };
  for (const Case c : {Case{"the next save", false}, Case{"opening the photo again", true}}) {
    SCOPED_TRACE(c.name);
    DevelopFixture f;
    const ImageSummary a = f.addPhoto(32, 32);
    const ImageSummary b = f.addPhoto(32, 32);
    ASSERT_TRUE(f.open(a));
    refuseRecipeWrites(f, "disk full");
    f.model->setRecipe(withExposure(1));
    f.advance(400ms);
    ASSERT_TRUE(f.waitForSaves(1));
    ASSERT_TRUE(f.open(b));
    ASSERT_TRUE(f.waitForSaves(2));
    ASSERT_EQ(f.model->unsavedEdits().size(), 1u);
    allowRecipeWrites(f);
    f.catalog->saveRecipes({{a.id, withExposure(-2)}});  // as the library's paste writes it

    if (c.reopen) {
      ASSERT_TRUE(f.open(a));
      EXPECT_EQ(f.model->recipe(), withExposure(-2)) << "the stored recipe, not the stale kept one";
    } else {
      f.model->setRecipe(withExposure(2));
      f.advance(400ms);
      ASSERT_TRUE(waitUntil([&] { return f.catalog->recipe(b.id) == withExposure(2); }));
    }
    const std::string said = "Edits of " + a.fileName + " not saved: the photo was edited elsewhere since";
    EXPECT_TRUE(waitUntil([&] { return f.model->status().rfind(said, 0) == 0; })) << f.model->status();
    EXPECT_TRUE(f.model->statusIsError());
    EXPECT_TRUE(f.model->unsavedEdits().empty());
    f.model->flushSave();
    settle(50);
    EXPECT_EQ(f.catalog->recipe(a.id), withExposure(-2));
  }
}

// A store whose writes wait while `held` is set, then go in or, while
// `refusing`, fail as a full disk does; its reads never wait.
struct HeldWritesStore final : RecipeStore {
  InMemoryRecipeStore recipes;
  std::atomic<bool> held{false}, refusing{false};
  std::optional<EditRecipe> load(ImageID id) override { return recipes.load(id); }
  void save(const EditRecipe& r, ImageID id) override {
    while (held) std::this_thread::sleep_for(2ms);
    if (refusing) throw std::runtime_error("No space left on device");
    recipes.save(r, id);
  }
};

// A photo opened again while the edit made on it is still being written
// shows that edit, never the recipe its store held before the write; stored
// or kept once the write is answered, it is what leaving the photo writes.
TEST(DevelopModelSaving, APhotoOpenedAgainWhileItsEditIsWrittenShowsThatEdit) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "the write fails" : "the write goes in");
    DevelopFixture f;
    auto store = std::make_shared<HeldWritesStore>();
    f.model->setStore(store);
    const struct Release {
      std::atomic<bool>& held;
      ~Release() { held = false; }
    } release{store->held};
    const ImageSummary a = f.addPhoto(32, 32), b = f.addPhoto(32, 32);
    ASSERT_TRUE(f.open(a));
    f.model->setRecipe(withExposure(1));
    f.advance(400ms);
    ASSERT_TRUE(f.waitForSaves(1));
    f.model->setRecipe(withExposure(2));
    store->held = true;
    store->refusing = refused;
    ASSERT_TRUE(f.open(b));  // leaving the photo hands its edit to the writes, which wait
    f.model->load(a);
    ASSERT_TRUE(waitUntil([&] { return f.model->recipeKnown(); }));
    EXPECT_EQ(f.model->recipe(), withExposure(2)) << "the edit being written, not the recipe before it";
    store->held = false;
    ASSERT_TRUE(waitUntil([&] { return !f.model->isLoading(); }));
    ASSERT_TRUE(f.waitForSaves(3));
    EXPECT_EQ(f.model->recipe(), withExposure(2));
    EXPECT_EQ(f.model->unsavedEdits().size(), refused ? 2u : 0u) << "the edits of both photos are kept";
    store->refusing = false;
    const std::int64_t before = f.model->savesCompleted();
    ASSERT_TRUE(f.open(b));
    ASSERT_TRUE(f.waitForSaves(before + (refused ? 2 : 1)));  // the photo's edit, and the other's kept one
    EXPECT_EQ(store->load(a.id), withExposure(2)) << "leaving the photo writes that edit";
    EXPECT_TRUE(f.model->unsavedEdits().empty());
  }
}

// Settings copied while the photo's saved recipe is still being read are
// that photo's own, once read, never the placeholder shown meanwhile; a
// copy of a photo left before then copies nothing and says so, as a paste
// onto it does.
TEST(DevelopModelCopying, ACopyOrPasteWhileThePhotosRecipeIsReadWaitsForIt) {
  DevelopFixture f;
  const ImageSummary first = f.addPhoto(32, 32);
  const ImageSummary next = f.addPhoto(32, 32, "held");
  const ImageSummary left = f.addPhoto(32, 32, "held");
  EditRecipe stored = withExposure(-1);
  stored.tone.contrast = 20;
  f.catalog->saveRecipes({{next.id, stored}, {left.id, withExposure(3)}});
  ASSERT_TRUE(f.open(first));
  holdDecodes = true;
  f.model->load(next);
  ASSERT_FALSE(f.model->recipeKnown());
  f.model->copySettings(PresetScope::all);
  ASSERT_TRUE(waitUntil([&] { return f.model->recipeKnown(); }));
  EXPECT_EQ(f.model->clipboard(), stored) << "the photo's own recipe";
  EXPECT_EQ(f.model->clipboardScope(), PresetScope::all);

  f.model->load(left);
  f.model->copySettings(PresetScope::whiteBalance);
  f.model->load(next);
  ASSERT_TRUE(waitUntil([&] { return f.model->recipeKnown(); }));
  EXPECT_EQ(f.model->clipboard(), stored) << "nothing is copied of a photo left before its recipe was read";
  EXPECT_EQ(f.model->clipboardScope(), PresetScope::all);
  EXPECT_TRUE(f.model->statusIsError());
  EXPECT_EQ(f.model->status(), "Settings of " + left.fileName + " not copied: it was left before its saved edits were read")
      << f.model->status();

  f.model->load(left);
  f.model->pasteSettings();
  f.model->load(next);
  ASSERT_TRUE(waitUntil([&] { return f.model->recipeKnown(); }));
  EXPECT_EQ(f.model->recipe(), stored) << "the paste meant for the photo left is not made on this one";
  EXPECT_TRUE(f.model->statusIsError());
  EXPECT_EQ(f.model->status(), "Settings not pasted to " + left.fileName + ": it was left before its saved edits were read")
      << f.model->status();
  EXPECT_EQ(f.catalog->recipe(left.id), withExposure(3));
  holdDecodes = false;
  ASSERT_TRUE(waitUntil([&] { return !f.model->isLoading(); }));
}

TEST(DevelopModelProxy, LargePhotosGetAProxyUsedWhileInteracting) {
  DevelopFixture f(false);
  const ImageSummary s = f.addPhoto(4000, 96);
  ASSERT_TRUE(f.open(s));
  ASSERT_TRUE(waitUntil([&] { return bool(f.model->proxy()); }));
  const int edge = proxyLongEdge(f.model->engine()->device().name());  // smaller on a software rasteriser
  EXPECT_EQ(f.model->proxy().texture->width(), edge);
  EXPECT_EQ(f.model->proxy().texture->height(), std::lround(96.0 * edge / 4000));
  EXPECT_TRUE(f.model->loadTimeline().proxyMs);
  f.model->setRecipe(withExposure(1));
  EXPECT_TRUE(f.model->isInteracting());
  EXPECT_EQ(f.model->renderSource(), f.model->proxy());
  f.model->setViewport({Viewport::Zoom::sourcePixelsPerViewPixel(1), {0.5f, 0.5f}, {}});
  EXPECT_EQ(f.model->renderSource(), f.model->texture()) << "zoomed in: the full texture";
  f.model->setViewport(Viewport::fit());
  f.advance(100ms);
  int redraws = 0;
  f.model->onChange = [&] { ++redraws; };
  f.model->recordFrame(0.3);  // a slow drag frame shown does not put off the settling
  f.advance(100ms);
  EXPECT_TRUE(f.model->isInteracting());
  f.advance(20ms);  // 220 ms after the change, whatever the drag frames did
  EXPECT_FALSE(f.model->isInteracting());
  EXPECT_EQ(redraws, 1) << "settling draws the full source again";

  // Hiding the mask overlay is drawn at once from the proxy, then in full.
  f.model->setShowMaskOverlay(false);
  EXPECT_EQ(redraws, 2);
  EXPECT_EQ(f.model->renderSource(), f.model->proxy());
  f.advance(220ms);
  EXPECT_FALSE(f.model->isInteracting());
  EXPECT_EQ(redraws, 3);
}

TEST(DevelopModelProxy, DragsAtFitDrawTheProxyScaledToTheView) {
  DevelopFixture f(false);
  const ImageSummary s = f.addPhoto(4000, 96);
  ASSERT_TRUE(f.open(s));
  ASSERT_TRUE(waitUntil([&] { return bool(f.model->proxy()); }));
  f.model->setViewGeometry(1000, 200, 1);  // fit: a quarter of the photo's width
  ASSERT_TRUE(waitUntil([&] { return bool(f.model->viewProxy()); }));
  EXPECT_EQ(f.model->viewProxy().texture->width(), 1000);
  EXPECT_EQ(f.model->viewProxy().texture->height(), 24);
  f.model->setRecipe(withExposure(1));
  EXPECT_EQ(f.model->renderSource(), f.model->viewProxy());
  EditRecipe denoised = withExposure(1);
  denoised.detail.denoise = 30;
  f.model->setRecipe(denoised);
  EXPECT_EQ(f.model->renderSource(), f.model->proxy()) << "only the proxy has a denoised counterpart";
  f.model->setRecipe(withExposure(2));
  f.model->setViewGeometry(1900, 200, 1);  // hardly smaller than the proxy
  EXPECT_EQ(f.model->renderSource(), f.model->proxy());
  f.model->setViewGeometry(500, 200, 1);  // a smaller view: a new one is made for it
  EXPECT_EQ(f.model->renderSource(), f.model->proxy()) << "the old one no longer fits";
  ASSERT_TRUE(waitUntil([&] { return f.model->renderSource().texture->width() == 500; }));
}

// With noise reduction on, whose passes cost most of a drag's frame, drags
// at fit draw half as many pixels, from a view proxy of that size.
TEST(DevelopModelProxy, DragsWithNoiseReductionDrawFromAViewProxyOfHalfThePixels) {
  DevelopFixture f(false);
  ASSERT_TRUE(f.open(f.addPhoto(2400, 1800)));
  ASSERT_TRUE(waitUntil([&] { return bool(f.model->proxy()); }));
  f.model->setViewGeometry(1600, 1200, 1);
  const auto pixels = [&] {
    const auto& t = f.model->viewProxy().texture;
    return t ? double(t->width()) * t->height() : 0.0;
  };
  ASSERT_TRUE(waitUntil([&] { return pixels() > 0; }));
  EXPECT_NEAR(pixels(), kDragFramePixels, 0.01 * kDragFramePixels);
  EditRecipe filtered = f.model->recipe();
  filtered.detail.lumaNoiseReduction = 40;
  f.model->setRecipe(filtered);
  f.model->setViewGeometry(1600, 1200, 1);  // as the frame of the change does
  ASSERT_TRUE(waitUntil([&] { return pixels() < kDragFramePixels * 0.9; }));
  EXPECT_NEAR(pixels(), kNoiseReducedDragFramePixels, 0.01 * kNoiseReducedDragFramePixels);
  EXPECT_EQ(f.model->renderSource(), f.model->viewProxy());
}

TEST(DevelopModelHistogram, ABurstOfChangesMakesOneMoreComputation) {
  DevelopFixture f(false);
  const ImageSummary s = f.addPhoto(64, 64);
  ASSERT_TRUE(f.open(s));
  const int before = f.model->histogramsComputed();
  for (int i = 1; i <= 50; ++i) f.model->setRecipe(withExposure(i * 0.02f));
  ASSERT_TRUE(f.waitForHistogramIdle());
  EXPECT_EQ(f.model->histogramsComputed(), before + 2);
}

// During a drag the histogram follows the pictures: it waits while a
// change is not on screen yet (the frame of it and the histogram would each
// run the chain), comes once a frame shows the change, and at the latest
// when the edit settles.
TEST(DevelopModelHistogram, DuringADragItWaitsForTheFrameThatShowsTheChange) {
  DevelopFixture f(false);
  const ImageSummary s = f.addPhoto(4000, 96);
  ASSERT_TRUE(f.open(s));
  ASSERT_TRUE(waitUntil([&] { return bool(f.model->proxy()); }));
  ASSERT_TRUE(f.waitForHistogramIdle());
  const int before = f.model->histogramsComputed();
  f.model->setRecipe(withExposure(1));
  ASSERT_TRUE(f.model->isInteracting());
  settle(50);
  ASSERT_TRUE(f.waitForHistogramIdle());
  EXPECT_EQ(f.model->histogramsComputed(), before) << "no frame has shown the change";
  f.model->recordFrame(0.01);
  ASSERT_TRUE(waitUntil([&] { return f.model->histogramsComputed() == before + 1; }));
  f.model->setRecipe(withExposure(2));
  f.model->setRecipe(withExposure(3));
  f.advance(220ms);  // settles, no frame shown
  EXPECT_FALSE(f.model->isInteracting());
  ASSERT_TRUE(waitUntil([&] { return f.model->histogramsComputed() == before + 2; }));
  ASSERT_TRUE(f.waitForHistogramIdle());
  EXPECT_EQ(f.model->histogramsComputed(), before + 2);
}

TEST(DevelopModelDenoise, WithoutAModelTheStandInDenoisesAndSaysSo) {
  DevelopFixture f(false);
  const ImageSummary s = f.addPhoto(32, 32);
  ASSERT_TRUE(f.open(s));
  ASSERT_TRUE(f.model->denoiseIsEstimate()) << "no model is installed here";
  f.model->editRecipe([](EditRecipe& r) { r.detail.denoise = 50; });
  ASSERT_TRUE(waitUntil([&] { return bool(f.model->denoised()) || f.model->denoiseError(); }));
  EXPECT_FALSE(f.model->denoiseError()) << *f.model->denoiseError();
  EXPECT_EQ(f.model->denoised().texture->width(), 32);
}

// The estimate of the stand-in stays in the cache, but once a model file is
// installed the photo is denoised again by the model, not served the estimate.
TEST(DevelopModelDenoise, AnEstimateInTheCacheIsNotServedOnceAModelIsInstalled) {
  DevelopFixture f(false);
  const ImageSummary s = f.addPhoto(32, 32);
  ASSERT_TRUE(f.open(s));
  f.model->editRecipe([](EditRecipe& r) { r.detail.denoise = 50; });
  ASSERT_TRUE(waitUntil([&] { return bool(f.model->denoised()) || f.model->denoiseError(); }));
  ASSERT_FALSE(f.model->denoiseError()) << *f.model->denoiseError();
  const std::shared_ptr<Texture> estimate = f.model->denoised().texture;

  f.model->unload();
  ASSERT_TRUE(f.open(s));  // opened again: the estimate comes from the cache
  ASSERT_TRUE(waitUntil([&] { return bool(f.model->denoised()) || f.model->denoiseError(); }));
  EXPECT_EQ(f.model->denoised().texture, estimate);

  writeTestFile(f.home.path() / "models" / "RawNINDLinear.onnx", onnx_test::conv1x1Onnx(onnx_test::identityWeights()));
  ASSERT_FALSE(f.model->denoiseIsEstimate());
  f.model->unload();
  ASSERT_TRUE(f.open(s));
  ASSERT_TRUE(waitUntil([&] { return bool(f.model->denoised()) || f.model->denoiseError(); }));
  ASSERT_FALSE(f.model->denoiseError()) << *f.model->denoiseError();
  EXPECT_NE(f.model->denoised().texture, estimate) << "the model's own result, not the cached estimate";
}

namespace {

// Mean sRGB-encoded luminance (0-255) of rendered pixels.
double meanGrey(const std::vector<std::uint8_t>& rgba) {
  double sum = 0;
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) sum += 0.2126 * rgba[i] + 0.7152 * rgba[i + 1] + 0.0722 * rgba[i + 2];
  return sum / double(rgba.size() / 4);
}

// Stops between two mean encoded greys, through the sRGB curve.
double stopsBetween(double grey, double reference) {
  const auto linear = [](double g) {
    const double e = g / 255;
    return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
  };
  return std::log2(linear(grey) / linear(reference));
}

}  // namespace

// The picture drawn while the sample's full source is demosaiced is a first
// pass of the same source at the view's size, drawn with the saved recipe:
// in the tones of the final render (the camera's own JPEG, drawn with the
// recipe, was more than a stop brighter), then replaced by the full source.
TEST(DevelopModelCR2, TheFirstPictureHasTheFinalRendersTonesWithTheSavedRecipe) {
  const std::filesystem::path sample = ZELTO_CR2_SAMPLE;
  if (!std::filesystem::exists(sample)) GTEST_SKIP() << "no sample at " << sample;
  TempHome home;
  auto catalog = std::make_shared<CatalogStore>(home.path() / "catalog.sqlite");
  NewImage n;
  n.absolutePath = sample.string();
  n.contentHash = "cr2";
  catalog->insertImages({n});
  const ImageSummary s = catalog->summaries({ImageID{1}}).front();
  catalog->saveRecipe(withExposure(0.75f), s.id);
  MosaicCache mosaics(1'200'000'000, [](const std::filesystem::path& p) { return LibRawDecoder().mosaic(p); });
  ManualTimers timers;
  DevelopModel::Options o;
  o.makeEngine = [] { return sharedEngine(); };
  o.timers = &timers;
  o.mosaics = &mosaics;
  o.warmUp = false;
  DevelopModel model(o, std::make_shared<CatalogRecipeStore>(catalog));
  model.setCatalog(catalog);
  model.setViewGeometry(640, 400, 1);
  model.load(s);
  // The full demosaic waits for the first picture's frame, drawn below.
  ASSERT_TRUE(waitUntil([&] { return bool(model.preview()) || !model.isLoading(); })) << model.status();
  ASSERT_TRUE(model.preview()) << model.status();
  EXPECT_TRUE(model.isLoading());
  EXPECT_FALSE(model.hasPhoto()) << "nothing is edited on the first picture";
  EXPECT_EQ(model.renderSource(), model.preview());
  EXPECT_EQ(model.preview().texture->width(), 640) << "at the view's size";
  EXPECT_EQ(model.preview().texture->height(), 427);
  EXPECT_EQ(model.displayRecipe().exposure, 0.75f) << "drawn with the saved edit";
  const auto first = renderSmall(*model.engine(), model.preview().texture, model.displayRecipe(), 480, 320);
  timers.advance(5ms);
  model.recordFrame(0.001);
  EXPECT_TRUE(model.loadTimeline().previewFrameMs);
  EXPECT_FALSE(model.loadTimeline().firstFrameMs) << "the first full-resolution frame is still to come";

  ASSERT_TRUE(waitUntil([&] { return !model.isLoading(); }));
  ASSERT_TRUE(model.hasPhoto()) << model.status();
  EXPECT_FALSE(model.preview()) << "the full source replaces it";
  EXPECT_EQ(model.renderSource(), model.texture());
  EXPECT_EQ(model.recipe(), withExposure(0.75f));
  model.recordFrame(0.001);
  EXPECT_TRUE(model.loadTimeline().firstFrameMs);

  const auto last = renderSmall(*model.engine(), model.texture().texture, model.recipe(), 480, 320);
  ASSERT_TRUE(first && last);
  const double firstGrey = meanGrey(first->readBytes()), lastGrey = meanGrey(last->readBytes());
  EXPECT_LT(std::abs(stopsBetween(firstGrey, lastGrey)), 0.1)
      << "first picture's mean grey " << firstGrey << ", the final render's " << lastGrey;
}

TEST(DevelopModelCR2, OpensRendersAndSavesTheSampleEndToEnd) {
  const std::filesystem::path file = ZELTO_CR2_SAMPLE;
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no sample at " << file;
  TempHome home;
  auto catalog = std::make_shared<CatalogStore>(home.path() / "catalog.sqlite");
  NewImage n;
  n.absolutePath = file.string();
  n.contentHash = "cr2";
  catalog->insertImages({n});
  const ImageSummary s = catalog->summaries({ImageID{1}}).front();
  MosaicCache mosaics(1'200'000'000, [](const std::filesystem::path& p) { return LibRawDecoder().mosaic(p); });
  ManualTimers timers;
  DevelopModel::Options o;
  o.makeEngine = [] { return sharedEngine(); };
  o.timers = &timers;
  o.mosaics = &mosaics;
  o.warmUp = false;
  DevelopModel model(o, std::make_shared<CatalogRecipeStore>(catalog));
  model.setCatalog(catalog);
  model.load(s);
  ASSERT_TRUE(waitUntil([&] { return !model.isLoading(); }));
  ASSERT_TRUE(model.hasPhoto()) << model.status();
  EXPECT_NE(model.status().find("GPU demosaic"), std::string::npos) << model.status();
  ASSERT_TRUE(waitUntil([&] { return model.histogram().has_value(); }));
  EXPECT_EQ(model.texture().texture->width(), 3522);
  const bool needsProxy = proxySize(3522, 2348, proxyLongEdge(model.engine()->device().name())).has_value();
  EXPECT_TRUE(waitUntil([&] { return bool(model.proxy()) == needsProxy; }));
  EXPECT_GT(model.histogram()->pixelCount, 0);
  // The distant hills meet the sky about a degree lower on the right.
  const auto copy = renderForAnalysis(*model.engine(), model.texture().texture, 640);
  ASSERT_TRUE(copy);
  const auto horizon =
      HorizonDetector::detect(rgbaLuminance(copy->rgba, copy->width, copy->height), copy->width, copy->height);
  ASSERT_TRUE(horizon);
  EXPECT_NEAR(*horizon, -1.0, 0.5);
  model.setRecipe(withExposure(0.5f));
  timers.advance(400ms);
  ASSERT_TRUE(waitUntil([&] { return model.savesCompleted() == 1; }));
  EXPECT_EQ(catalog->recipe(s.id), withExposure(0.5f));
}

// After an edited photo, a copy of the sample cut short at 3 MB and a
// photo renamed in the file manager: each says why it cannot be shown (in
// words, without the file's path or the decoder's code) and
// shows its own (empty) edit, never the previous photo's; the renamed one
// is reported missing, so that the library can mark it.
TEST(DevelopModelCR2, ATruncatedOrMissingOriginalSaysWhyWithItsOwnEdit) {
  const std::filesystem::path sample = ZELTO_CR2_SAMPLE;
  if (!std::filesystem::exists(sample)) GTEST_SKIP() << "no sample at " << sample;
  TempHome home;
  const std::filesystem::path edited = home.path() / "IMG_0001.CR2", cut = home.path() / "IMG_0002.CR2",
                              renamed = home.path() / "IMG_0019.CR2";
  std::filesystem::copy_file(sample, edited);
  std::filesystem::copy_file(sample, cut);
  std::filesystem::resize_file(cut, 3'000'000);
  std::filesystem::copy_file(sample, renamed);
  auto catalog = std::make_shared<CatalogStore>(home.path() / "catalog.sqlite");
  std::vector<NewImage> rows;
  for (const auto& f : {edited, cut, renamed}) {
    NewImage n;
    n.absolutePath = f.string();
    n.contentHash = f.filename().string();
    rows.push_back(n);
  }
  catalog->insertImages(rows);
  const std::vector<ImageSummary> s = catalog->summaries({ImageID{1}, ImageID{2}, ImageID{3}});
  catalog->saveRecipe(withExposure(1.12f), s[0].id);
  MosaicCache mosaics(1'200'000'000, [](const std::filesystem::path& p) { return LibRawDecoder().mosaic(p); });
  ManualTimers timers;
  DevelopModel::Options o;
  o.makeEngine = [] { return sharedEngine(); };
  o.timers = &timers;
  o.mosaics = &mosaics;
  o.warmUp = false;
  DevelopModel model(o, std::make_shared<CatalogRecipeStore>(catalog));
  model.setCatalog(catalog);
  std::vector<ImageID> missing;
  model.onOriginalMissing = [&](const ImageSummary& m) { missing.push_back(m.id); };
  const auto open = [&](const ImageSummary& photo) {
    model.load(photo);
    return waitUntil([&] { return !model.isLoading(); });
  };

  ASSERT_TRUE(open(s[0]));
  ASSERT_TRUE(model.hasPhoto()) << model.status();
  EXPECT_EQ(model.recipe(), withExposure(1.12f));
  EXPECT_TRUE(model.loadFailureText().isEmpty());

  ASSERT_TRUE(open(s[1]));
  EXPECT_FALSE(model.hasPhoto());
  EXPECT_EQ(model.status(), "Failed to decode IMG_0002.CR2: the file ends early: its image data are incomplete")
      << "in the words the grid gives a damaged file";
  EXPECT_EQ(model.loadFailureText().toStdString(), model.status());
  EXPECT_EQ(model.recipe(), EditRecipe::defaultRecipe()) << "its own edit, not the previous photo's";

  std::filesystem::rename(renamed, home.path() / "IMG_0019 renamed.CR2");
  ASSERT_TRUE(open(s[2]));
  EXPECT_FALSE(model.hasPhoto());
  EXPECT_EQ(model.status(), "Failed to decode IMG_0019.CR2: The original file is missing");
  EXPECT_EQ(model.loadFailureText().toStdString(), model.status());
  EXPECT_EQ(missing, std::vector<ImageID>{s[2].id});

  ASSERT_TRUE(open(s[0])) << "the model opens the next photo";
  EXPECT_TRUE(model.hasPhoto()) << model.status();
  EXPECT_TRUE(model.loadFailureText().isEmpty());
}


}  // namespace
}  // namespace zelto
