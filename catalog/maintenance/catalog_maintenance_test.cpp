// Tests of the file check, relinking and verified backups on real files.
#include <gtest/gtest.h>

#include "catalog/catalog_sql.h"
#include "catalog/catalog_test_support.h"
#include "photo/mount_info.h"
#include "platform/fs/fs_error.h"
#include "tests/support/named_pipe.h"
#include "tests/support/test_mount.h"
#include "tests/support/wait_limits.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "catalog/db/database_writer.h"

namespace zelto {
namespace {

using namespace testing_support;

TEST(CatalogMaintenance, FileCheckCountsEveryTransition) {
  FileCatalog c;
  EXPECT_EQ(c.store->verifyFiles(), CatalogStore::VerifyReport{});
  const auto root = c.dir.path().string();
  writeTestFile(root + "/here/a.cr2", "x");
  c.store->insertImages({photo(root + "/here/a.cr2"), photo(root + "/gone/b.cr2"),
                         photo("/NAS/Shoot/c.cr2"), photo("/NAS/Shoot/Day2/d.cr2"),
                         photo("/NAS/Shooting/e.cr2")});
  exec(*c.store, "INSERT INTO archive_location (folderPath, state, originalPath, archivePath, "
                 "volumeRoot, archivedAt) VALUES ('/NAS/Shoot', 'moved', '/o', '/a', ?, 0)",
       {root + "/unmounted-volume"});
  CatalogStore::VerifyReport first = c.store->verifyFiles();
  EXPECT_EQ(first, (CatalogStore::VerifyReport{5, 2, 0, 0, 2, 0}));
  EXPECT_EQ(c.store->missingFileCount(), 2);

  writeTestFile(root + "/gone/b.cr2", "x");
  std::filesystem::create_directories(root + "/unmounted-volume");  // the volume is back
  CatalogStore::VerifyReport second = c.store->verifyFiles();
  EXPECT_EQ(second, (CatalogStore::VerifyReport{5, 2, 1, 1, 0, 0}));
}

// A share mounted at a folder of its own (as fstab puts one at /srv/nas),
// the destination of an earlier archive run that moved a folder there:
// unmounted, it leaves its folder behind, empty, and its photos read
// offline from the volume the catalog recorded with the folder, not
// missing. No setting of today names the share.
TEST(CatalogMaintenance, PhotosOnAnUnmountedShareReadOfflineFromTheCatalogsRecord) {
  FileCatalog c;
  const std::filesystem::path share = c.dir.path() / "srv-nas";
  auto mount = TestMount::tmpfs(share, 1 << 20);
  if (!mount) GTEST_SKIP() << "cannot mount here";
  const std::filesystem::path folder = share / "Archive" / "2024-05 Lisbon";
  writeTestFile(folder / "a.cr2", "x");
  c.store->insertImages({photo((folder / "a.cr2").string())});
  ArchiveLocation moved;
  moved.folderPath = folder.string();
  moved.state = ArchiveLocationState::moved;
  moved.originalPath = (c.dir.path() / "Photos" / "2024-05 Lisbon").string();
  moved.archivePath = folder.string();
  moved.volumeRoot = share.string();
  const MountInfo::VolumeIdentity identity = MountInfo::volumeIdentity(folder.string());
  ASSERT_TRUE(identity.volumeName || identity.volumeUUID) << "the share names itself";
  moved.volumeName = identity.volumeName;
  moved.volumeUUID = identity.volumeUUID;
  exec(*c.store, "INSERT INTO archive_location (folderPath, state, originalPath, archivePath, volumeRoot, "
                 "volumeName, volumeUUID, archivedAt) VALUES (?, 'moved', ?, ?, ?, ?, ?, 0)",
       {moved.folderPath, moved.originalPath, moved.archivePath, moved.volumeRoot,
        catalog_sql::optionalText(moved.volumeName), catalog_sql::optionalText(moved.volumeUUID)});
  EXPECT_EQ(c.store->verifyFiles(), (CatalogStore::VerifyReport{1, 0, 0, 0, 0, 0})) << "present on the share";
  EXPECT_TRUE(moved.isVolumeAvailable());

  mount.reset();
  ASSERT_TRUE(std::filesystem::is_directory(share)) << "the folder stays behind";
  EXPECT_FALSE(moved.isVolumeAvailable());
  EXPECT_EQ(c.store->verifyFiles(), (CatalogStore::VerifyReport{1, 0, 0, 0, 1, 0}));
  EXPECT_EQ(c.store->missingFileCount(), 0);
}

// Another file system mounted where the archive was, holding files of the
// same names: its photos read offline, as the archive's volume is not there,
// and the location says that another volume is mounted in its place. A
// record made before sources were kept learns its volume's at the first
// check that finds it.
TEST(CatalogMaintenance, AnotherVolumeWhereTheArchiveWasReadsOffline) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TestMount>(const std::filesystem::path& at, int which)> mount;
    bool oldRecord;
  };
  const Case cases[] = {
      {"two shares", [](const auto& at, int which) {
         return TestMount::tmpfs(at, 1 << 20, which ? "other-server:/photos" : "nas:/photos");
       }, false},
      {"two disks, no udev links", [](const auto& at, int which) {
         return TestMount::ext4(at.parent_path() / ("disk" + std::to_string(which) + ".img"), at, 8 << 20);
       }, false},
      {"a record without the source", [](const auto& at, int which) {
         return TestMount::tmpfs(at, 1 << 20, which ? "other-server:/photos" : "nas:/photos");
       }, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    FileCatalog c;
    const std::filesystem::path share = c.dir.path() / "srv-nas";
    auto mount = k.mount(share, 0);
    if (!mount) GTEST_SKIP() << "cannot mount here";
    const std::filesystem::path folder = share / "Archive";
    writeTestFile(folder / "a.cr2", "x");
    c.store->insertImages({photo((folder / "a.cr2").string())});
    MountInfo::VolumeIdentity identity = MountInfo::volumeIdentity(folder.string());
    if (k.oldRecord) identity = {identity.volumeName, std::nullopt, std::nullopt};
    ArchiveLocation moved;
    moved.folderPath = folder.string();
    moved.state = ArchiveLocationState::moved;
    moved.originalPath = (c.dir.path() / "Photos").string();
    moved.archivePath = folder.string();
    moved.volumeRoot = share.string();
    moved.volumeName = identity.volumeName;
    moved.volumeUUID = identity.volumeUUID;
    moved.volumeSource = identity.volumeSource;
    c.store->recordArchiveMove(moved, false);
    EXPECT_EQ(c.store->verifyFiles(), (CatalogStore::VerifyReport{1, 0, 0, 0, 0, 0})) << "present on the archive";

    mount.reset();
    auto other = k.mount(share, 1);
    ASSERT_TRUE(other);
    writeTestFile(folder / "a.cr2", "other bytes");
    EXPECT_EQ(c.store->verifyFiles(), (CatalogStore::VerifyReport{1, 0, 0, 0, 1, 0})) << "offline";
    ASSERT_EQ(c.store->archiveLocations().size(), 1u);
    EXPECT_EQ(c.store->archiveLocations().front().volumeState(), ArchiveLocation::VolumeState::otherVolume);
  }
}

// A share whose server stopped answering (bindfs stopped with SIGSTOP)
// holds the check for a few seconds at most: its photos are reported as not
// answering and keep the status they had (the stall is stored nowhere),
// while a local photo beside them is checked as ever. Once the share
// answers, the next check finds its photos present without a change. So
// too where the share is an archive's volume, which the check otherwise
// looks at (is it there, is it the one recorded) before its files.
TEST(CatalogMaintenance, FileCheckLeavesAStalledSharesPhotosAsTheyWere) {
  for (const bool archive : {false, true}) {
    SCOPED_TRACE(archive ? "an archive's volume" : "a share");
    FileCatalog c;
    const auto root = c.dir.path();
    for (const char* name : {"a.cr2", "b.cr2"}) writeTestFile(root / "real" / name, "x");
    writeTestFile(root / "local.cr2", "x");
    auto volume = FuseMount::bindfs(root / "real", root / "share", "entry_timeout=0,attr_timeout=0");
    if (!volume) GTEST_SKIP() << "bindfs or /dev/fuse is not usable here";
    const std::string a = (root / "share/a.cr2").string(), b = (root / "share/b.cr2").string();
    c.store->insertImages({photo(a), photo(b), photo((root / "local.cr2").string())});
    if (archive) {
      const MountInfo::VolumeIdentity identity = MountInfo::volumeIdentity((root / "share").string());
      ArchiveLocation moved;
      moved.folderPath = (root / "share").string();
      moved.state = ArchiveLocationState::moved;
      moved.originalPath = (root / "Photos").string();
      moved.archivePath = moved.folderPath;
      moved.volumeRoot = moved.folderPath;
      moved.volumeName = identity.volumeName;
      moved.volumeUUID = identity.volumeUUID;
      moved.volumeSource = identity.volumeSource;
      c.store->recordArchiveMove(moved, false);
    }
    ASSERT_EQ(c.store->verifyFiles(), (CatalogStore::VerifyReport{3, 0, 0, 0, 0, 0}));
    std::filesystem::remove(root / "local.cr2");
    volume->stopServer();
    auto check = std::async(std::launch::async, [&] { return c.store->verifyFiles(); });
    if (check.wait_for(kWaitLimit) != std::future_status::ready) {
      volume.reset();  // the server ends, and the check with it
      FAIL() << "the check waits on the stalled share";
    }
    CatalogStore::VerifyReport stalled = check.get();
    std::sort(stalled.unanswered.begin(), stalled.unanswered.end());
    EXPECT_EQ(stalled, (CatalogStore::VerifyReport{3, 1, 0, 0, 0, 0, {a, b}}));
    EXPECT_EQ(c.store->missingFileCount(), 1) << "only the local photo is gone";
    EXPECT_EQ(c.store->offlineFileCount(), 0) << "a stall is not stored as offline";

    volume->continueServer();
    // Until the opens the stalled check gave up on have ended, a file may
    // still read as not answering, alone or with its volume; no check on
    // the way changes a stored status.
    CatalogStore::VerifyReport answered;
    bool changedNothing = true;
    EXPECT_TRUE(pollUntil([&] {
      answered = c.store->verifyFiles();
      changedNothing = changedNothing && answered.nowMissing == 0 && answered.restored == 0 &&
                       answered.nowOffline == 0 && answered.backOnline == 0;
      return answered.unanswered.empty() && answered.notAnswering.empty();
    })) << "the share answers again";
    EXPECT_TRUE(changedNothing) << "a check while the share came back changed a stored status";
    EXPECT_EQ(answered, (CatalogStore::VerifyReport{3, 0, 0, 1, 0, 0})) << "its photos read present as before";
  }
}

// One file of a share that never answers (a damaged sector, a file locked
// on the server) is judged alone: the rest of its folder is checked as
// ever (a file gone from it reads missing), and only that file is reported
// as not answering, its volume answering.
TEST(CatalogMaintenance, FileCheckJudgesAFileThatNeverAnswersAlone) {
  FileCatalog c;
  const auto root = c.dir.path();
  const std::vector<std::string> names{"IMG_0001.CR2", "IMG_0002.CR2", "IMG_0003.CR2", "IMG_0004.CR2"};
  for (const std::string& name : names) writeTestFile(root / "real" / name, "x");
  const auto volume = FuseMount::slow(root / "real", root / "share", std::chrono::milliseconds(0),
                                      std::chrono::milliseconds(0), "IMG_0001.CR2");
  if (!volume) GTEST_SKIP() << "/dev/fuse is not usable here";
  std::vector<NewImage> photos;
  for (const std::string& name : names) photos.push_back(photo((root / "share" / name).string()));
  c.store->insertImages(photos);
  std::filesystem::remove(root / "real/IMG_0004.CR2");
  const CatalogStore::VerifyReport report = c.store->verifyFiles();
  CatalogStore::VerifyReport expected{4, 1, 0, 0, 0, 0};
  expected.notAnswering = {(root / "share/IMG_0001.CR2").string()};
  EXPECT_EQ(report, expected);
  EXPECT_EQ(c.store->missingFileCount(), 1) << "the folder's other files were checked";
}

// A photo found gone when it is opened is marked at once, without a check
// of the whole catalog: only its own row changes.
TEST(CatalogMaintenance, FileCheckOfChosenFilesTouchesOnlyThem) {
  FileCatalog c;
  const auto root = c.dir.path().string();
  for (const char* name : {"/a.cr2", "/b.cr2", "/c.cr2"}) writeTestFile(root + name, "x");
  c.store->insertImages({photo(root + "/a.cr2"), photo(root + "/b.cr2"), photo(root + "/c.cr2")});
  ASSERT_EQ(c.store->verifyFiles().nowMissing, 0);
  std::filesystem::rename(root + "/a.cr2", root + "/renamed.cr2");
  std::filesystem::remove(root + "/b.cr2");
  const CatalogStore::VerifyReport r = c.store->verifyFilesAt({root + "/a.cr2", root + "/not-catalogued.cr2"});
  EXPECT_EQ(r, (CatalogStore::VerifyReport{1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(c.store->missingFileCount(), 1);  // b.cr2 waits for the next full check
  EXPECT_EQ(c.store->verifyFiles().nowMissing, 1);
  EXPECT_EQ(c.store->missingFileCount(), 2);
}

TEST(CatalogMaintenance, RelinkMovesExactFolderPrefixOnly) {
  auto store = CatalogStore::inMemory();
  store->insertImages({photo("/Photos/Old/a.raw"), photo("/Photos/Old/Sub/b.raw"),
                       photo("/Photos/Older/c.raw"), photo("/photos/old/d.raw"),
                       photo("/Photos/New/taken.raw")});
  store->setFolderAlias("/Photos/Old", "Old name");
  store->setFolderAlias("/Photos/Old/Sub", "Sub name");
  store->setFolderAlias("/Photos/New/Sub", "Kept");
  EXPECT_EQ(store->relinkFolder("/Photos/Old/", "/Photos/New"), 2);
  EXPECT_EQ(store->cataloguedPaths("/Photos/New"),
            (std::set<std::string>{"/Photos/New/a.raw", "/Photos/New/Sub/b.raw",
                                   "/Photos/New/taken.raw"}));
  EXPECT_EQ(store->cataloguedPaths("/Photos/Older").size(), 1u);
  EXPECT_EQ(store->cataloguedPaths("/photos/old").size(), 1u);
  EXPECT_EQ(store->folderAliases(),
            (std::map<std::string, std::string>{{"/Photos/New", "Old name"},
                                                {"/Photos/New/Sub", "Kept"}}));
  EXPECT_EQ(store->relinkFolder("/x", "/x/"), 0);
  EXPECT_EQ(store->relinkFolder("", "/x"), 0);

  store->insertImages({photo("/Photos/Older/a.raw")});
  try {
    store->relinkFolder("/Photos/New", "/Photos/Older");
    FAIL();
  } catch (const CatalogMaintenanceError& e) {
    EXPECT_EQ(e.kase, CatalogMaintenanceError::Case::relinkConflict);
    EXPECT_EQ(e.path, "/Photos/Older/a.raw");
  }
  EXPECT_EQ(store->cataloguedPaths("/Photos/New").size(), 3u);  // nothing moved

  // A failure that is no taken path is not reported as a conflict.
  store->writer().write([](Database& db) {
    db.executeScript("CREATE TEMP TRIGGER fail_move BEFORE UPDATE ON file BEGIN "
                     "INSERT INTO no_such_table VALUES (1); END");
  });
  try {
    store->relinkFolder("/Photos/New", "/Photos/Elsewhere");
    FAIL();
  } catch (const CatalogMaintenanceError& e) {
    FAIL() << e.what();
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("no_such_table"), std::string::npos) << e.what();
  }
  EXPECT_EQ(store->cataloguedPaths("/Photos/New").size(), 3u);
}

TEST(CatalogMaintenance, BackupsAreVerifiedSelfContainedAndRolled) {
  FileCatalog c;
  c.store->insertImages({photo("/p/a")});
  EXPECT_TRUE(c.store->checkIntegrity().empty());
  const auto folder = c.dir.path() / "cat" / "Backups";
  const auto dest = folder / "catalog-manual.sqlite";
  writeTestFile(dest.string() + ".partial", "stale");
  c.store->writeBackup(dest);
  EXPECT_FALSE(std::filesystem::exists(dest.string() + ".partial"));
  EXPECT_FALSE(std::filesystem::exists(dest.string() + "-wal"));
  {
    CatalogStore copy(dest);
    EXPECT_EQ(copy.imageCount(), 1);
  }
  std::filesystem::remove(dest.string() + "-wal");
  std::filesystem::remove(dest.string() + "-shm");
  try {
    c.store->writeBackup(dest);
    FAIL();
  } catch (const FsError& e) {
    EXPECT_EQ(e.kase, FsError::Case::alreadyExists);
  }

  // The rolling set: old backups, a due check, and pruning to `keep`.
  const auto whole = c.dir.path() / "whole.sqlite";
  std::filesystem::rename(dest, whole);
  const auto now = std::chrono::system_clock::now();
  for (int i = 0; i < 12; ++i) {
    const auto p = folder / ("catalog-old" + std::to_string(i) + ".sqlite");
    std::filesystem::copy_file(whole, p);
    std::filesystem::last_write_time(
        p, std::chrono::file_clock::from_sys(now - std::chrono::hours(25 + i)));
  }
  writeTestFile(folder / "notes.txt", "ignored");
  EXPECT_EQ(CatalogBackups::backUpIfDue(*c.store, folder, 10, now - std::chrono::hours(2), 86400),
            std::nullopt);  // the newest is 23 hours old then
  auto made = CatalogBackups::backUpIfDue(*c.store, folder, 10, now, 86400);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->filename().string(), "catalog-" + formatDate(now, "yyyyMMdd-HHmmss") + ".sqlite");
  auto listed = CatalogBackups::list(folder);
  ASSERT_EQ(listed.size(), 10u);
  EXPECT_EQ(listed.front().url, *made);
  EXPECT_TRUE(std::filesystem::exists(folder / "notes.txt"));
  ASSERT_TRUE(CatalogBackups::backUpIfDue(*c.store, folder, 0, now + std::chrono::hours(30), 86400));
  EXPECT_EQ(CatalogBackups::list(folder).size(), 1u);
}

// Backups made within the same second (the time in a name) each get a name
// of their own, numbered after the first; the listing takes the later ones
// as newer, so that the restore offer names the last one made, and reads
// the earlier names as ever.
TEST(CatalogMaintenance, BackupsOfOneSecondGetNamesOfTheirOwnInTheOrderMade) {
  FileCatalog c;
  const auto folder = c.dir.path() / "Backups";
  const auto now = std::chrono::system_clock::now();
  const std::string stamp = formatDate(now, "yyyyMMdd-HHmmss");
  c.store->writeBackup(folder / "catalog-19990101-120000.sqlite");
  std::vector<std::filesystem::path> made;
  for (int i = 0; i < 3; ++i) {
    c.store->insertImages({photo("/p/" + std::to_string(i))});
    auto url = CatalogBackups::backUpIfDue(*c.store, folder, 10, now, 0);
    ASSERT_TRUE(url) << "backup " << i;
    made.push_back(*url);
  }
  const std::vector<std::string> names = {"catalog-" + stamp + ".sqlite", "catalog-" + stamp + "-2.sqlite",
                                          "catalog-" + stamp + "-3.sqlite"};
  for (std::size_t i = 0; i < made.size(); ++i) EXPECT_EQ(made[i].filename().string(), names[i]);
  const auto listed = CatalogBackups::list(folder);
  ASSERT_EQ(listed.size(), 4u);
  const auto named = std::chrono::file_clock::from_sys(*parseDate(stamp, "yyyyMMdd-HHmmss"));
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(listed[i].url, made[2 - i]) << "newest first";
    EXPECT_EQ(listed[i].date, named) << "dated by its name";
  }
  EXPECT_EQ(listed[3].url.filename(), "catalog-19990101-120000.sqlite");
  EXPECT_EQ(CatalogStore(made.back()).imageCount(), 3) << "the last made holds what was there then";
  EXPECT_EQ(CatalogBackups::newestUsable(folder, std::nullopt)->backup.url, made.back());
}

// A backup is dated by the time in its name, which a copy or a restore of
// the folder does not change: one named for 1999 and touched today is the
// oldest. Its identity is the catalog's, read from the header alone.
TEST(CatalogMaintenance, BackupsAreDatedByTheirNamesAndCarryTheCatalogsIdentity) {
  FileCatalog c;
  const auto folder = c.dir.path() / "Backups";
  const auto now = std::chrono::system_clock::now();
  const auto old = folder / "catalog-19990101-120000.sqlite";
  const auto recent = folder / "catalog-20261201-100000.sqlite";
  c.store->writeBackup(old);
  c.store->writeBackup(recent);
  std::filesystem::last_write_time(old, std::chrono::file_clock::from_sys(now));
  std::filesystem::last_write_time(recent, std::chrono::file_clock::from_sys(now - std::chrono::hours(72)));
  const auto listed = CatalogBackups::list(folder);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed.front().url, recent);
  EXPECT_EQ(listed.front().date, std::chrono::file_clock::from_sys(*parseDate("20261201-100000", "yyyyMMdd-HHmmss")));

