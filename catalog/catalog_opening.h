// catalog/catalog_opening.h: opening the catalog a session works on, and
// why it could not be opened for writing.
//
// A catalog on a full disk, a read-only file system or a file or folder the
// user may not change is still opened, for reading only, so the photos stay
// in view and nothing is written; every write then fails with
// ReadOnlyDatabaseError and the problem's words. A damaged catalog, or one
// that cannot be read at all, is not opened: the caller runs on a temporary
// catalog and says why. So is one whose file, write-ahead log (-wal) or
// index (-shm) is no file (a named pipe, a folder): SQLite never sees it.
// The file is never changed, moved or replaced here.
//
// Example:
//   CatalogOpening opening = CatalogOpening::open(folder / "catalog.sqlite");
//   if (opening.problem == CatalogOpening::Problem::diskFull) ...
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "catalog/catalog_store.h"

namespace zelto {

struct CatalogOpening {
  enum class Problem {
    none,
    readOnlyDisk,  // the file system holding the catalog is mounted read-only
    noPermission,  // the file or its folder may not be written by this user
    diskFull,      // no space for the catalog's write-ahead log
    damaged,       // SQLite finds the file damaged or not a database
    other,         // any other failure to open it
  };

  std::shared_ptr<CatalogStore> store;  // null when it could not be opened at all
  Problem problem = Problem::none;
  bool readOnly = false;  // the store reads the catalog and writes nothing
  std::string error;      // the failed open's description ("disk I/O error")
  std::filesystem::path volume;  // the mount point holding the catalog, where known

  /// Opens the catalog at `path` for writing; failing that, for reading
  /// only where the problem allows it (see the file comment).
  static CatalogOpening open(const std::filesystem::path& path);

  /// Why the catalog cannot be changed, as the end of a sentence: "its disk
  /// is full", "its disk is mounted read-only", "you may not change
  /// /p/catalog.sqlite". Empty for `none`, `damaged` and `other`.
  std::string reason(const std::filesystem::path& path) const;
};

/// What a write refused by a read-only catalog says: the catalog is open
/// read-only, because of `reason`, and nothing was changed.
std::string readOnlyCatalogRefusal(const std::string& reason);

}  // namespace zelto
