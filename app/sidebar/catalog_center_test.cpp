/*
 * Exercises CatalogCenter end to end against a temporary data folder, with a relauncher that
 * merely counts its calls, so a restart can be answered without ending the process. The usual path
 * is to start an action, wait in idle until the disk work is back, then check the pending
 * question, the message and the files. What has to survive a restart is read back through
 * CatalogLocator and not from the centre. Each test gets its own fixture, but PATH and the other
 * environment variables belong to the whole process.
 */
#include "app/sidebar/catalog_center.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/library/library_model_test_support.h"
#include "catalog/catalog_store.h"
#include "photo/catalog_locator.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using testing_support::settle;
using testing_support::waitUntil;

class CatalogCenterTest : public ::testing::Test {
 protected:
  // The constructor used here reads the registry from disk, so each call behaves like a new
  // program start and sees whatever the test has written by then.
  std::unique_ptr<CatalogCenter> makeCentre() {
    return std::make_unique<CatalogCenter>(data, [this] { ++relaunches; });
  }
  /// Waits for the centre's disk work to come back.
  void idle(CatalogCenter& c) {
    settle(10);
    // A failed ASSERT here leaves this helper alone; the calling test goes on with its next
    // statement.
    ASSERT_TRUE(waitUntil([&] { return !c.busy(); }));
  }

  // Must be declared before data, whose initializer calls home.path(). The data folder is a child
  // of home, which leaves room for catalogs outside the data folder.
  TempHome home;
  fs::path data = home.path() / "data";
  int relaunches = 0;
};

TEST_F(CatalogCenterTest, CreateAndOpenAsksThenMarksActiveAndRelaunches) {
  auto centre = makeCentre();
  ASSERT_EQ(centre->registry().catalogs.size(), 1u);
  EXPECT_EQ(centre->activeEntry().name, "Main Catalog");

  // The outer blanks and tabs go while the inner space stays, so the folder is "Trip
  // 2024.zeltocatalog".
  centre->newCatalog(" \tTrip 2024\t ", false);
  idle(*centre);
  const fs::path folder = data / "Catalogs" / "Trip 2024.zeltocatalog";
  EXPECT_TRUE(fs::exists(folder / "catalog.sqlite"));
  ASSERT_EQ(centre->registry().catalogs.size(), 2u);  // re-read: observers see the new entry
  ASSERT_TRUE(centre->pendingEntry().has_value());
  const QVariantMap ask = centre->confirmationMap();
  EXPECT_EQ(ask["title"].toString(), "Open \"Trip 2024\"?");
  EXPECT_EQ(ask["text"].toString(),
            "Zelto closes the current catalog (\"Main Catalog\", nothing is lost) and restarts with the other one.");

  centre->answerConfirmation(false);  // Cancel: created and registered, nothing else
  idle(*centre);
  EXPECT_EQ(relaunches, 0);
  // Creating a catalog registers it but records no active one; that happens on the answer
  // "Restart".
  EXPECT_FALSE(CatalogLocator::loadRegistry(data).activeID.has_value());

  // Index 1 is the new catalog, since the main one comes first. Passing true for the running
  // import must put the warning in front of the usual text.
  centre->chooseCatalog(QString::fromStdString(centre->registry().catalogs[1].id), true);
  idle(*centre);
  EXPECT_TRUE(centre->confirmationMap()["text"].toString().startsWith(
      "An import is still running. It will be cancelled; files already copied stay where they are.\n\nZelto closes"));
  centre->answerConfirmation(true);
  idle(*centre);
  EXPECT_EQ(relaunches, 1);
  // Loaded afresh from disk, because the next process has nothing else to go by when it picks its
  // catalog.
  const CatalogRegistry stored = CatalogLocator::loadRegistry(data);
  EXPECT_EQ(stored.activeID, centre->registry().catalogs[1].id);
  EXPECT_TRUE(stored.catalogs[1].lastOpened.has_value());
  EXPECT_EQ(CatalogLocator::resolveActiveCatalog(data), folder);
}

