/*
 * Builds a throwaway catalog and photo files on disk, then runs a real model over them. The
 * constructor fills and closes the catalog, keeps its bytes, and may call `open`, which compares
 * those bytes to decide whether the ready-made backup still fits. The model does its work through
 * the event loop, so the waits here pump events instead of just sleeping.
 */
#include "app/library/library_model_test_support.h"

#include <QElapsedTimer>
#include <QThread>

#include "catalog/catalog_store.h"
#include "platform/dispatch/worker_pool.h"

namespace zelto::testing_support {

// The condition is tested before the clock, so one that already holds gives true even with `ms` 0.
bool waitUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

void settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
}

LibraryFixture::LibraryFixture(int photoCount, bool openModel) : count(photoCount) {
  {
    // The inner block ends the store's life before the catalog's bytes are read below.
    CatalogStore store(data / "catalog.sqlite");
    std::vector<NewImage> batch;
    const TimePoint base = timeFromSeconds(1'715'000'000);  // May 2024
    for (int i = 0; i < count; ++i) {
      NewImage n;
      n.absolutePath = photoPath(i).string();
      writeTestFile(n.absolutePath, "raw " + std::to_string(i));
      n.contentHash = "hash" + std::to_string(i);
      n.fileSize = 5;
      n.captureDate = base + std::chrono::hours(i);
      n.make = i % 2 ? "Beta" : "Alpha";
      n.model = i % 2 ? "Beta B2" : "Alpha A1";
      n.width = 600;
      n.height = 400;
      n.rating = i % 10 == 0 ? 3 : 0;
      batch.push_back(n);
    }
    store.insertImages(batch);
    // The model's start backs up no empty catalog: it owes the first
    // backup to the first import instead.
    if (count > 0) CatalogBackups::backUpIfDue(store, backupMade(), 10, std::chrono::system_clock::now(), 86400.0);
  }  // closed: the file holds what its log held
  written_ = catalogAsWritten();
  if (openModel) open();
}

LibraryFixture::~LibraryFixture() {
  // The model goes first, so events still queued by its end run in `settle` while the fixture's
  // other members exist.
  model.reset();
  settle(20);
}

void LibraryFixture::open() {
  if (!backupDue && !std::filesystem::exists(data / "Backups") && catalogAsWritten() == written_) {
    // Moved in whole or not at all (a disk of its own, read-only or full, takes none).
    std::error_code ignored;
    std::filesystem::rename(backupMade(), data / "Backups", ignored);
  }
  LibraryEnvironment env;
  env.dataFolder = data;
  env.defaultPreviews = home.path() / "previews";
  env.defaults = defaults;
  env.smoke = smoke;
  // Only a pointer is handed over: the fixture's cache has to outlive the model.
  env.mosaics = &mosaics;
  env.geocoder = geocoder;
  model = std::make_unique<LibraryModel>(env);
  // A temporary catalog need not hold the fixture's photos, so there the first list suffices,
  // whatever its length.
  waitUntil([&] {
    return model->idsRevision() > 0 &&
           (model->catalogIsTemporary() || static_cast<int>(model->ids().size()) == count);
  });
}

std::string LibraryFixture::catalogAsWritten() const {
  std::string bytes;
  for (const char* name : {"catalog.sqlite", "catalog.sqlite-wal"}) {
    // The null byte marks where each file ends; an absent log adds nothing.
    if (std::filesystem::exists(data / name)) bytes += readTestFile(data / name) + '\0';
  }
  return bytes;
}

void LibraryFixture::archiveOnAMissingVolume(const std::filesystem::path& folder) {
  std::shared_ptr<CatalogStore> store = model ? model->store() : std::make_shared<CatalogStore>(data / "catalog.sqlite");
  ArchiveLocation moved;
  moved.archivePath = folder.string();
  moved.originalPath = (home.path() / "moved-from").string();
  moved.volumeRoot = (home.path() / "nas-not-connected").string();
  moved.volumeName = "NAS";
  store->recordArchiveMove(moved, false);
  store->writer().write([&](Database& db) {
    db.execute("UPDATE file SET status = 'offline' WHERE folderPath = ?", {folder.string()});
  });
}

std::filesystem::path LibraryFixture::photoPath(int i) const {
  char name[32];
  std::snprintf(name, sizeof name, "IMG_%04d.dng", i);
  // Integer division splits the folders: with `count` 5, photos 0 and 1 go to "a", 2 to 4 to "b".
  return photos / (i < count / 2 ? "a" : "b") / name;
}

}  // namespace zelto::testing_support
