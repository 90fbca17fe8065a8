#include "app/archive/archive_model.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <filesystem>

#include "app/library/library_model_test_support.h"
#include "app/library/url_catcher.h"
#include "archive/archive_engine.h"
#include "archive/archive_io.h"
#include "archive/testing/archive_fixtures.h"
#include "catalog/catalog_store.h"
#include "platform/dispatch/worker_pool.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_mount.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using testing_support::UrlCatcher;

struct ModelFixture {
  TempDir dir;
  std::shared_ptr<InMemoryDefaults> defaults = std::make_shared<InMemoryDefaults>();
  fs::path root = dir.path() / "nas" / "Photos";
  fs::path event = dir.path() / "Pictures" / "2026-10-10 - japan - import";
  std::unique_ptr<ArchiveModel> model;

  ModelFixture() {
    fs::create_directories(root);
    writeSizedFile(event / "IMG_1.CR3", 2000, 1);
    writeSizedFile(dir.path() / "Pictures" / "2026-10-10 - japan - export" / "IMG_1.jpg", 300, 2);
    model = std::make_unique<ArchiveModel>(defaults);
    ArchiveSettings s;
    s.enabled = true;
    s.rootPath = root.string();
    model->setSettings(s);
  }

  bool waitFor(ArchiveStage::Case c) {
    return QTest::qWaitFor([&] { return model->stage().is(c); }, testing_support::kWaitLimitMs);
  }
};

TEST(ArchiveModel, SettingsLoadSaveAndNeverKeepAPassword) {
  auto defaults = std::make_shared<InMemoryDefaults>();
  defaults->set("archive.settings.v1", Json{{"rootPath", "/mnt/nas"}, {"parallelism", "four"}});
  ArchiveModel fallback(defaults);
  EXPECT_EQ(fallback.settings(), ArchiveSettings());
  EXPECT_EQ(defaults->value("archive.settings.v1")->at("parallelism"), "four");  // not rewritten

  defaults->set("archive.settings.v1", Json{{"rootPath", "/mnt/nas"}});
  ArchiveModel model(defaults);
  EXPECT_EQ(model.settings().rootPath, "/mnt/nas");
  EXPECT_EQ(model.settings().parallelism, 2);

  QSignalSpy changed(&model, &ArchiveModel::settingsChanged);
  defaults->remove("archive.settings.v1");
  model.setSettings(model.settings());
  EXPECT_EQ(changed.count(), 0);
  EXPECT_TRUE(defaults->value("archive.settings.v1"));  // written again all the same

  ArchiveSettings s = model.settings();
  s.networkURL = " smb://anna:secret@nas.local/photos ";
  model.setSettings(s);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(model.settings().networkURL, "smb://anna@nas.local/photos");
  EXPECT_EQ(dumpJSON(*defaults->value("archive.settings.v1")).find("secret"), std::string::npos);
}

TEST(ArchiveModel, ConnectOpensNetworkAddressesOnly) {
  ModelFixture f;
  UrlCatcher catcher{"smb", "file", "https"};
  ArchiveSettings s = f.model->settings();
  s.networkURL = "SMB://nas.local/photos";
  f.model->setSettings(s);
  EXPECT_EQ(f.model->connectArchive("/mnt/nas"), "");
  s.networkURL = "https://nas.local/";
  f.model->setSettings(s);
  EXPECT_EQ(f.model->connectArchive("/mnt/nas"), "");
  // Nothing to open is said, not passed over in silence.
  EXPECT_EQ(f.model->connectArchive(),
            "\u201chttps://nas.local/\u201d is not the address of a shared folder: it starts with smb://, nfs://, afp:// or cifs://.");
  s.networkURL = "nfs://nas.local/photos";  // no handler: nothing here opens it
  f.model->setSettings(s);
  EXPECT_EQ(f.model->connectArchive(),
            "Nothing on this computer opens \u201cnfs://nas.local/photos\u201d. Connect the NAS in your file manager, then "
            "choose a folder on it.");
  s.networkURL.clear();
  f.model->setSettings(s);
  EXPECT_EQ(f.model->connectArchive(), "");
  ASSERT_EQ(catcher.opened.size(), 2);
  EXPECT_EQ(catcher.opened[0].scheme(), "smb");
  EXPECT_EQ(catcher.opened[1], QUrl::fromLocalFile("/mnt/nas"));
  EXPECT_TRUE(f.model->volumeCheckTimer().isActive());
}

