// ingest/catalog_duplicate_checker.h: the planner's question "is this photo
// already catalogued?" answered by a catalog.
//
// Hashes are asked for in queries of at most 500, so a card of thousands
// of photos costs a handful of lookups. A catalog that cannot answer throws
// its own error, and the plan then fails with it (nothing is copied).
//
// Example:
//   IngestPlanner planner(freeSpace, std::make_shared<CatalogDuplicateChecker>(library.store()), 4);
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ingest/ingest_planner.h"

namespace zelto {

class CatalogStore;

class CatalogDuplicateChecker final : public DuplicateChecker {
 public:
  static constexpr std::size_t queryLimit = 500;
  explicit CatalogDuplicateChecker(std::shared_ptr<CatalogStore> store) : store_(std::move(store)) {}
  std::set<std::string> knownHashes(const std::vector<std::string>& hashes) const override;
  std::map<std::string, std::filesystem::path> cataloguedFiles(const std::vector<std::string>& hashes) const override;
  std::map<std::string, std::string> damagedCopies(const std::vector<std::string>& hashes) const override;

 private:
  std::shared_ptr<CatalogStore> store_;
};

}  // namespace zelto
