// photo/catalog_locator.h: where catalogs live on disk, and every change
// to the catalog list.
//
// The data folder ($XDG_DATA_HOME/Zelto) is the main catalog's folder and
// holds "catalogs.json". Inside every catalog folder:
//
//   catalog.sqlite   the database (with SQLite's side files)
//   Previews         preview cache; the main catalog uses the preview
//                    subsystem's default cache folder instead
//   CullAnalysis     cull analysis cache
//   AIMasks          AI mask bitmaps
//
// New catalogs go into "<data folder>/Catalogs" unless the user picks a
// place; a catalog folder is named "<sanitised name>.zeltocatalog" but is
// recognised by the database inside it, not by its extension.
//
// Every read of "catalogs.json" and every read-modify-write of it here
// takes one process-wide lock, so two threads creating or switching
// catalogs cannot lose each other's changes. The lock is not re-entrant:
// a change given to `updateRegistry` must be quick and must not call back
// into the locator. Nothing guards the file against a second running copy
// of the application. No operation here fails except where stated: an
// unreadable registry reads as the main catalog only, and a failed write
// leaves the old file in place.
//
// Example:
//   auto data = CatalogLocator::applicationSupportDirectory();
//   auto folder = CatalogLocator::resolveActiveCatalog(data);  // open this one
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "photo/catalog_registry.h"

namespace zelto::CatalogLocator {

inline constexpr std::string_view folderExtension = "zeltocatalog";

/// $XDG_DATA_HOME/Zelto (~/.local/share/Zelto); not created here.
std::filesystem::path applicationSupportDirectory();
/// `folder` / "Catalogs": the default parent of new catalogs.
std::filesystem::path catalogsDirectory(const std::filesystem::path& folder);
std::filesystem::path cullAnalysisDirectory(const std::filesystem::path& catalogFolder);
std::filesystem::path aiMasksDirectory(const std::filesystem::path& catalogFolder);
/// `defaultCacheFolder` for the main catalog (the catalog folder is the
/// data folder); otherwise `catalogFolder` / "Previews".
std::filesystem::path previewsDirectory(const std::filesystem::path& catalogFolder,
                                        const std::filesystem::path& defaultCacheFolder,
                                        const std::filesystem::path& dataFolder);
/// Equal standardised paths (see `standardizedPath`).
bool isSameLocation(const std::filesystem::path& a, const std::filesystem::path& b);

/// `CatalogRegistry::load` under the lock. Neither creates the folder nor
/// the file. `problem`, when given, says what was wrong with the file.
CatalogRegistry loadRegistry(const std::filesystem::path& dataFolder,
                             RegistryProblem* problem = nullptr);

/// Under the lock: loads, applies `change`, writes (folder created, main
/// entry left out, a bad or newer file kept aside first, atomic replace;
/// failures ignored but described in `problem`) and returns the changed
/// registry, main entry included. The file is rewritten even when nothing
/// changed.
CatalogRegistry updateRegistry(const std::filesystem::path& dataFolder,
                               const std::function<void(CatalogRegistry&)>& change,
                               RegistryProblem* problem = nullptr);

/// The catalog folder to open: the active entry's folder when it is not the
/// main catalog and holds "catalog.sqlite"; otherwise the data folder. A
/// catalog whose folder vanished opens the main one and stays active in
/// the registry.
std::filesystem::path resolveActiveCatalog(const std::filesystem::path& dataFolder);
/// The same of `registry`, the list as read from `dataFolder` already.
std::filesystem::path resolveActiveCatalog(const CatalogRegistry& registry, const std::filesystem::path& dataFolder);

/// Makes the catalog `id` active and stamps its `lastOpened` with now;
/// nothing changes when no entry has that id (the file is still rewritten).
void markOpened(std::string_view id, const std::filesystem::path& dataFolder);

/// Forgets the catalog `id` (its folder stays on disk) and, when it was
/// active, makes the main catalog active. The main catalog cannot be
/// forgotten: for its id nothing at all happens.
void removeCatalog(std::string_view id, const std::filesystem::path& dataFolder);

}  // namespace zelto::CatalogLocator
