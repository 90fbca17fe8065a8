// Tests of photo rows, list reads, stored recipes, folders and crash safety.
#include "catalog/catalog_store.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/Exception.h>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "catalog/catalog_test_support.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

using namespace testing_support;

TEST(CatalogStore, InsertDetectsDuplicatesByHashThenPath) {
  FileCatalog c;
  auto first = c.store->insertImages({photo("/p/a.cr2", "H1")});
  ASSERT_EQ(first[0].kind, InsertResult::Kind::inserted);
  const ImageID a = first[0].id;
  auto r = c.store->insertImages({
      photo("/p/b.cr2", "H2"), photo("/p/b.cr2", "H3"),  // same file twice in a batch
      photo("/q/copy.cr2", "H1"),                        // known content elsewhere
      photo("/p/a.cr2", "H-edited"),                     // known path, new content
  });
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].kind, InsertResult::Kind::inserted);
  EXPECT_EQ(r[1], InsertResult::duplicate(r[0].id));
  EXPECT_EQ(r[2], InsertResult::duplicate(a));
  EXPECT_EQ(r[3], InsertResult::duplicate(a));
  EXPECT_EQ(scalar(*c.store, "SELECT COUNT(*) FROM file"), 2);
  EXPECT_EQ(scalar(*c.store, "SELECT COUNT(*) FROM image WHERE contentHash = 'H1'"), 1);
  EXPECT_TRUE(c.store->insertImages({}).empty());
  EXPECT_EQ(c.store->imageID("/p/b.cr2"), r[0].id);
  EXPECT_EQ(c.store->imageID("/nowhere"), std::nullopt);
  EXPECT_EQ(c.store->existingContentHashes({"H1", "H1", "H9"}), (std::set<std::string>{"H1"}));
}

TEST(CatalogStore, LargeBatchKeepsInputOrderAcrossStatements) {
  // 300 photos span image statements of 128, 128, 32, 8 and 4 rows; the
  // duplicates point back across those boundaries.
  FileCatalog c;
  std::vector<NewImage> batch;
  for (int i = 0; i < 300; ++i) {
    NewImage n = photo("/big/IMG_" + std::to_string(i) + ".cr2");
    n.rating = i % 6;
    if (i == 200) n.contentHash = "hash:/big/IMG_3.cr2";  // content of an earlier photo
    if (i == 250) n.absolutePath = "/big/IMG_140.cr2";    // path of an earlier photo
    batch.push_back(n);
  }
  const auto r = c.store->insertImages(batch);
  ASSERT_EQ(r.size(), 300u);
  EXPECT_EQ(r[200], InsertResult::duplicate(r[3].id));
  EXPECT_EQ(r[250], InsertResult::duplicate(r[140].id));
  std::int64_t previous = 0;
  for (int i = 0; i < 300; ++i) {
    if (i == 200 || i == 250) continue;
    ASSERT_EQ(r[i].kind, InsertResult::Kind::inserted) << i;
    EXPECT_GT(r[i].id.rawValue, previous) << i;
    previous = r[i].id.rawValue;
    // Each id names the row made from its own input.
    EXPECT_EQ(scalar(*c.store,
                     "SELECT COUNT(*) FROM image JOIN file ON file.id = image.fileID WHERE "
                     "image.id = ? AND file.absolutePath = ? AND image.rating = ?",
                     {r[i].id.rawValue, batch[i].absolutePath, std::int64_t{i % 6}}),
              1)
        << i;
  }
  EXPECT_EQ(scalar(*c.store, "SELECT COUNT(*) FROM file"), 298);
  EXPECT_EQ(scalar(*c.store, "SELECT COUNT(*) FROM image_fts"), 298);
  ImageQuery search;
  search.text = "IMG_299";
  EXPECT_EQ(c.store->count(search), 1);
}

TEST(CatalogStore, BulkSettersClampChunkAndRollBackWhole) {
  FileCatalog c;
  std::vector<NewImage> batch;
  for (int i = 0; i < 1200; ++i) batch.push_back(photo("/p/" + std::to_string(i)));
  std::vector<ImageID> ids;
  for (const auto& r : c.store->insertImages(batch)) ids.push_back(r.id);
  c.store->setRating(7, ids);
  EXPECT_EQ(scalar(*c.store, "SELECT COUNT(*) FROM image WHERE rating = 5"), 1200);
  c.store->setRating(-1, {ids[0]});
  EXPECT_EQ(scalar(*c.store, "SELECT rating FROM image WHERE id = ?", {ids[0].rawValue}), 0);
  c.store->setFlag(Flag::pick, ids);
  c.store->setLabel(ColorLabel::purple, {ids[3]});
  EXPECT_EQ(scalar(*c.store, "SELECT COUNT(*) FROM image WHERE flag = 'pick'"), 1200);
  // A failure in the last chunk undoes the earlier chunks.
  EXPECT_THROW(c.store->updateImages("rating", std::int64_t{9}, ids), SQLite::Exception);
  EXPECT_EQ(scalar(*c.store, "SELECT COUNT(*) FROM image WHERE rating = 5"), 1199);
  EXPECT_THROW(c.store->updateImages("contentHash", std::string("x"), ids), std::invalid_argument);
  EXPECT_EQ(chunkedForSQL(std::vector<std::int64_t>(1001)).back().size(), 1u);
  EXPECT_TRUE(chunkedForSQL({}).empty());
}