  c.store.reset();  // closed: its header holds what its log held
  const auto identity = CatalogBackups::catalogIdentity(c.path);
  ASSERT_TRUE(identity);
  EXPECT_NE(*identity, 0);
  EXPECT_EQ(CatalogBackups::catalogIdentity(recent), identity);
  EXPECT_EQ(CatalogBackups::newestUsable(folder, identity), (CatalogBackups::Offer{listed.front(), true}));
  EXPECT_EQ(CatalogBackups::newestUsable(folder, *identity + 1), std::nullopt) << "another catalog's";
  std::filesystem::resize_file(c.path, 4096);  // the header survives the damage
  EXPECT_EQ(CatalogBackups::catalogIdentity(c.path), identity);
  writeTestFile(folder / "notes.sqlite", "no database");
  EXPECT_EQ(CatalogBackups::catalogIdentity(folder / "notes.sqlite"), std::nullopt);
}

// A backup named later than now (a start whose clock was ahead, a copy from
// another machine) is no newer than its file: whether one is due goes by the
// older of the two, and one that is later than now as well stops nothing.
TEST(CatalogMaintenance, ABackupNamedInTheFutureDoesNotStopTheNextOne) {
  FileCatalog c;
  const auto now = std::chrono::system_clock::now();
  const auto ago = [&](std::chrono::hours h) { return std::chrono::file_clock::from_sys(now - h); };
  struct Case {
    const char* what;
    std::filesystem::file_time_type modified;
    bool due;
  };
  for (const Case& k : {Case{"made with the clock a year ahead", ago(std::chrono::hours(-24 * 365)), true},
                        Case{"copied here two hours ago", ago(std::chrono::hours(2)), false},
                        Case{"copied here two days ago", ago(std::chrono::hours(48)), true}}) {
    const auto folder = c.dir.path() / k.what;
    const auto ahead = folder / ("catalog-" + formatDate(now + std::chrono::hours(24 * 365), "yyyyMMdd-HHmmss") + ".sqlite");
    c.store->writeBackup(ahead);
    std::filesystem::last_write_time(ahead, k.modified);
    const auto made = CatalogBackups::backUpIfDue(*c.store, folder, 10, now, 86400);
    EXPECT_EQ(made.has_value(), k.due) << k.what;
    EXPECT_TRUE(std::filesystem::exists(ahead)) << k.what << ": the backup is kept";
    if (!made) continue;
    EXPECT_EQ(CatalogBackups::backUpIfDue(*c.store, folder, 10, now + std::chrono::hours(1), 86400), std::nullopt)
        << k.what << ": the one just made is an hour old then";
  }
}