TEST(ArchiveModel, VolumeChecksAreDebounced) {
  ModelFixture f;
  f.model->volumeCheckTimer().setInterval(30);
  QSignalSpy fired(&f.model->volumeCheckTimer(), &QTimer::timeout);
  for (int i = 0; i < 5; ++i) f.model->scheduleVolumeCheck();
  ASSERT_TRUE(QTest::qWaitFor([&] { return fired.count() > 0; }, testing_support::kWaitLimitMs));
  EXPECT_EQ(fired.count(), 1);
  EXPECT_FALSE(f.model->volumeCheckTimer().isActive()) << "no further check is pending";
  EXPECT_TRUE(QTest::qWaitFor([&] { return f.model->rootConnected().has_value(); }, testing_support::kWaitLimitMs));
  EXPECT_EQ(f.model->rootConnected(), true);
  ArchiveSettings s = f.model->settings();
  s.rootPath.clear();
  f.model->setSettings(s);
  f.model->refreshRootConnected();
  EXPECT_EQ(f.model->rootConnected(), std::nullopt);
}

// An archive root on a share whose server stopped (bindfs stopped with
// SIGSTOP) holds no thread of the shared pool and no stage of the sheet:
// looked at more often than the pool has threads, the root reads as not
// connected while the pool still runs other work, and planning reaches its
// review with the volume not connected.
TEST(ArchiveModel, ARootOnAStalledShareReadsNotConnectedAndPlanningEnds) {
  ModelFixture f;
  fs::create_directories(f.dir.path() / "share-real" / "Photos");
  auto volume = FuseMount::bindfs(f.dir.path() / "share-real", f.dir.path() / "share", "entry_timeout=0,attr_timeout=0");
  if (!volume) GTEST_SKIP() << "bindfs or /dev/fuse is not usable here";
  ArchiveSettings s = f.model->settings();
  s.rootPath = (f.dir.path() / "share" / "Photos").string();
  f.model->setSettings(s);
  f.model->refreshRootConnected();
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.model->rootConnected() == true; }, testing_support::kWaitLimitMs));

  volume->stopServer();
  for (std::size_t i = 0; i <= WorkerPool::shared().threadCount(); ++i) f.model->refreshRootConnected();
  auto ran = std::make_shared<std::atomic<bool>>(false);
  WorkerPool::shared().submit([ran] { *ran = true; }, Priority::utility);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ran->load(); }, testing_support::kWaitLimitMs))
      << "every thread of the pool waits on the share";
  EXPECT_TRUE(QTest::qWaitFor([&] { return f.model->rootConnected() == false; }, testing_support::kWaitLimitMs));

  f.model->beginArchive(std::vector<std::string>{(f.event / "IMG_1.CR3").string()}, false);
  ASSERT_TRUE(f.waitFor(ArchiveStage::Case::ready)) << "planning waits on the share";
  ASSERT_TRUE(f.model->preview());
  EXPECT_FALSE(f.model->preview()->volumeConnected);
  EXPECT_EQ(f.model->preview()->freeSpace, std::nullopt);
}

