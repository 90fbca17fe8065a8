/*
 * Works out where catalogs and their side folders lie and carries out changes to the catalog list.
 * Each change is a lambda handed to `updateRegistry`, which loads, changes and writes the list in
 * one locked step. Creating or adding a catalog does its folder work first and registers the
 * folder last, so a failure on disk throws before the list is touched.
 */
#include "photo/catalog_locator.h"

#include <mutex>

#include "photo/event_naming.h"
#include "photo/mount_info.h"
#include "platform/core/uuid.h"
#include "platform/fs/app_folders.h"
#include "platform/fs/fs_error.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;

// Created on first use, never destroyed: no static constructor at start-up
// and no destruction-order hazard for late callers.
std::mutex& registryLock() {
  // When two threads make the first call together, one initialises the static while the other
  // waits, so both get the same mutex.
  static auto* lock = new std::mutex;
  return *lock;
}

// Ids are compared as plain text and decoded ones are upper case, so a lower-case id would match
// nothing without this. Only a to f change: "da2c" becomes "DA2C".
std::string upperUUID(std::string_view id) {
  std::string s(id);
  for (char& c : s) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

bool holdsDatabase(const fs::path& folder) {
  std::error_code ec;
  // With `ec` a failed lookup gives false instead of throwing, so a folder that cannot be examined
  // counts as holding no database.
  return fs::exists(folder / std::string(CatalogRegistry::databaseFileName), ec);
}

// The entry naming `folder`, appended with `name` when there is none.
CatalogEntry registerFolder(const fs::path& folder, const std::string& name,
                            const fs::path& dataFolder) {
  CatalogEntry result;
  // Search and append share one locked update, so two threads registering the same folder cannot
  // both append it. The loaded list includes the main entry, so the data folder yields that one.
  // An entry found keeps its old name; `name` is then ignored.
  CatalogLocator::updateRegistry(dataFolder, [&](CatalogRegistry& r) {
    for (const CatalogEntry& e : r.catalogs) {
      if (e.matchesLocation(folder)) {
        result = e;
        return;
      }
    }
    result = CatalogEntry{newUUIDString(), name, folder.string(), std::nullopt};
    r.catalogs.push_back(result);
  });
  return result;
}

}  // namespace

namespace CatalogLocator {

fs::path applicationSupportDirectory() {
  return AppFolders::fromEnvironment().data;
}

fs::path catalogsDirectory(const fs::path& folder) {
  return folder / "Catalogs";
}

fs::path cullAnalysisDirectory(const fs::path& catalogFolder) {
  return catalogFolder / "CullAnalysis";
}

fs::path aiMasksDirectory(const fs::path& catalogFolder) {
  return catalogFolder / "AIMasks";
}

fs::path previewsDirectory(const fs::path& catalogFolder, const fs::path& defaultCacheFolder,
                           const fs::path& dataFolder) {
  if (isSameLocation(catalogFolder, dataFolder)) return defaultCacheFolder;
  return catalogFolder / "Previews";
}

bool isSameLocation(const fs::path& a, const fs::path& b) {
  return standardizedPath(a.string()) == standardizedPath(b.string());
}

CatalogRegistry loadRegistry(const fs::path& dataFolder, RegistryProblem* problem) {
  std::lock_guard guard(registryLock());
  return CatalogRegistry::load(dataFolder, problem);
}

CatalogRegistry updateRegistry(const fs::path& dataFolder,
                               const std::function<void(CatalogRegistry&)>& change,
                               RegistryProblem* problem) {
  std::lock_guard guard(registryLock());
  // Calls the registry's own `load`, because `loadRegistry` would lock the same mutex again.
  CatalogRegistry registry = CatalogRegistry::load(dataFolder, problem);
  // An exception from `change` leaves before the write: the file stays as it was and the guard
  // frees the lock.
  change(registry);
  // Shares `problem` with the load, so a message set here replaces the load's. For a corrupt file
  // the caller ends up with the place it was kept.
  detail::writeRegistry(registry, dataFolder, problem);
  return registry;
}

fs::path resolveActiveCatalog(const fs::path& dataFolder) {
  return resolveActiveCatalog(loadRegistry(dataFolder), dataFolder);
}

fs::path resolveActiveCatalog(const CatalogRegistry& registry, const fs::path& dataFolder) {
  auto active = registry.activeEntry();
  // `active` is empty only for an empty list. An activeID without an entry gives the first entry,
  // which after a load is the main one, and so also ends at the data folder.
  if (!active || active->isMain() || !holdsDatabase(active->directoryURL())) return dataFolder;
  return active->directoryURL();
}

void markOpened(std::string_view id, const fs::path& dataFolder) {
  std::string wanted = upperUUID(id);
  updateRegistry(dataFolder, [&](CatalogRegistry& r) {
    for (CatalogEntry& e : r.catalogs) {
      if (e.id != wanted) continue;
      // The main catalog is stored as no id at all, the same state a new registry starts in.
      r.activeID = e.isMain() ? std::nullopt : std::optional<std::string>(e.id);
      e.lastOpened = std::chrono::system_clock::now();
      return;
    }
  });
}

void removeCatalog(std::string_view id, const fs::path& dataFolder) {
  std::string wanted = upperUUID(id);
  if (wanted == CatalogRegistry::mainCatalogID) return;
  updateRegistry(dataFolder, [&](CatalogRegistry& r) {
    std::erase_if(r.catalogs, [&](const CatalogEntry& e) { return e.id == wanted; });
    // Without this the active id would name an entry that is gone.
    if (r.activeID == wanted) r.activeID.reset();
  });
}

}  // namespace CatalogLocator

CatalogEntry CatalogRegistry::createCatalog(std::string_view name, const fs::path& parent,
                                            const fs::path& dataFolder) {
  std::string clean = EventNaming::sanitize(name);
  // `sanitize` gives one component that never starts with ".", so the
  // folder always lies directly inside `parent`.
  fs::path folder = parent / (clean + "." + std::string(CatalogLocator::folderExtension));
  std::error_code ec;
  // An existing folder is no error, so the same name and parent given twice lead to one folder and
  // one entry.
  fs::create_directories(folder, ec);
  if (ec) throw FsError::fromErrno(ec.value(), "create the catalog folder", folder);
  return registerFolder(folder, clean, dataFolder);
}

CatalogEntry CatalogRegistry::addExistingCatalog(const fs::path& folder,
                                                 const fs::path& dataFolder) {
  // A trailing slash leaves the file name empty. "/x/Trip.zeltocatalog/" becomes
  // "/x/Trip.zeltocatalog", whose stem "Trip" names the entry.
  fs::path named = folder.has_filename() ? folder : folder.parent_path();
  if (!holdsDatabase(folder)) {
    throw FsError(FsError::Case::notFound, folder,
                  "\"" + named.filename().string() + "\" is not a Zelto catalog folder.");
  }
  return registerFolder(folder, named.stem().string(), dataFolder);
}

void CatalogRegistry::setActiveCatalog(const CatalogEntry& entry, const fs::path& dataFolder) {
  CatalogLocator::markOpened(entry.id, dataFolder);
}

}  // namespace zelto
