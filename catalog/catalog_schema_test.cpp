// Tests of the schema: a fresh catalog, old catalogs brought forward with
// their rows, refusal of newer catalogs, constraints and triggers.
#include "catalog/catalog_schema.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/Exception.h>

#include <sys/stat.h>

#include <chrono>
#include <map>

#include "catalog/catalog_test_support.h"

namespace zelto {
namespace {

using namespace testing_support;

std::vector<std::string> names(const CatalogStore& s, const std::string& type) {
  return s.writer().read([&](Database& db) {
    return db.fetchTexts("SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite%' "
                         "AND name NOT IN ('image_fts_data', 'image_fts_idx', 'image_fts_config', 'image_fts_content') "
                         "ORDER BY name",
                         {type});
  });
}

// A catalog at `path` migrated only up to `version`, holding the rows `sql` adds.
void writeOldCatalog(const std::filesystem::path& path, const char* version, const char* sql) {
  DatabasePool pool(path.string(), {});
  catalogMigrator().migrate(pool, version);
  pool.write([&](Database& db) { db.executeScript(sql); });
}

TEST(CatalogSchema, FreshCatalogHasEveryMigrationTableIndexAndTrigger) {
  FileCatalog c;
  EXPECT_TRUE(std::filesystem::exists(c.path));
  auto applied = c.store->writer().read([](Database& db) { return Migrator::appliedIdentifiers(db); });
  EXPECT_EQ(applied.size(), 22u);
  EXPECT_TRUE(applied.count("v18-catalog-identity"));
  EXPECT_TRUE(applied.count("v22-sidecar-notes-since"));
  EXPECT_EQ(names(*c.store, "table"),
            (std::vector<std::string>{"archive_location", "collection", "collection_archive",
                                      "collection_image", "file", "file_damage", "folder_alias", "image",
                                      "image_fts", "image_keyword", "keyword", "schema_migrations",
                                      "sidecar_pending", "snapshot", "stack", "version"}));
  EXPECT_EQ(names(*c.store, "trigger"),
            (std::vector<std::string>{"file_damage_forget", "file_damage_move", "file_damage_other_file", "image_fts_delete", "image_fts_insert", "image_fts_kw_delete",
                                      "image_fts_kw_insert", "image_fts_kw_rename",
                                      "image_fts_update", "image_stack_cleanup"}));
  const auto indexes = names(*c.store, "index");
  for (const char* gone : {"image_rating", "image_flag", "image_captureDate", "image_flag_rating"})
    EXPECT_EQ(std::count(indexes.begin(), indexes.end(), gone), 0) << gone;
  EXPECT_EQ(indexes.size(), 25u);
  const auto imageColumns = c.store->writer().read(
      [](Database& db) { return db.fetchTexts("SELECT name FROM pragma_table_info('image')"); });
  EXPECT_EQ(imageColumns.back(), "placeSource");
  EXPECT_EQ(imageColumns[18], "fileName");

  // Reopening applies nothing and keeps rows.
  c.store->insertImages({photo("/p/a.cr2")});
  c.store.reset();
  c.store = std::make_unique<CatalogStore>(c.path);
  EXPECT_EQ(c.store->imageCount(), 1);
}

TEST(CatalogSchema, OldCatalogMigratesWithRowsIntact) {
  TempDir dir;
  const auto path = dir.path() / "catalog.sqlite";
  writeOldCatalog(path, "v4-keywords", R"(
INSERT INTO file (folderPath, fileName, absolutePath) VALUES ('/p', 'a.cr2', '/p/a.cr2'), ('/p', 'b.cr2', '/p/b.cr2');
INSERT INTO image (contentHash, importedAt, fileID, orientation, make, fileName) VALUES ('h1', 1, 1, 4, 'Canon', 'a.cr2'), ('h2', 2, 2, 0, 'Nikon', 'b.cr2');
INSERT INTO keyword (name, nameKey) VALUES ('Beach', 'beach'), ('Sunset', 'sunset');
INSERT INTO image_keyword VALUES (1, 1), (1, 2);
INSERT INTO version (imageID, name, recipeJSON, recipeHash, updatedAt) VALUES (1, 'A', x'7b7d', 1, 1), (1, 'B', x'7b7d', 2, 2);
)");
  CatalogStore store(path);
  EXPECT_EQ(store.imageCount(), 2);
  EXPECT_EQ(scalar(store, "SELECT orientation FROM image WHERE id = 1"), 5);  // 4 → 5, not 8
  EXPECT_EQ(scalar(store, "SELECT orientation FROM image WHERE id = 2"), 1);
  EXPECT_EQ(store.writer().read([](Database& db) {
              return *db.fetchText("SELECT keywords FROM image_fts WHERE rowid = 1");
            }),
            "Beach Sunset");
  EXPECT_EQ(scalar(store, "SELECT id FROM version WHERE isDefault = 1"), 1);  // the oldest
  ImageQuery q;
  q.text = "sun";
  EXPECT_EQ(store.imageIDs(q), (std::vector<ImageID>{ImageID{1}}));
  // Photos of an older catalog are not known to be damaged until told so.
  EXPECT_EQ(store.summaries({ImageID{1}}).front().damage, std::nullopt);
  store.setDamage("/p/a.cr2", "the file ends early");
  EXPECT_EQ(store.summaries({ImageID{1}}).front().damage, "the file ends early");
  EXPECT_EQ(store.summaries({ImageID{2}}).front().damage, std::nullopt);
}

// A damage mark belongs to the file at its path: it moves with the file and
// goes with it, so a sound file catalogued there later reads sound.
TEST(CatalogSchema, ADamageMarkFollowsItsFile) {
  FileCatalog c;
  c.store->insertImages({photo("/p/a.cr2"), photo("/p/b.cr2")});
  c.store->setDamage("/p/a.cr2", "the file ends early");
  c.store->setDamage("/p/b.cr2", "the file ends early");
  const auto damage = [&](int id) { return c.store->summaries({ImageID{id}}).front().damage; };
  exec(*c.store, "UPDATE file SET folderPath = '/archive', absolutePath = '/archive/a.cr2' WHERE id = 1");
  EXPECT_EQ(damage(1), "the file ends early");
  exec(*c.store, "DELETE FROM file WHERE id = 2");
  c.store->insertImages({photo("/p/b.cr2")});
  const auto ids = c.store->imageIDs(ImageQuery{});
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(c.store->summaries({ids.back()}).front().damage, std::nullopt);
  EXPECT_EQ(scalar(*c.store, "SELECT count(*) FROM file_damage"), 1);
}

// Catalogs of version 19 kept the marks of paths no photo has any more; a
// sound photo catalogued at such a path later must not read as damaged.
TEST(CatalogSchema, MarksOfPathsWithoutAPhotoGoAtTheMigration) {
  TempDir dir;
  const auto path = dir.path() / "catalog.sqlite";
  writeOldCatalog(path, "v19-file-damage", R"(
INSERT INTO file (folderPath, fileName, absolutePath) VALUES ('/p', 'a.cr2', '/p/a.cr2');
INSERT INTO image (contentHash, importedAt, fileID, fileName) VALUES ('h1', 1, 1, 'a.cr2');
INSERT INTO file_damage VALUES ('/p/a.cr2', 'the file ends early'), ('/p/gone.cr2', 'the file ends early');
)");
  CatalogStore store(path);
  EXPECT_EQ(store.summaries({ImageID{1}}).front().damage, "the file ends early");
  EXPECT_EQ(scalar(store, "SELECT count(*) FROM file_damage WHERE absolutePath = '/p/gone.cr2'"), 0);
  store.insertImages({photo("/p/gone.cr2")});
  const auto ids = store.imageIDs(ImageQuery{});
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(store.summaries({ids.back()}).front().damage, std::nullopt);
}

// A copy is marked as the import checks it, which may be before it is
// catalogued: the mark holds for that very file, not for another file that
// comes to lie at its path before one is catalogued there.
TEST(CatalogSchema, AMarkMadeBeforeItsFileIsCataloguedHoldsForThatFileOnly) {
  FileCatalog c;
  const auto newImage = [](const std::filesystem::path& file) {
    NewImage n = photo(file.string());
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    n.fileSize = st.st_size;
    n.fileMTime = TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                             std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    return n;
  };
  const auto damage = [&](const std::filesystem::path& file) {
    return c.store->summaries({*c.store->imageID(file.string())}).front().damage;
  };
  const auto damaged = c.dir.path() / "IMG_0001.CR2", replaced = c.dir.path() / "IMG_0002.CR2";
  writeTestFile(damaged, "cut short");
  writeTestFile(replaced, "cut short");
  c.store->setDamage(damaged.string(), "the file ends early");
  c.store->setDamage(replaced.string(), "the file ends early");
  writeTestFile(replaced, "a sound copy, whole");  // copied again before it was catalogued

  c.store->insertImages({newImage(damaged), newImage(replaced)});
  EXPECT_EQ(damage(damaged), "the file ends early");
  EXPECT_EQ(damage(replaced), std::nullopt);
}

TEST(CatalogSchema, NewerCatalogIsRefusedAndNotWritten) {
  FileCatalog c;
  exec(*c.store, "INSERT INTO schema_migrations VALUES ('v16-from-the-future')");
  c.store.reset();
  const auto before = std::filesystem::last_write_time(c.path);
  EXPECT_THROW(CatalogStore{c.path}, NewerSchemaError);
  EXPECT_EQ(std::filesystem::last_write_time(c.path), before);
}

TEST(CatalogSchema, NewerBackupInRollbackModeKeepsEveryByte) {
  FileCatalog c;
  exec(*c.store, "INSERT INTO schema_migrations VALUES ('v16-from-the-future')");
  c.store.reset();
  {
    Database db(c.path.string(), OpenMode::readWrite);
    db.executeScript("PRAGMA journal_mode = DELETE");
  }
  const std::string before = readTestFile(c.path);
  EXPECT_THROW(CatalogStore{c.path}, NewerSchemaError);
  EXPECT_EQ(readTestFile(c.path), before);
  EXPECT_FALSE(std::filesystem::exists(c.path.string() + "-wal"));
}

// Every file of `folder` with its bytes.
std::map<std::string, std::string> folderContents(const std::filesystem::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out[e.path().filename().string()] = readTestFile(e.path());
  return out;
}

TEST(CatalogSchema, NewerCatalogInWalModeLeavesItsFolderAsItWas) {
  FileCatalog c;
  exec(*c.store, "INSERT INTO schema_migrations VALUES ('v16-from-the-future')");
  c.store.reset();
  ASSERT_EQ(readTestFile(c.path).at(18), 2);  // the header's write-ahead-log mode
  const auto before = folderContents(c.path.parent_path());
  ASSERT_FALSE(before.count(c.path.filename().string() + "-wal"));
  EXPECT_THROW(CatalogStore{c.path}, NewerSchemaError);
  EXPECT_EQ(folderContents(c.path.parent_path()), before);
}

TEST(CatalogSchema, ConstraintsAndTriggers) {
  auto store = CatalogStore::inMemory();
  // CHECK constraints refuse the whole batch.
  NewImage bad = photo("/p/bad.cr2");
  bad.rating = 6;
  EXPECT_THROW(store->insertImages({photo("/p/ok.cr2"), bad}), SQLite::Exception);
  EXPECT_EQ(store->imageCount(), 0);

  // Sibling keyword keys are unique per parent only.
  exec(*store, "INSERT INTO keyword (name, nameKey) VALUES ('A', 'a')");
  EXPECT_THROW(exec(*store, "INSERT INTO keyword (name, nameKey) VALUES ('a', 'a')"), SQLite::Exception);
  exec(*store, "INSERT INTO keyword (parentID, name, nameKey) VALUES (1, 'a', 'a')");

  // Deleting a stack's cover picks the earliest remaining member; a stack
  // of one dissolves.
  auto r = store->insertImages({photo("/s/1"), photo("/s/2"), photo("/s/3")});
  exec(*store, "UPDATE image SET captureDate = 30 WHERE id = 2");
  exec(*store, "INSERT INTO stack (coverImageID, size) VALUES (1, 3)");
  exec(*store, "UPDATE image SET stackID = 1");
  exec(*store, "DELETE FROM image WHERE id = 1");
  EXPECT_EQ(scalar(*store, "SELECT coverImageID FROM stack"), 3);  // NULL date sorts first
  EXPECT_EQ(scalar(*store, "SELECT size FROM stack"), 2);
  exec(*store, "DELETE FROM image WHERE id = 3");
  EXPECT_EQ(scalar(*store, "SELECT COUNT(*) FROM stack"), 0);
  EXPECT_EQ(scalar(*store, "SELECT stackID IS NULL FROM image WHERE id = 2"), 1);

  // Renaming a keyword rewrites the full-text rows of its photos.
  exec(*store, "INSERT INTO image_keyword VALUES (2, 1)");
  exec(*store, "UPDATE keyword SET name = 'Harbour' WHERE id = 1");
  ImageQuery q;
  q.text = "harb";
  EXPECT_EQ(store->imageIDs(q), (std::vector<ImageID>{ImageID{2}}));
}

}  // namespace
}  // namespace zelto