TEST(ArchiveModel, PlansStartsAndFinishesAFolderArchive) {
  ModelFixture f;
  f.model->beginArchive(std::vector<std::string>{(f.event / "IMG_1.CR3").string()}, false);
  EXPECT_TRUE(f.model->isPresented());
  EXPECT_TRUE(f.model->stage().is(ArchiveStage::Case::planning));
  ASSERT_TRUE(f.waitFor(ArchiveStage::Case::ready));
  ASSERT_TRUE(f.model->preview());
  EXPECT_EQ(f.model->preview()->items.size(), 1u);
  EXPECT_FALSE(f.model->canStart());
  f.model->start();  // no choice yet: nothing happens
  EXPECT_TRUE(f.model->stage().is(ArchiveStage::Case::ready));

  f.model->setLocalChoice(ArchiveLocalChoice::move);
  f.model->requestStart();
  EXPECT_TRUE(f.model->confirmDelete());  // asks before removing local files
  f.model->setLocalChoice(ArchiveLocalChoice::keep);
  f.model->requestStart();
  EXPECT_TRUE(f.model->stage().is(ArchiveStage::Case::running));
  EXPECT_EQ(f.model->archivingFolderPaths(), (std::set<std::string>{f.event.string()}));
  EXPECT_EQ(f.model->archivingCollection(), std::nullopt) << "a folder archive";
  f.model->close();
  EXPECT_FALSE(f.model->isPresented());
  ASSERT_TRUE(f.waitFor(ArchiveStage::Case::finished));
  ASSERT_TRUE(f.model->summary());
  EXPECT_EQ(f.model->summary()->headline, "Archived and verified.");
  EXPECT_EQ(f.model->statusLine(), "Archived and verified.");
  EXPECT_TRUE(f.model->showFinishedToast());
  EXPECT_FALSE(f.model->progress());
  EXPECT_TRUE(f.model->archivingFolderPaths().empty()) << "a finished archive shows no ring";
  EXPECT_TRUE(fs::exists(f.root / "2026" / f.event.filename() / "IMG_1.CR3"));
  f.model->close();
  EXPECT_TRUE(f.model->stage().is(ArchiveStage::Case::idle));
}

// The library's verification finds an archive folder renamed on the NAS by
// its manifest and points the catalog's photos at it.
TEST(ArchiveModel, VerificationRelinksAnArchiveFolderRenamedOnTheNAS) {
  testing_support::LibraryFixture f(3, false);
  const fs::path nas = f.home.path() / "nas";
  const fs::path trip = nas / "2024" / "Trip";
  fs::create_directories(trip.parent_path());
  ArchiveEngine engine(std::make_shared<RealArchiveIO>());
  ArchiveControl control;
  const auto moveToNAS = [&](const fs::path& local, const fs::path& destination, const fs::path& volumeRoot) {
    fs::create_directories(destination.parent_path());
    const ArchiveReport copied = engine.run(engine.plan(localJob(local, destination)),
                                            ArchiveOptions(ArchiveVerification::sizeAndHash, 2, 1 << 16), control, {});
    ASSERT_TRUE(copied.isClean());
    // The originals were moved there: the catalog knows the photos on the NAS only.
    CatalogStore store(f.data / "catalog.sqlite");
    ASSERT_GE(store.relinkFolder(local.string(), destination.string()), 1);
    store.recordArchiveMove({.originalPath = local.string(), .archivePath = destination.string(),
                             .volumeRoot = volumeRoot.string(), .manifestHash = copied.manifestSHA256},
                            true);
    fs::remove_all(local);
  };
  moveToNAS(f.photos / "b", trip, nas);  // two of the fixture's photos
  const fs::path renamed = nas / "2024" / "Trip (Kyoto)";
  fs::rename(trip, renamed);
  // A folder recorded on a volume that is not connected is not looked for, even where a match lies.
  const fs::path day = nas / "2023" / "Day";
  moveToNAS(f.photos / "a", day, f.home.path() / "unplugged");
  fs::rename(day, nas / "2023" / "Day 2");

  f.open();
  LibraryModel& library = *f.model;
  library.setMovedFolderLocator(&ArchiveModel::locateMovedFolder);
  const std::int64_t revision = library.summaryRevision();
  bool verified = false;
  library.verifyFiles([&] { verified = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return verified; }, testing_support::kWaitLimitMs));

  std::set<std::string> recorded;
  for (const ArchiveLocation& l : library.store()->archiveLocations()) recorded.insert(l.folderPath);
  EXPECT_EQ(recorded, (std::set<std::string>{renamed.string(), day.string()}));
  EXPECT_EQ(library.archiveLocations(), library.store()->archiveLocations()) << "the sidebar's records follow";
  for (const ImageSummary& s : library.store()->summaries({f.id(1), f.id(2)})) {
    EXPECT_EQ(fs::path(s.absolutePath).parent_path(), renamed) << s.absolutePath;
  }
  EXPECT_EQ(library.missingCount(), 0) << "the relinked photos are found; the unplugged one is offline";
  EXPECT_GT(library.summaryRevision(), revision) << "the cells read their new paths";

  // Nothing left to relink: the next look finds nothing.
  std::optional<std::int64_t> again;
  library.reconcileMovedArchiveFolders([&](std::int64_t n) { again = n; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return again.has_value(); }, testing_support::kWaitLimitMs));
  EXPECT_EQ(*again, 0);
}