TEST_F(CatalogCenterTest, ABackupOpensAsACatalogOfItsOwnAfterTheRestartQuestion) {
  const fs::path backup = data / "Backups" / "catalog-20261219-184005.sqlite";
  {
    CatalogStore store(data / "catalog.sqlite");
    store.writeBackup(backup.string());
  }
  // Read after the store above is closed; these bytes are the reference for both the copy and the
  // untouched backup.
  const std::string bytes = readTestFile(backup);
  struct Case {
    const char* file;
    const char* name;
  };
  // The full time stamp with an optional counter is turned into a date: "-2" gives "no. 2". A
  // counter with a leading zero ("-02") or a time of four digits ("1840") doesn't fit the pattern,
  // so the whole stem is kept after "Backup ".
  for (const Case& c : {Case{"catalog-20261219-184005.sqlite", "Backup of 2026-12-19 18.40.05"},
                        Case{"catalog-20261219-184005-2.sqlite", "Backup of 2026-12-19 18.40.05 no. 2"},
                        Case{"catalog-20261219-184005-02.sqlite", "Backup catalog-20261219-184005-02"},
                        Case{"catalog-20261219-1840.sqlite", "Backup catalog-20261219-1840"},
                        Case{"catalog-odd.sqlite", "Backup catalog-odd"}}) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(CatalogCenter::backupCatalogName(fs::path("/b") / c.file), c.name);
  }
  auto centre = makeCentre();
  centre->openBackup(QString::fromStdString(backup.string()), false);
  idle(*centre);
  const fs::path folder = data / "Catalogs" / "Backup of 2026-12-19 18.40.05.zeltocatalog";
  EXPECT_EQ(readTestFile(folder / "catalog.sqlite"), bytes);
  EXPECT_EQ(readTestFile(backup), bytes);
  ASSERT_TRUE(centre->pendingEntry().has_value());
  EXPECT_EQ(centre->confirmationMap()["title"].toString(), "Open \"Backup of 2026-12-19 18.40.05\"?");
  // The centre stays usable after this answer, as the test's relauncher returns; the failing
  // backups below go through the same object.
  centre->answerConfirmation(true);
  idle(*centre);
  EXPECT_EQ(relaunches, 1);
  EXPECT_EQ(CatalogLocator::resolveActiveCatalog(data), folder);

  // A backup that is gone, or empty, is no catalog: nothing is made of it.
  writeTestFile(data / "Backups" / "catalog-empty.sqlite", "");
  // The first name was never written, the second is a file of zero bytes. Both must end in the
  // same message.
  for (const char* name : {"catalog-gone.sqlite", "catalog-empty.sqlite"}) {
    SCOPED_TRACE(name);
    centre->openBackup(QString::fromStdString((data / "Backups" / name).string()), false);
    idle(*centre);
    EXPECT_EQ(centre->messageText().toStdString(),
              "Could not open the backup: " + std::string(name) + " is not a sound catalog (empty, damaged or missing)");
  }
  EXPECT_EQ(centre->registry().catalogs.size(), 2u) << "the main catalog and the sound backup";
}