// A note holds what the sidecar had before the first change it owes, and
// when it was made. A change noted again while its sidecar was being
// written stays owed, made against what that write left.
TEST(CatalogStore, SidecarNotesKeepWhatTheyWereMadeAgainst) {
  FileCatalog c;
  NewImage rated = photo("/p/a.cr2");
  rated.rating = 2;
  c.store->insertImages({rated, photo("/p/b.cr2")});
  exec(*c.store, "UPDATE file SET status = 'missing' WHERE id = 2");
  const double before = secondsSince1970(std::chrono::system_clock::now());
  c.store->setRating(3, {ImageID{1}, ImageID{2}}, true);
  c.store->setLabel(ColorLabel::red, {ImageID{1}}, true);
  auto owed = c.store->pendingSidecars();
  ASSERT_EQ(owed.size(), 2u);
  EXPECT_EQ(owed[0].marks, CatalogStore::sidecarRating | CatalogStore::sidecarLabel);
  EXPECT_EQ(owed[0].wasRating, 2) << "the sidecar's rating before the first change";
  EXPECT_EQ(owed[0].wasLabel, ColorLabel::none);
  ASSERT_TRUE(owed[0].since);
  EXPECT_GE(*owed[0].since, before);
  EXPECT_FALSE(owed[0].missing || owed[0].notedMissing);
  EXPECT_TRUE(owed[1].missing && owed[1].notedMissing) << "changed while it was missing";

  c.store->setRating(5, {ImageID{1}}, true);  // while the sidecar is being written with 3
  const double syncedAt = *owed[0].since + 60;
  c.store->clearPendingSidecars(owed, syncedAt);
  owed = c.store->pendingSidecars();
  ASSERT_EQ(owed.size(), 1u);
  EXPECT_EQ(owed[0].rating, 5);
  EXPECT_EQ(owed[0].wasRating, 3) << "what the write left";
  EXPECT_EQ(owed[0].wasLabel, ColorLabel::red);
  EXPECT_EQ(owed[0].since, syncedAt) << "the write's own change of the sidecar is no other program's";
}

