// app/library/opened_catalog.h: what the library model's catalog is, as
// read from disk: the folder of the catalog chosen last, the catalog opened
// there (for writing, for reading only, or not at all, and why), and for a
// damaged one the newest backup that can stand in for it.
//
// Opening blocks on disk (the catalog may lie on a share, and its schema may
// be migrated) and touches nothing of Qt, so it may run on any thread: the
// program's start opens it on a thread of its own and hands it to the
// library model, which opens it itself when given none.
//
// Example:
//   auto opened = std::make_shared<const OpenedCatalog>(OpenedCatalog::open(dataFolder));
//   environment.catalog = opened;  // the library model works on it
#pragma once

#include <filesystem>
#include <optional>

#include "catalog/catalog_opening.h"
#include "catalog/catalog_store.h"

namespace zelto {

struct OpenedCatalog {
  std::filesystem::path folder;  // the catalog's folder (the data folder for the main catalog)
  CatalogOpening opening;
  std::optional<CatalogBackups::Offer> backup;  // of a damaged catalog, when one can be offered

  /// The file of the catalog in `folder`.
  static std::filesystem::path fileIn(const std::filesystem::path& folder) { return folder / "catalog.sqlite"; }
  /// The catalog chosen last in the registry of `dataFolder`, opened.
  static OpenedCatalog open(const std::filesystem::path& dataFolder);
  /// The catalog in `folder`, opened.
  static OpenedCatalog openIn(const std::filesystem::path& folder);
};

}  // namespace zelto