// As many backups named in the future as are kept: the one made now stays
// (it is what the catalog holds now), and the oldest of the others goes.
TEST(CatalogMaintenance, ABackupMadeBesideBackupsNamedInTheFutureIsKept) {
  FileCatalog c;
  const auto folder = c.dir.path() / "Backups";
  const auto now = std::chrono::system_clock::now();
  std::vector<std::filesystem::path> ahead;
  for (int days : {365, 366}) {
    ahead.push_back(folder / ("catalog-" + formatDate(now + std::chrono::hours(24 * days), "yyyyMMdd-HHmmss") + ".sqlite"));
    c.store->writeBackup(ahead.back());
  }
  const auto made = CatalogBackups::backUpIfDue(*c.store, folder, 2, now, 86400);
  ASSERT_TRUE(made);
  EXPECT_TRUE(std::filesystem::exists(*made)) << "the backup just made is kept";
  EXPECT_TRUE(std::filesystem::exists(ahead[1]));
  EXPECT_FALSE(std::filesystem::exists(ahead[0])) << "two are kept";
}

// Files named as backups that hold no whole catalog (left by other programs,
// a copy cut short, a pipe): nine of a kind, named for 2099, beside three
// sound backups made three to five days ago. They neither count as a backup
// made (also when their times are fresh) nor take a kept place: the sound
// ones stay, the oldest of them go as ever, and the others are left alone.
TEST(CatalogMaintenance, OnlySoundBackupsCountAsMadeAndTakeTheKeptPlaces) {
  FileCatalog c;
  c.store->insertImages({photo("/p/a")});
  TempDir made;
  const auto whole = made.path() / "whole.sqlite";
  c.store->writeBackup(whole);
  const auto wholeSize = std::filesystem::file_size(whole);
  ASSERT_GE(wholeSize, 8192u);
  std::vector<std::unique_ptr<NamedPipe>> pipes;
  using Make = std::function<void(const std::filesystem::path&)>;
  struct Kind {
    const char* name;
    Make make;
  };
  const Kind kinds[] = {
      {"an empty file", [](const auto& p) { writeTestFile(p, ""); }},
      {"a named pipe", [&](const auto& p) { pipes.push_back(std::make_unique<NamedPipe>(p)); }},
      {"random bytes",
       [](const auto& p) {
         std::string bytes(20000, '\0');
         for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919 + 13) % 251);
         writeTestFile(p, bytes);
       }},
      {"a folder", [](const auto& p) { std::filesystem::create_directory(p); }},
      {"a link to a sound backup", [&](const auto& p) { std::filesystem::create_symlink(whole, p); }},
      {"a backup cut short",
       [&](const auto& p) {
         std::filesystem::copy_file(whole, p);
         std::filesystem::resize_file(p, wholeSize - 4096);
       }},
  };
  const auto now = std::chrono::system_clock::now();
  const auto day = std::chrono::hours(24);
  // The file's own times, not those of what a link points to.
  const auto setTime = [](const std::filesystem::path& p, TimePoint t) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    const timespec at{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    const timespec times[2] = {at, at};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
  };
  const auto kind = [](const std::filesystem::path& p) { return std::filesystem::symlink_status(p).type(); };
  for (const Kind& k : kinds) {
    for (const bool fresh : {true, false}) {
      SCOPED_TRACE(std::string(k.name) + (fresh ? ", their times fresh" : ", their times old"));
      TempDir dir;
      const auto folder = dir.path() / "Backups";
      std::filesystem::create_directories(folder);
      std::vector<std::filesystem::path> sound, junk;
      for (int days : {3, 4, 5}) {
        const TimePoint at = now - days * day;
        sound.push_back(folder / ("catalog-" + formatDate(at, "yyyyMMdd-HHmmss") + ".sqlite"));
        std::filesystem::copy_file(whole, sound.back());
        setTime(sound.back(), at);
      }
      for (int i = 0; i < 9; ++i) {
        junk.push_back(folder / ("catalog-20991231-1200" + std::to_string(10 + i) + ".sqlite"));
        k.make(junk.back());
        setTime(junk.back(), fresh ? now : now - 6 * day);
      }
      std::vector<std::filesystem::file_type> kinds;
      for (const auto& j : junk) kinds.push_back(kind(j));
      const auto keptAlone = [&] {
        for (std::size_t i = 0; i < junk.size(); ++i) EXPECT_EQ(kind(junk[i]), kinds[i]) << junk[i].filename();
      };

      // A pipe is never opened to be read: the call ends without a writer.
      auto backingUp = std::async(std::launch::async, [&] { return CatalogBackups::backUpIfDue(*c.store, folder, 10, now, 86400); });
      const bool ended = backingUp.wait_for(kWaitLimit) == std::future_status::ready;
      for (const auto& p : pipes) p->release();
      ASSERT_TRUE(ended) << "the backup waited on a pipe";
      const auto first = backingUp.get();
      ASSERT_TRUE(first) << "no backup was made";
      for (const auto& s : sound) EXPECT_TRUE(std::filesystem::exists(s)) << s.filename() << " went";
      keptAlone();

      // Three kept: the one made now and the newest two others that are sound.
      const auto second = CatalogBackups::backUpIfDue(*c.store, folder, 3, now + 25 * std::chrono::hours(1), 86400);
      ASSERT_TRUE(second);
      EXPECT_TRUE(std::filesystem::exists(*first));
      EXPECT_TRUE(std::filesystem::exists(sound[0]));
      EXPECT_FALSE(std::filesystem::exists(sound[1]));
      EXPECT_FALSE(std::filesystem::exists(sound[2]));
      keptAlone();
      EXPECT_EQ(CatalogBackups::backUpIfDue(*c.store, folder, 3, now + std::chrono::hours(2), 86400), std::nullopt)
          << "the sound ones just made count";
      pipes.clear();
    }
  }
}