TEST(CatalogStore, LookupsAndImportRuns) {
  auto store = CatalogStore::inMemory();
  NewImage n = photo("/Photos/2024/a.cr2");
  n.make = "Canon";
  n.captureDate = timeFromSeconds(1000);
  n.latitude = 0;
  n.longitude = 0;  // null island is no position
  n.place = "  Oslo \n";
  const ImageID a = store->insertImages({n})[0].id;
  store->insertImages({photo("/photos/2024/b.cr2"), photo("/Photos/2024x/c.cr2"),
                       photo("/Photos/2024/sub/d.cr2"), photo("/Photos/50%_off/e.cr2"),
                       photo("/Photos/50xxoff/f.cr2")});
  struct Case { const char* folder; std::set<std::string> paths; };
  const Case cases[] = {
      {"/Photos/2024//", {"/Photos/2024/a.cr2", "/Photos/2024/sub/d.cr2"}},
      {"/photos/2024", {"/photos/2024/b.cr2"}},  // case-sensitive file systems
      {"/Photos/50%_off", {"/Photos/50%_off/e.cr2"}},
      {"/Nothing", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(store->cataloguedPaths(c.folder), c.paths);
  }
  auto facts = store->imageFacts({a, ImageID{999}});
  ASSERT_EQ(facts.size(), 1u);
  EXPECT_EQ(facts[a].make, "Canon");
  EXPECT_EQ(facts[a].path, "/Photos/2024/a.cr2");
  EXPECT_EQ(facts[a].captureDate, timeFromSeconds(1000));
  // A stored date beyond the clock's years (a catalog Zelto did not write)
  // is read as no date, never as one wrapped into them.
  for (const double stored : {1e13, -1e13, 9'246'182'400.0, 253'402'300'799.0}) {
    SCOPED_TRACE(stored);
    exec(*store, "UPDATE image SET captureDate = ? WHERE id = ?", {stored, a.rawValue});
    EXPECT_FALSE(store->imageFacts({a})[a].captureDate);
  }
  exec(*store, "UPDATE image SET captureDate = 1000 WHERE id = ?", {a.rawValue});
  EXPECT_EQ(scalar(*store, "SELECT latitude IS NULL AND placeSource = 1 FROM image WHERE id = ?",
                   {a.rawValue}),
            1);

  exec(*store, "UPDATE image SET importedAt = CASE id WHEN 1 THEN 36000 WHEN 2 THEN 37200 WHEN 3 "
               "THEN 38700 ELSE 43200 END");
  EXPECT_EQ(store->lastImportStart(1800), 43200);
  exec(*store, "UPDATE image SET importedAt = 38700 WHERE importedAt = 43200");
  EXPECT_EQ(store->lastImportStart(1800), 36000);
}

TEST(CatalogStore, SummariesKeepInputOrderAndCaptureDatesSkipUndated) {
  auto store = CatalogStore::inMemory();
  std::vector<NewImage> batch{photo("/p/1"), photo("/p/2"), photo("/p/3")};
  batch[2].captureDate = timeFromSeconds(50);
  store->insertImages(batch);
  exec(*store, "INSERT INTO stack (coverImageID, size) VALUES (1, 3)");
  exec(*store, "UPDATE image SET stackID = 1, flag = 'pick' WHERE id = 1");
  exec(*store, "UPDATE file SET status = 'offline' WHERE id = 3");
  auto s = store->summaries({ImageID{3}, ImageID{1}, ImageID{3}, ImageID{999}});
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].id, ImageID{3});
  EXPECT_EQ(s[1].id, ImageID{1});
  EXPECT_EQ(s[1].stackCount, 3);
  EXPECT_EQ(s[1].flag, Flag::pick);
  EXPECT_TRUE(s[0].isOffline);
  EXPECT_FALSE(s[0].isMissing);
  EXPECT_EQ(s[0].stackID, std::nullopt);
  EXPECT_EQ(store->captureDates({ImageID{1}, ImageID{3}}),
            (std::unordered_map<ImageID, double>{{ImageID{3}, 50.0}}));
  std::vector<ImageID> many(4001, ImageID{3});
  EXPECT_EQ(store->captureDates(many).size(), 1u);
}

TEST(CatalogStore, StoredRecipesFollowTheDefaultRow) {
  auto store = CatalogStore::inMemory();
  const ImageID a = store->insertImages({photo("/p/a")})[0].id;
  const ImageID b = store->insertImages({photo("/p/b")})[0].id;
  const StoredRecipe identity{"{}", 1, true};
  const StoredRecipe edit{"{\"exposure\":1}", 0x8000000000000001ULL, false};

  store->saveStoredRecipe(identity, a);  // nothing to store
  EXPECT_EQ(store->storedRecipeJSON(a), std::nullopt);
  store->saveStoredRecipe(edit, a);
  EXPECT_EQ(store->storedRecipeJSON(a), edit.json);
  EXPECT_EQ(store->editedRecipeHashes({a, b}),
            (std::unordered_map<ImageID, std::uint64_t>{{a, edit.hash}}));  // top bit survives
  EXPECT_EQ(scalar(*store, "SELECT COUNT(*) FROM version WHERE name = 'Master' AND isDefault = 1"), 1);
  store->saveStoredRecipe(identity, a);  // a lone row goes again
  EXPECT_EQ(scalar(*store, "SELECT COUNT(*) FROM version"), 0);

  // A foreign-key failure in the second pair leaves the first unwritten.
  EXPECT_THROW(store->saveStoredRecipes({{a, edit}, {ImageID{999}, edit}}), SQLite::Exception);
  EXPECT_EQ(scalar(*store, "SELECT COUNT(*) FROM version"), 0);

  store->saveStoredRecipe(edit, b);
  EXPECT_EQ(store->saveStoredRecipesIfUnedited({{a, edit}, {b, identity}}), std::vector<ImageID>{a});
  EXPECT_EQ(store->editedImageIDs(), (std::unordered_set<ImageID>{a, b}));
  EXPECT_EQ(store->storedRecipeJSONs({a, b, ImageID{5}}).size(), 2u);
}