// A share mounted at a folder of its own (as from fstab), not under the
// removable-media folders: once it is unmounted its folder stays, empty,
// and the photos archived there are offline, not missing.
TEST(ArchiveModel, PhotosOnAnUnmountedShareAreOfflineThoughItsFolderStays) {
  testing_support::LibraryFixture f(3, false);
  const fs::path share = f.home.path() / "srv-nas";
  fs::create_directories(share);
  const std::string mountShare = "mount -t tmpfs -o size=8g zelto-test-share '" + share.string() + "' 2>/dev/null";
  if (::geteuid() != 0 || std::system(mountShare.c_str()) != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  struct Unmount {
    fs::path at;
    ~Unmount() { (void)std::system(("umount '" + at.string() + "' 2>/dev/null").c_str()); }
  } unmountAtEnd{share};

  auto defaults = std::make_shared<InMemoryDefaults>();
  ArchiveModel archive(defaults);
  ArchiveSettings settings;
  settings.enabled = true;
  settings.rootPath = (share / "Photos").string();
  archive.setSettings(settings);
  ASSERT_EQ(archive.volumeRoot(), share.string()) << "the share's mount is remembered";

  const fs::path trip = share / "Photos" / "Trip";
  fs::create_directories(trip.parent_path());
  ArchiveEngine engine(std::make_shared<RealArchiveIO>());
  ArchiveControl control;
  const ArchiveReport copied = engine.run(engine.plan(localJob(f.photos / "b", trip)),
                                          ArchiveOptions(ArchiveVerification::sizeAndHash, 2, 1 << 16), control, {});
  ASSERT_TRUE(copied.isClean()) << copied.state.message << (copied.issues.empty() ? std::string() : copied.issues.front().message);
  {
    CatalogStore store(f.data / "catalog.sqlite");
    ASSERT_EQ(store.relinkFolder((f.photos / "b").string(), trip.string()), 2);
    store.recordArchiveMove({.originalPath = (f.photos / "b").string(), .archivePath = trip.string(),
                             .volumeRoot = archive.volumeRoot(), .manifestHash = copied.manifestSHA256},
                            true);
  }
  fs::remove_all(f.photos / "b");

  f.open();
  LibraryModel& library = *f.model;
  archive.attach(&library);
  const auto check = [&] {
    bool verified = false;
    library.verifyFiles([&] { verified = true; });
    return QTest::qWaitFor([&] { return verified; }, testing_support::kWaitLimitMs);
  };
  ASSERT_TRUE(check());
  EXPECT_EQ(library.missingCount(), 0);
  EXPECT_EQ(library.offlineCount(), 0);

  // The library may still be reading a photo of the share (its preview, its
  // facts) just then: the unmount is tried until nothing holds the share.
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::system(("umount '" + share.string() + "' 2>/dev/null").c_str()) == 0; },
                              testing_support::kWaitLimitMs)) << "the share was never free to unmount";
  ASSERT_TRUE(fs::is_directory(share)) << "the mount point's folder stays";
  ASSERT_TRUE(check());
  EXPECT_EQ(library.missingCount(), 0);
  EXPECT_EQ(library.offlineCount(), 2);
  for (const ImageSummary& s : library.store()->summaries({f.id(1), f.id(2)})) {
    EXPECT_TRUE(s.isOffline) << s.absolutePath;
    EXPECT_FALSE(s.isMissing) << s.absolutePath;
  }
  EXPECT_EQ(library.disconnectedVolumes(), (std::set<std::string>{share.string()}));

  // Mounted again: back online.
  ASSERT_EQ(std::system(mountShare.c_str()), 0);
  ASSERT_TRUE(check());
  EXPECT_EQ(library.offlineCount(), 0);
  EXPECT_EQ(library.missingCount(), 2) << "a fresh, empty share holds none of them";
}

TEST(ArchiveModel, NoRootLeavesTheSheetWaiting) {
  ModelFixture f;
  f.model->setSettings(ArchiveSettings());
  f.model->beginArchive(std::vector<std::string>{f.event.string()}, true);
  EXPECT_TRUE(f.model->stage().is(ArchiveStage::Case::idle));
  EXPECT_TRUE(f.model->isPresented());
  EXPECT_EQ(f.model->localChoice(), ArchiveLocalChoice::move);
  f.model->beginArchive(std::vector<std::string>{}, false);
  EXPECT_EQ(f.model->folders().size(), 1u);
}