// A damaged catalog is offered the newest sound backup of itself; failing
// that, the newest sound one that cannot be matched to it, said so: the
// damaged file's header no longer names it, or the backups were made
// before catalogs had identities (0). A backup known to be of another
// catalog is never offered.
TEST(CatalogMaintenance, ADamagedCatalogIsOfferedItsOwnBackupElseOneThatCannotBeMatched) {
  FileCatalog c;
  TempDir elsewhere;
  const auto made = c.dir.path() / "made";
  const auto own = made / "catalog-20261201-100000.sqlite";
  const auto beforeIdentities = made / "catalog-20261202-100000.sqlite";
  const auto other = made / "catalog-20261203-100000.sqlite";
  c.store->writeBackup(own);
  c.store->writeBackup(beforeIdentities);
  Database(beforeIdentities.string(), OpenMode::readWrite).execute("PRAGMA user_version = 0");
  CatalogStore(elsewhere.path() / "catalog.sqlite").writeBackup(other);
  c.store.reset();
  const std::optional<std::int32_t> identity = CatalogBackups::catalogIdentity(c.path);
  ASSERT_TRUE(identity && *identity != 0);
  ASSERT_EQ(CatalogBackups::catalogIdentity(beforeIdentities), 0);

  struct Case {
    const char* name;
    std::optional<std::int32_t> catalog;
    std::vector<std::filesystem::path> backups;
    std::optional<std::filesystem::path> offered;
    bool matched;
  };
  const Case cases[] = {
      {"its own, past newer ones not of it", identity, {own, beforeIdentities, other}, own, true},
      {"made before identities", identity, {beforeIdentities, other}, beforeIdentities, false},
      {"its header unreadable", std::nullopt, {own, other}, other, false},
      {"a catalog made before identities", 0, {own}, own, false},
      {"only another catalog's", identity, {other}, std::nullopt, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir folder;
    for (const auto& b : k.backups) std::filesystem::copy_file(b, folder.path() / b.filename());
    const auto offer = CatalogBackups::newestUsable(folder.path(), k.catalog);
    ASSERT_EQ(offer.has_value(), k.offered.has_value());
    if (!offer) continue;
    EXPECT_EQ(offer->backup.url.filename(), k.offered->filename());
    EXPECT_EQ(offer->matched, k.matched);
  }
}

// The copy goes a few pages a step from one snapshot: writes made while it
// runs neither start it again nor reach it, and a stop ends it between two
// steps with nothing left behind.
TEST(CatalogMaintenance, BackupsCopyOneSnapshotWhileWritesGoOnAndStopWhenAsked) {
  FileCatalog c;
  std::vector<NewImage> many;
  for (int i = 0; i < 4000; ++i) many.push_back(photo("/p/" + std::to_string(i)));
  c.store->insertImages(many);
  const auto folder = c.dir.path() / "cat" / "Backups";

  std::atomic<bool> copying = true;
  std::atomic<int> written = 0;
  std::thread writer([&] {
    for (int i = 0; copying; ++i, ++written) c.store->insertImages({photo("/q/" + std::to_string(i))});
  });
  c.store->writeBackup(folder / "during-writes.sqlite");
  copying = false;
  writer.join();
  {
    CatalogStore copy(folder / "during-writes.sqlite");
    EXPECT_TRUE(copy.checkIntegrity().empty());
    EXPECT_GE(copy.imageCount(), 4000);
    EXPECT_LE(copy.imageCount(), 4000 + written);
  }

  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(c.store->writeBackup(folder / "stopped.sqlite", stop.get_token()), BackupCancelled);
  EXPECT_FALSE(std::filesystem::exists(folder / "stopped.sqlite"));
  EXPECT_FALSE(std::filesystem::exists(folder / "stopped.sqlite.partial"));
}

}  // namespace
}  // namespace zelto
