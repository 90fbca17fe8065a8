#include "catalog/catalog_opening.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <thread>

#include "catalog/catalog_schema.h"
#include "catalog/catalog_test_support.h"
#include "tests/support/test_mount.h"
#include "tests/support/thrown.h"
#include "tests/support/unprivileged_run.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using testing_support::photo;

// A closed catalog at `path` with `count` photos.
void makeCatalog(const fs::path& path, int count) {
  CatalogStore store(path);
  std::vector<NewImage> photos;
  for (int i = 0; i < count; ++i) photos.push_back(photo("/p/IMG_" + std::to_string(i) + ".CR2"));
  store.insertImages(photos);
}

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The store reads every photo and refuses a write with the problem's words.
void expectReadOnly(const CatalogOpening& opening, const std::string& words) {
  ASSERT_TRUE(opening.store) << opening.error;
  EXPECT_TRUE(opening.readOnly);
  EXPECT_EQ(opening.store->imageCount(), 3);
  try {
    opening.store->setRating(4, {ImageID{1}});
    ADD_FAILURE() << "the write went through";
  } catch (const ReadOnlyDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find(words), std::string::npos) << e.what();
    EXPECT_TRUE(std::string(e.what()).starts_with("Not saved: the catalog is open read-only because")) << e.what();
  }
}

TEST(CatalogOpeningTest, ACatalogOnAReadOnlyDiskIsReadAndNeverWritten) {
  TempDir dir;
  const fs::path folder = dir.path() / "cat";
  makeCatalog(folder / "catalog.sqlite", 3);
  const std::string before = readTestFile(folder / "catalog.sqlite");
  {
    auto mount = TestMount::readOnly(folder);
    if (!mount) GTEST_SKIP() << "cannot mount here";
    const CatalogOpening opening = CatalogOpening::open(folder / "catalog.sqlite");
    EXPECT_EQ(opening.problem, CatalogOpening::Problem::readOnlyDisk);
    expectReadOnly(opening, "(" + folder.string() + ") is mounted read-only");
  }
  EXPECT_EQ(readTestFile(folder / "catalog.sqlite"), before);
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{"catalog.sqlite"});
}

void changeOnlyInTheLog(const fs::path& path);

// The file and its log as they are; the log's index (-shm), which readers
// update as they read where they may and which holds no change of its own,
// is left out.
std::string catalogBytes(const fs::path& folder, const std::vector<std::string>& names) {
  std::string all;
  for (const std::string& name : names) all += name.ends_with("-shm") ? "" : readTestFile(folder / name);
  return all;
}

// A catalog of three photos, alone and with a change only in its log (a
// session that ended without merging it), in a folder that `lock` keeps
// from being changed while what it returns lives (nothing: it cannot be done
// here, and the test is skipped): it opens read-only with `words` in every
// refusal, the log's change is read, and no byte of the file or its log
// changes.
void expectLockedCatalogReadOnly(const std::function<std::shared_ptr<void>(const fs::path&)>& lock,
                                 const std::function<std::string(const fs::path&)>& words) {
  for (const bool log : {false, true}) {
    SCOPED_TRACE(log ? "with its -wal and -shm files" : "the file alone");
    TempDir dir;
    const fs::path folder = dir.path() / "cat";
    makeCatalog(folder / "catalog.sqlite", 3);
    if (log) changeOnlyInTheLog(folder / "catalog.sqlite");
    const std::vector<std::string> names = namesIn(folder);
    const std::string before = catalogBytes(folder, names);
    {
      const std::shared_ptr<void> locked = lock(folder);
      if (!locked) GTEST_SKIP() << "the folder cannot be locked this way here";
      const CatalogOpening opening = CatalogOpening::open(folder / "catalog.sqlite");
      EXPECT_EQ(opening.problem, CatalogOpening::Problem::noPermission) << opening.error;
      expectReadOnly(opening, words(folder));
      if (log && opening.store) {
        EXPECT_EQ(opening.store->summaries({ImageID{1}}).front().rating, 5);
      }
    }
    EXPECT_TRUE(catalogBytes(folder, names) == before) << "a byte of the catalog changed";
    EXPECT_EQ(namesIn(folder), names);
  }
}