TEST(CatalogStore, VersionChangesSignalAfterCommit) {
  FileCatalog c;
  auto changes = c.store->versionChanges();
  const ImageID a = c.store->insertImages({photo("/p/a")})[0].id;
  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(changes->next(stop.get_token()));  // image insert is not a version change
  c.store->saveStoredRecipe({"{\"a\":1}", 5, false}, a);
  c.store->saveStoredRecipe({"{\"a\":2}", 6, false}, a);
  EXPECT_TRUE(changes->next());
  EXPECT_FALSE(changes->next(stop.get_token()));  // the burst was one signal
}

TEST(CatalogStore, FoldersAndAliases) {
  auto store = CatalogStore::inMemory();
  store->insertImages({photo("/A/1"), photo("/A/2"), photo("/A/B/3"), photo("/a/4")});
  EXPECT_EQ(store->folders(), (std::vector<FolderNode>{{"/A", 2}, {"/A/B", 1}, {"/a", 1}}));
  store->setFolderAlias("/Shoots/0612/", "  Wedding  ");
  store->setFolderAlias("/Shoots/0612", "Party");
  store->setFolderAlias("/", "Root");
  EXPECT_EQ(store->folderAliases(),
            (std::map<std::string, std::string>{{"/", "Root"}, {"/Shoots/0612", "Party"}}));
  store->setFolderAlias("/Shoots/0612", "   ");
  store->setFolderAlias("/", std::nullopt);
  EXPECT_TRUE(store->folderAliases().empty());
}

TEST(CatalogStore, RepointFilesMovesOnlyTheNamedRowsAndBack) {
  auto store = CatalogStore::inMemory();
  store->insertImages({photo("/A/1.CR3"), photo("/A/2.CR3"), photo("/A/late.CR3"), photo("/N/taken.CR3")});
  const std::vector<PathMove> out = {{"/A/1.CR3", "/N/2026/1.CR3"}, {"/A/2.CR3", "/N/2026/2.CR3"},
                                     {"/A/not-catalogued.CR3", "/N/2026/x.CR3"}};
  EXPECT_EQ(store->repointFiles(out), 2);
  auto pathOf = [&](const std::string& name) {
    return store->writer().read([&](Database& db) {
      return db.fetchText("SELECT absolutePath || '|' || folderPath FROM file WHERE fileName = ?", {name})
          .value_or(std::string());
    });
  };
  EXPECT_EQ(pathOf("1.CR3"), "/N/2026/1.CR3|/N/2026");
  EXPECT_EQ(pathOf("late.CR3"), "/A/late.CR3|/A");  // a photo the move did not name stays
  EXPECT_EQ(store->repointFiles({{"/N/2026/2.CR3", "/A/2.CR3"}}), 1);
  EXPECT_EQ(pathOf("2.CR3"), "/A/2.CR3|/A");
  EXPECT_EQ(store->repointFiles({}), 0);
  // A path another row holds is a conflict and the write changes nothing.
  EXPECT_ANY_THROW(store->repointFiles({{"/N/2026/1.CR3", "/A/1.CR3"}, {"/A/2.CR3", "/N/taken.CR3"}}));
  EXPECT_EQ(pathOf("1.CR3"), "/N/2026/1.CR3|/N/2026");

  ArchiveLocation l;
  l.folderPath = l.originalPath = "/A";
  l.archivePath = "/N/2026/";
  store->recordArchiveCopy(l);
  store->recordArchiveMove(l, false);
  ASSERT_EQ(store->archiveLocations().size(), 2u);
  store->recordArchiveMove(l, true);
  ASSERT_EQ(store->archiveLocations().size(), 1u);
  EXPECT_EQ(store->archiveLocations()[0].folderPath, "/N/2026");
  EXPECT_EQ(store->archiveLocations()[0].state, ArchiveLocationState::moved);
}

TEST(CatalogStore, KilledMidBatchLeavesAllOrNothing) {
  TempDir dir;
  const auto path = dir.path() / "catalog.sqlite";
  { CatalogStore create(path); }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CatalogStore store(path);
    std::vector<NewImage> batch;
    for (int i = 0; i < 200000; ++i) batch.push_back(photo("/crash/" + std::to_string(i)));
    store.insertImages(batch);
    _exit(0);
  }
  // Killed inside the batch: once its changes overflow the page cache into
  // the write-ahead log (the schema alone writes far less), long before all
  // 200,000 rows are in.
  const auto wal = std::filesystem::path(path.string() + "-wal");
  testing_support::pollUntil([&] {
    std::error_code ec;
    const auto size = std::filesystem::file_size(wal, ec);
    return (!ec && size > (1u << 20)) || waitpid(child, nullptr, WNOHANG) == child;
  });
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  CatalogStore store(path);
  EXPECT_TRUE(store.checkIntegrity().empty());
  const auto n = store.imageCount();
  EXPECT_TRUE(n == 0 || n == 200000) << n;
}