// The catalog that a backup opens as is checked as the backup was, also when
// it is already there: an earlier copy that is still sound opens as it is;
// one damaged since, or another catalog that took the name, is left as it
// is and the backup is copied again beside it.
TEST_F(CatalogCenterTest, TheCopyABackupOpensAsIsCheckedAgain) {
  const fs::path backup = data / "Backups" / "catalog-20261219-184005.sqlite";
  {
    CatalogStore store(data / "catalog.sqlite");
    store.writeBackup(backup.string());
  }
  const std::string bytes = readTestFile(backup);
  const fs::path catalogs = data / "Catalogs";
  const fs::path earlier = catalogs / "Backup of 2026-12-19 18.40.05.zeltocatalog" / "catalog.sqlite";
  const fs::path beside = catalogs / "Backup of 2026-12-19 18.40.05 (2).zeltocatalog" / "catalog.sqlite";
  // copy_file fails when its target exists, so this relies on the catalogs folder having been
  // removed at the start of the case.
  const auto copied = [&] {
    fs::create_directories(earlier.parent_path());
    fs::copy_file(backup, earlier);
  };
  struct Case {
    const char* name;
    std::function<void()> leave;  // what an earlier day left where the copy goes
    fs::path opens;
  };
  // The last case is a sound database with other contents, so being sound is not enough for reuse:
  // it must also match the backup. The two cases before it have the right name but lost half or
  // all of their bytes.
  const Case cases[] = {
      {"an earlier copy, sound", copied, earlier},
      {"an earlier copy damaged since", [&] { copied(), fs::resize_file(earlier, fs::file_size(earlier) / 2); }, beside},
      {"an earlier copy emptied", [&] { copied(), fs::resize_file(earlier, 0); }, beside},
      {"another catalog of that name", [&] { CatalogStore other(earlier); }, beside},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The backup lies in "Backups", outside this folder, and so survives for the next case.
    fs::remove_all(catalogs);
    k.leave();
    const std::string left = readTestFile(earlier);
    // A new centre for each case, so that a question still pending from the case before can't
    // satisfy the check below.
    auto centre = makeCentre();
    centre->openBackup(QString::fromStdString(backup.string()), false);
    idle(*centre);
    ASSERT_TRUE(centre->pendingEntry().has_value()) << centre->messageText().toStdString();
    EXPECT_EQ(centre->pendingEntry()->databaseURL(), k.opens);
    // For the sound earlier copy the path check above is enough; here the contents and the "(2)"
    // in the title are checked too.
    if (k.opens == beside) {
      EXPECT_TRUE(fs::exists(beside) && readTestFile(beside) == bytes) << "a copy of the backup opens";
      EXPECT_EQ(centre->confirmationMap()["title"].toString().toStdString(), "Open \"Backup of 2026-12-19 18.40.05 (2)\"?");
    }
    // Compared inside EXPECT_TRUE, so a failure doesn't print whole databases.
    EXPECT_TRUE(readTestFile(earlier) == left) << "what was there is left as it was";
  }
}

// Two backups of one catalog made within a minute open as two catalogs,
// each a copy of its own backup: the second never opens the first's copy.
TEST_F(CatalogCenterTest, BackupsOfOneMinuteOpenAsCatalogsOfTheirOwn) {
  // The names differ in the seconds alone, 18.40.05 against 18.40.50; a catalog name cut to the
  // minute would be the same for both.
  const fs::path first = data / "Backups" / "catalog-20261219-184005.sqlite",
                 second = data / "Backups" / "catalog-20261219-184050.sqlite";
  {
    CatalogStore store(data / "catalog.sqlite");
    store.writeBackup(first.string());
    NewImage photo;
    photo.absolutePath = "/p/a.cr2";
    photo.contentHash = "a";
    // Inserted between the two backups so that their contents differ; with equal bytes the
    // comparison below could not tell which one was opened.
    store.insertImages({photo});
    store.writeBackup(second.string());
  }
  auto centre = makeCentre();
  std::vector<fs::path> opened;
  for (const fs::path& backup : {first, second}) {
    SCOPED_TRACE(backup.filename().string());
    centre->openBackup(QString::fromStdString(backup.string()), false);
    idle(*centre);
    ASSERT_TRUE(centre->pendingEntry().has_value()) << centre->messageText().toStdString();
    opened.push_back(centre->pendingEntry()->databaseURL());
    EXPECT_TRUE(readTestFile(opened.back()) == readTestFile(backup)) << "a copy of the backup chosen";
    // Declined so that the second round starts without the first backup's question.
    centre->answerConfirmation(false);
    idle(*centre);
  }
  EXPECT_NE(opened[0], opened[1]);
}

TEST_F(CatalogCenterTest, BlankNamesAndTheOpenCatalogDoNothing) {
  auto centre = makeCentre();
  centre->newCatalog(" \t ", false);
  // No active catalog is recorded in this data folder, so the main catalog is the open one and
  // choosing it asks nothing.
  centre->chooseCatalog(QString::fromStdString(std::string(CatalogRegistry::mainCatalogID)), false);
  idle(*centre);
  // The blank name must stop before the disk is touched, so not even the parent folder appears.
  EXPECT_FALSE(fs::exists(data / "Catalogs"));
  EXPECT_FALSE(centre->pendingEntry().has_value());
  EXPECT_TRUE(centre->messageText().isEmpty());
}