// With its -wal and -shm files there, SQLite opens the file for reading
// only without a word; a write then failed with "attempt to write a
// readonly database".
TEST(CatalogOpeningTest, ACatalogTheUserMayNotChangeIsReadAndNeverWritten) {
  testing_support::runUnprivileged([] {
    expectLockedCatalogReadOnly(
        [](const fs::path& folder) -> std::shared_ptr<void> {
          for (const auto& e : fs::directory_iterator(folder)) fs::permissions(e.path(), fs::perms(0444));
          fs::permissions(folder, fs::perms(0555));
          return std::shared_ptr<void>(new char, [folder](void* held) {
            delete static_cast<char*>(held);
            fs::permissions(folder, fs::perms(0755));
          });
        },
        [](const fs::path& folder) { return "you do not have permission to change " + (folder / "catalog.sqlite").string(); });
  });
}

// chattr +i on the folder: the catalog file itself could still be written,
// but no log, backup or new file can be made beside it, also not by root;
// with the log of a session that was killed, SQLite alone would write on.
TEST(CatalogOpeningTest, ACatalogInAnImmutableFolderIsReadAndNeverWritten) {
  expectLockedCatalogReadOnly(
      [](const fs::path& folder) -> std::shared_ptr<void> { return ImmutableFolder::mark(folder); },
      [](const fs::path& folder) { return folder.string() + " is marked immutable"; });
}

TEST(CatalogOpeningTest, ACatalogOnAFullDiskIsReadAndNeverWritten) {
  TempDir dir;
  const fs::path disk = dir.path() / "disk";
  auto mount = TestMount::tmpfs(disk, 4 << 20);
  if (!mount) GTEST_SKIP() << "cannot mount here";
  const fs::path path = disk / "cat" / "catalog.sqlite";
  makeCatalog(path, 3);
  const std::string before = readTestFile(path);
  fillFileSystem(disk);
  {
    const CatalogOpening opening = CatalogOpening::open(path);
    EXPECT_EQ(opening.problem, CatalogOpening::Problem::diskFull) << opening.error;
    expectReadOnly(opening, "its disk (" + disk.string() + ") is full");
  }
  EXPECT_EQ(readTestFile(path), before);
  EXPECT_EQ(namesIn(path.parent_path()), std::vector<std::string>{"catalog.sqlite"});
  // With room again it opens as ever, every photo there.
  fs::remove(disk / "filler");
  const CatalogOpening again = CatalogOpening::open(path);
  ASSERT_TRUE(again.store);
  EXPECT_FALSE(again.readOnly);
  EXPECT_EQ(again.problem, CatalogOpening::Problem::none);
  EXPECT_EQ(again.store->imageCount(), 3);
}

// A change that lives only in the catalog's -wal file, as a session that
// ended without merging it leaves it.
void changeOnlyInTheLog(const fs::path& path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "UPDATE image SET rating = 5 WHERE id = 1", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  ASSERT_GT(fs::file_size(path.string() + "-wal"), 0u);
}

TEST(CatalogOpeningTest, TheNewestChangesInTheLogAreReadOnAReadOnlyDisk) {
  for (const bool index : {true, false}) {
    SCOPED_TRACE(index ? "with its -shm file" : "without its -shm file");
    TempDir dir;
    const fs::path folder = dir.path() / "cat";
    makeCatalog(folder / "catalog.sqlite", 3);
    changeOnlyInTheLog(folder / "catalog.sqlite");
    if (!index) fs::remove(folder / "catalog.sqlite-shm");
    const std::vector<std::string> names = namesIn(folder);
    const std::string before = readTestFile(folder / "catalog.sqlite") + readTestFile(folder / "catalog.sqlite-wal");
    {
      auto mount = TestMount::readOnly(folder);
      if (!mount) GTEST_SKIP() << "cannot mount here";
      const CatalogOpening opening = CatalogOpening::open(folder / "catalog.sqlite");
      expectReadOnly(opening, "is mounted read-only");
      ASSERT_TRUE(opening.store);
      EXPECT_EQ(opening.store->summaries({ImageID{1}}).front().rating, 5);
    }
    EXPECT_EQ(readTestFile(folder / "catalog.sqlite") + readTestFile(folder / "catalog.sqlite-wal"), before);
    EXPECT_EQ(namesIn(folder), names);
  }
}

