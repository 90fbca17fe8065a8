// app/library/catalog_notice.h: what the library says when its catalog
// could not be opened for writing.
//
// A catalog open for reading only names why (its disk is full or mounted
// read-only, or the user may not change it) and that nothing can be saved.
// A damaged catalog says so, that it was kept as it is, and from when the
// backup offered for it is (`CatalogBackups::newestUsable`), and that it
// could not be matched to this catalog when its identity or the
// catalog's is unknown, or that there is no such backup; any other failure
// keeps the
// plain "Could not open the catalog (…)" text. A temporary catalog always
// ends with "Changes in this session will NOT be saved.".
//
// Example:
//   setErrorMessage(catalogNotice(opening, folder / "catalog.sqlite", CatalogBackups::newestUsable(folder / "Backups", identity)));
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "catalog/catalog_opening.h"
#include "catalog/catalog_store.h"

namespace zelto {

/// The notice for `opening` of the catalog file `path`; empty when the
/// catalog opened for writing. `backup` is named only for a damaged one.
std::string catalogNotice(const CatalogOpening& opening, const std::filesystem::path& path,
                          const std::optional<CatalogBackups::Offer>& backup);

}  // namespace zelto