TEST_F(CatalogCenterTest, FailuresBecomeMessages) {
  auto centre = makeCentre();
  // A folder that cannot be created: "Catalogs" is a file.
  writeTestFile(data / "Catalogs", "not a folder");
  centre->newCatalog("Trip", false);
  idle(*centre);
  EXPECT_TRUE(centre->messageText().startsWith("Could not create the catalog: ")) << centre->messageText().toStdString();
  // The text after the prefix has to name the folder that could not be made.
  EXPECT_TRUE(centre->messageText().contains("Trip.zeltocatalog")) << centre->messageText().toStdString();
  // Clears the blocking file so the later steps don't fail because of it.
  fs::remove(data / "Catalogs");

  // A folder without a database is no catalog; the registry is unchanged.
  fs::create_directories(home.path() / "Holiday.zeltocatalog");
  centre->openOtherCatalog(QUrl::fromLocalFile(QString::fromStdString((home.path() / "Holiday.zeltocatalog").string())), false);
  idle(*centre);
  // Unlike newCatalog, this action shows the error without a prefix.
  EXPECT_EQ(centre->messageText(), "\"Holiday.zeltocatalog\" is not a Zelto catalog folder.");
  EXPECT_EQ(CatalogLocator::loadRegistry(data).catalogs.size(), 1u);

  // A registered catalog whose database has gone.
  const CatalogEntry gone = CatalogCenter::openCatalogStore("Gone", home.path(), data);
  fs::remove_all(gone.path);
  // The entry is passed directly because the centre last read its registry before "Gone" was
  // added, so a lookup by id would not find it there.
  centre->confirmOpen(gone, false);
  idle(*centre);
  EXPECT_EQ(centre->messageText().toStdString(),
            "The catalog \"Gone\" could not be found at " + gone.path + ". Is its disk connected?");
  EXPECT_FALSE(centre->pendingEntry().has_value());
}

TEST_F(CatalogCenterTest, ShowingTheFolderSaysWhenNothingCanShowIt) {
  // No file manager on a session bus, and the desktop's opener not on the (empty) search path.
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  const fs::path nothing = home.path() / "empty-path";
  fs::create_directories(nothing);
  // Kept for the end of the test, since the changed search path would otherwise reach later tests
  // in this process.
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", QByteArray::fromStdString(nothing.string()));
  auto centre = makeCentre();
  centre->showActiveFolder();
  // Waits for the message itself. EXPECT rather than ASSERT lets a failure still reach the line
  // that restores PATH.
  EXPECT_TRUE(waitUntil([&] { return centre->messageText().startsWith("No file manager on this computer could show"); }))
      << centre->messageText().toStdString();
  qputenv("PATH", path);
}

TEST_F(CatalogCenterTest, AnExistingCatalogIsReusedUnchanged) {
  const CatalogEntry first = CatalogCenter::openCatalogStore("Studio", home.path(), data);
  // The temporary store closes at the end of this statement, before the catalog is opened again.
  // The collection is the mark that shows whether the database was replaced.
  CatalogStore(first.databaseURL()).createCollection("Kept");
  const CatalogEntry again = CatalogCenter::openCatalogStore("Studio", home.path(), data);
  EXPECT_EQ(again.id, first.id);
  EXPECT_EQ(CatalogStore(again.databaseURL()).collections().size(), 1u);

  // Opening its folder in the open dialog reuses the entry as well.
  auto centre = makeCentre();
  // The trailing slash makes the path differ from the registered one as text; it must still be
  // matched to the same entry.
  centre->openOtherCatalog(QUrl::fromLocalFile(QString::fromStdString(first.path + "/")), false);
  idle(*centre);
  ASSERT_TRUE(centre->pendingEntry().has_value());
  EXPECT_EQ(centre->pendingEntry()->id, first.id);
}

TEST_F(CatalogCenterTest, TheActiveEntryFollowsTheOpenFolder) {
  const CatalogEntry other = CatalogCenter::openCatalogStore("Other", home.path(), data);
  // Written to disk before any centre exists, as an earlier process would have left it.
  CatalogRegistry::setActiveCatalog(other, data);
  EXPECT_EQ(makeCentre()->activeEntry().id, other.id);
  // The folder and its registry entry remain, still marked active; the missing database file alone
  // sends the next start to the main catalog.
  fs::remove(other.databaseURL());  // database missing at start: the main catalog opens
  EXPECT_EQ(makeCentre()->activeEntry().name, "Main Catalog");
}

}  // namespace
}  // namespace zelto