TEST(CatalogOpeningTest, AnOlderCatalogOnAReadOnlyDiskIsNotUpdated) {
  TempDir dir;
  const fs::path folder = dir.path() / "cat";
  fs::create_directories(folder);
  {
    DatabasePool pool((folder / "catalog.sqlite").string(), {});
    catalogMigrator().migrate(pool, "v3-versions");
  }
  const std::string before = readTestFile(folder / "catalog.sqlite");
  auto mount = TestMount::readOnly(folder);
  if (!mount) GTEST_SKIP() << "cannot mount here";
  const CatalogOpening opening = CatalogOpening::open(folder / "catalog.sqlite");
  EXPECT_FALSE(opening.store);
  EXPECT_EQ(opening.problem, CatalogOpening::Problem::readOnlyDisk);
  EXPECT_NE(opening.error.find("needs an update for this version of Zelto"), std::string::npos) << opening.error;
  EXPECT_EQ(readTestFile(folder / "catalog.sqlite"), before);
}

// What a folder holds, by name and kind, and the bytes of its files.
std::string folderState(const fs::path& folder) {
  std::string all;
  for (const std::string& name : namesIn(folder)) {
    const fs::path p = folder / name;
    const std::string kind = fs::is_directory(p) ? "folder" : fs::is_fifo(p) ? "pipe"
                                                            : std::to_string(std::hash<std::string>{}(readTestFile(p)));
    all += name + " " + kind + "\n";
  }
  return all;
}

// The catalog, its log (-wal) or its index (-shm) is no file: a named pipe
// or a folder at its place. SQLite is never given it: the catalog is not
// opened (the session runs on a temporary one), the error names the file
// and what it is, nothing beside it changes, and no open waits for a writer
// of the pipe, also where the catalog could only be read (a read-only disk).
TEST(CatalogOpeningTest, ACatalogLogOrIndexThatIsNoFileIsNotOpenedAndSaysWhichItIs) {
  struct Case {
    std::string name;   // the one that is no file
    bool pipe;          // a pipe, else a folder
    bool readOnlyDisk;  // on a disk mounted read-only
  };
  const std::vector<Case> cases = {
      {"catalog.sqlite", true, false},     {"catalog.sqlite", false, false}, {"catalog.sqlite-wal", false, false},
      {"catalog.sqlite-wal", true, false}, {"catalog.sqlite-shm", true, false}, {"catalog.sqlite", true, true},
      {"catalog.sqlite-wal", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (c.pipe ? " a pipe" : " a folder") + (c.readOnlyDisk ? " on a read-only disk" : ""));
    TempDir dir;
    const fs::path folder = dir.path() / "cat";
    const fs::path path = folder / "catalog.sqlite";
    if (c.name == "catalog.sqlite") {
      fs::create_directories(folder);
    } else {
      makeCatalog(path, 3);
    }
    const fs::path odd = folder / c.name;
    if (c.pipe) {
      ASSERT_EQ(::mkfifo(odd.c_str(), 0644), 0);
    } else {
      fs::create_directory(odd);
    }
    const std::string before = folderState(folder);
    std::unique_ptr<TestMount> mount;
    if (c.readOnlyDisk) {
      mount = TestMount::readOnly(folder);
      if (!mount) GTEST_SKIP() << "cannot mount here";
    }
    auto opened = std::async(std::launch::async, [&] { return CatalogOpening::open(path); });
    if (opened.wait_for(testing_support::kWaitLimit) != std::future_status::ready) {
      // A reader waits for a writer of the pipe: one comes, so that the test ends.
      const int writer = ::open(odd.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) ::close(writer);
      ADD_FAILURE() << "the open waited on the pipe";
    }
    const CatalogOpening opening = opened.get();
    EXPECT_FALSE(opening.store);
    EXPECT_EQ(opening.problem, CatalogOpening::Problem::other) << opening.error;
    const std::string kind = c.pipe ? "it is a named pipe" : "it is a folder";
    EXPECT_NE(opening.error.find("\"" + odd.string() + "\": " + kind), std::string::npos) << opening.error;
    mount.reset();
    EXPECT_EQ(folderState(folder), before);
  }
}

TEST(CatalogOpeningTest, ADamagedCatalogIsNotOpenedAndKeptAsItIs) {
  TempDir dir;
  const fs::path path = dir.path() / "cat" / "catalog.sqlite";
  makeCatalog(path, 400);
  fs::resize_file(path, fs::file_size(path) / 2);
  const std::string before = readTestFile(path);
  const CatalogOpening opening = CatalogOpening::open(path);
  EXPECT_FALSE(opening.store);
  EXPECT_EQ(opening.problem, CatalogOpening::Problem::damaged) << opening.error;
  EXPECT_FALSE(opening.error.empty());
  EXPECT_EQ(readTestFile(path), before);
}

}  // namespace
}  // namespace zelto