TEST(ArchiveModel, ExportBackupIsOfferedOnceAndResumeRunsOnlyTheBackup) {
  ModelFixture f;
  fs::path backupRoot = f.dir.path() / "backup-drive";
  ArchiveSettings s = f.model->settings();
  s.backUpExports = true;
  s.exportBackupRootPath = backupRoot.string();  // not there yet: the backup pauses
  f.model->setSettings(s);
  // A folder preview from earlier in the launch must not start on Resume.
  f.model->beginArchive(std::vector<std::string>{f.event.string()}, false);
  ASSERT_TRUE(f.waitFor(ArchiveStage::Case::ready));
  f.model->setLocalChoice(ArchiveLocalChoice::keep);

  fs::path exports = f.dir.path() / "Pictures" / "2026-10-10 - japan - export";
  EXPECT_TRUE(f.model->shouldOfferExportBackup(exports));
  f.model->startExportBackup(exports);
  EXPECT_FALSE(f.model->shouldOfferExportBackup(exports));
  ASSERT_TRUE(f.waitFor(ArchiveStage::Case::paused));
  EXPECT_FALSE(f.model->summary());

  fs::create_directories(backupRoot);
  f.model->resume();
  ASSERT_TRUE(f.waitFor(ArchiveStage::Case::finished));
  EXPECT_EQ(f.model->summary()->headline, "Export folder backed up and verified.");
  EXPECT_TRUE(fs::exists(backupRoot / exports.filename() / "IMG_1.jpg"));
  EXPECT_FALSE(fs::exists(f.root / "2026"));  // the folder archive never ran
}

TEST(ArchiveModel, ACollectionRunMovesRejectedPhotosToTheDesktopTrash) {
  testing_support::LibraryFixture lib(4);
  const fs::path trash = fs::path(qEnvironmentVariable("XDG_DATA_HOME").toStdString()) / "Trash";
  fs::create_directories(trash.parent_path());  // a desktop has its data folder
  CatalogStore& store = *lib.model->store();
  CollectionID trip = store.createCollection("Trip");
  store.addToCollection({lib.id(0), lib.id(1)}, trip);
  store.setFlag(Flag::reject, {lib.id(1)});
  ArchiveModel model(lib.defaults);
  model.attach(lib.model.get());
  ArchiveSettings s;
  s.enabled = true;
  s.rootPath = (lib.home.path() / "nas" / "Photos").string();
  fs::create_directories(s.rootPath);
  model.setSettings(s);
  model.beginCollectionArchive(static_cast<qint64>(trip.rawValue));
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.stage().is(ArchiveStage::Case::ready); }, testing_support::kWaitLimitMs));
  ASSERT_TRUE(model.collectionPreview());
  EXPECT_EQ(model.collectionPreview()->rejected.size(), 1u);
  EXPECT_FALSE(model.canStart());  // the rejected photo waits for a choice
  model.setLocalChoice(ArchiveLocalChoice::keep);
  model.setRejectedChoice(ArchiveRejectedChoice::remove);
  model.requestStart();
  EXPECT_TRUE(model.confirmDelete());  // trashing asks first
  model.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.stage().is(ArchiveStage::Case::finished); }, testing_support::kWaitLimitMs));
  const ArchiveItemResult& r = model.summary()->items.at(0);
  EXPECT_EQ(model.summary()->headline, "Archived and verified.");
  EXPECT_EQ(r.notes.back(), "Moved 1 rejected photo to the Trash and removed it from the library.");
  const fs::path rejected = lib.photoPath(1);
  EXPECT_FALSE(fs::exists(rejected));
  EXPECT_TRUE(fs::exists(trash / "files" / rejected.filename()));
  EXPECT_TRUE(fs::exists(trash / "info" / (rejected.filename().string() + ".trashinfo")));
  EXPECT_TRUE(fs::exists(lib.photoPath(0)));
  ASSERT_EQ(store.collectionArchives().size(), 1u);
  EXPECT_EQ(store.collectionArchives()[0].state, ArchiveLocationState::copy);
}

}  // namespace
}  // namespace zelto