std::vector<NewImage> numberedPhotos(int n, const std::string& folder = "/p/") {
  std::vector<NewImage> batch;
  for (int i = 0; i < n; ++i) batch.push_back(photo(folder + std::to_string(i) + ".cr2"));
  return batch;
}

// A program ends without closing its catalog (it exits at once, its workers
// still holding the store): the checkpoint of its end leaves the session in
// the catalog file alone, the log emptied.
TEST(CatalogStoreLog, TheEndLeavesTheSessionInTheFileAlone) {
  TempDir dir;
  const auto path = dir.path() / "catalog.sqlite";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto* store = new CatalogStore(path);  // never closed, as at the program's end
    store->insertImages(numberedPhotos(3));
    store->setRating(4, {ImageID{1}});
    _exit(store->checkpoint(std::chrono::seconds(1)) ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the end's checkpoint said it left commits in the log";
  EXPECT_EQ(photosInTheFileAlone(path), "3");
  std::error_code ec;
  EXPECT_EQ(std::filesystem::file_size(path.string() + "-wal", ec), 0u) << "the log was not emptied";
  CatalogStore again(path);
  EXPECT_EQ(again.summaries({ImageID{1}}).front().rating, 4);
}

// While the program runs, what it wrote reaches the catalog file alone
// soon after, with nothing asked: once its writes pause, and also while
// they go on (a long import, a quick run of ratings).
TEST(CatalogStoreLog, WritesReachTheFileAloneWhileTheCatalogIsOpen) {
  for (const bool writesGoOn : {false, true}) {
    SCOPED_TRACE(writesGoOn ? "while writes go on" : "once writes pause");
    FileCatalog c;
    c.store->insertImages(numberedPhotos(3));
    std::atomic<bool> done{false};
    std::thread writes;
    if (writesGoOn) {
      writes = std::thread([&] {
        for (std::int64_t r = 0; !done; r = (r + 1) % 6) {
          c.store->setRating(r, {ImageID{1}});
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
      });
    }
    EXPECT_TRUE(pollUntil([&] { return photosInTheFileAlone(c.path) == "3"; }))
        << "the file alone holds: " << photosInTheFileAlone(c.path);
    done = true;
    if (writes.joinable()) writes.join();
  }
}

// A read of an older state is never held up nor changed by a checkpoint:
// the checkpoint copies what that read does not need and says that the
// rest waits; once the read has ended, the next one copies it all.
TEST(CatalogStoreLog, AReadOfAnOlderStateKeepsItsPartInTheLog) {
  FileCatalog c;
  std::mutex m;
  std::condition_variable changed;
  bool reading = false, letGo = false;
  std::int64_t seen = -1;
  std::thread reader([&] {
    c.store->writer().read([&](Database& db) {
      std::unique_lock lock(m);
      reading = true;
      changed.notify_all();
      changed.wait(lock, [&] { return letGo; });
      seen = db.fetchInt("SELECT COUNT(*) FROM image").value_or(-1);
    });
  });
  {
    std::unique_lock lock(m);
    changed.wait(lock, [&] { return reading; });
  }
  c.store->insertImages(numberedPhotos(3));
  EXPECT_FALSE(c.store->checkpoint(std::chrono::milliseconds(50))) << "the log was copied whole past a reader";
  {
    const std::lock_guard lock(m);
    letGo = true;
  }
  changed.notify_all();
  reader.join();
  EXPECT_EQ(seen, 0) << "the reader's state changed under it";
  EXPECT_TRUE(c.store->checkpoint(std::chrono::seconds(1)));
  EXPECT_EQ(photosInTheFileAlone(c.path), "3");
}

}  // namespace
}  // namespace zelto

namespace zelto {
namespace {

TEST(CatalogStoreRecipes, TypedRecipesStoreTheStorageFormAndReportUndecodable) {
  using namespace testing_support;
  auto store = CatalogStore::inMemory();
  const ImageID a = store->insertImages({photo("/p/a")})[0].id;
  const ImageID b = store->insertImages({photo("/p/b")})[0].id;
  store->saveRecipe(EditRecipe::defaultRecipe(), a);
  EXPECT_EQ(store->recipe(a), std::nullopt);
  store->saveStoredRecipe({"{\"schemaVersion\":2}", 1, false}, b);
  EXPECT_ANY_THROW(store->recipe(b));
  auto [decoded, failed] = store->recipes({a, b});
  EXPECT_TRUE(decoded.empty());
  EXPECT_EQ(failed, std::unordered_set<ImageID>{b});
}

}  // namespace
}  // namespace zelto
