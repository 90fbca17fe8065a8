// app/library/library_model_test_support.h: a real catalog and a model over it.
//
// `LibraryFixture` writes a catalog file with `photoCount` photos through
// the catalog API (real files on disk, two folders, capture times an hour
// apart, cameras "Alpha" and "Beta", every tenth photo rated 3) and opens a
// `LibraryModel` on it with in-memory defaults and a test mosaic cache.
#pragma once

#include <QCoreApplication>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/library/library_model.h"
#include "app/library/mosaic_cache.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_limits.h"

namespace zelto::testing_support {

/// Processes events until `done` holds or `ms` pass; false on time-out.
bool waitUntil(const std::function<bool()>& done, int ms = kWaitLimitMs);

/// Processes events for `ms`.
void settle(int ms = 50);

struct LibraryFixture {
  explicit LibraryFixture(int photoCount = 300, bool openModel = true);
  ~LibraryFixture();

  /// Opens the model (when the constructor did not) and waits for the first list.
  void open();
  std::filesystem::path photoPath(int i) const;
  ImageID id(int i) const { return ImageID{i + 1}; }
  /// Records `folder` as moved to an archive whose volume is not connected
  /// (its root a folder that does not exist), as after Move to NAS with the
  /// NAS away, and its photos as offline: the file check keeps them so and
  /// never looks at them. Before `open` or after.
  void archiveOnAMissingVolume(const std::filesystem::path& folder);

  TempHome home;
  std::filesystem::path data = home.path() / "data";
  std::filesystem::path photos = home.path() / "photos";
  std::shared_ptr<InMemoryDefaults> defaults = std::make_shared<InMemoryDefaults>();
  bool smoke = true;                    // no background start-up work
  std::shared_ptr<Geocoder> geocoder;   // for the place lookup (never the real service in tests)
  /// The files the mosaic cache was asked to decode (it decodes none).
  struct MosaicFiles {
    std::mutex mutex;
    std::vector<std::filesystem::path> files;
    bool holds(const std::filesystem::path& file) {
      std::lock_guard lock(mutex);
      return std::find(files.begin(), files.end(), file) != files.end();
    }
  };
  std::shared_ptr<MosaicFiles> mosaicFiles = std::make_shared<MosaicFiles>();
  MosaicCache mosaics{320'000'000, [files = mosaicFiles](const std::filesystem::path& file) {
                        std::lock_guard lock(files->mutex);
                        files->files.push_back(file);
                        return RawMosaic{};
                      }};
  /// Whether the model opens the catalog with a backup due, as the first
  /// start of a day does. The model's own backup runs on a thread of the
  /// idle class, which a machine busy on every core may not run for tens
  /// of seconds, and the model's end waits for it; so unless this is set,
  /// the catalog comes with the backup the model would make, made as the
  /// constructor wrote it, and the model finds none due. It does not where
  /// the test has changed the catalog file or made a Backups folder of its
  /// own, nor where the data folder is on a disk of its own.
  bool backupDue = false;
  int count;
  std::unique_ptr<LibraryModel> model;

 private:
  std::string catalogAsWritten() const;
  std::filesystem::path backupMade() const { return home.path() / "backup made"; }
  std::string written_;  // the catalog file (and its log) as the constructor left them
};

}  // namespace zelto::testing_support
