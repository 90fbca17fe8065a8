#include "app/library/opened_catalog.h"

#include "photo/catalog_locator.h"

namespace zelto {

OpenedCatalog OpenedCatalog::open(const std::filesystem::path& dataFolder) {
  return openIn(CatalogLocator::resolveActiveCatalog(dataFolder));
}

OpenedCatalog OpenedCatalog::openIn(const std::filesystem::path& folder) {
  OpenedCatalog opened{folder, CatalogOpening::open(fileIn(folder)), std::nullopt};
  // A backup of this very catalog is offered (its identity is read from
  // the damaged file's header), else one that cannot be matched to it.
  if (opened.opening.problem == CatalogOpening::Problem::damaged) {
    opened.backup = CatalogBackups::newestUsable(folder / "Backups", CatalogBackups::catalogIdentity(fileIn(folder)));
  }
  return opened;
}

}  // namespace zelto
