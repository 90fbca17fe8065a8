/*
 * Cuts long hash lists into consecutive slices, asks the catalog store about each and merges the
 * partial answers. Without a store every question gets an empty answer, so no photo counts as
 * catalogued or damaged.
 */
#include "ingest/catalog_duplicate_checker.h"

#include <algorithm>

#include "catalog/catalog_store.h"

namespace zelto {

std::set<std::string> CatalogDuplicateChecker::knownHashes(const std::vector<std::string>& hashes) const {
  std::set<std::string> known;
  if (!store_) return known;
  for (std::size_t at = 0; at < hashes.size(); at += queryLimit) {
    // For 1200 hashes the slices are 0 to 500, 500 to 1000 and 1000 to 1200; the minimum keeps the
    // last one inside the list.
    const auto end = hashes.begin() + static_cast<std::ptrdiff_t>(std::min(hashes.size(), at + queryLimit));
    std::set<std::string> part = store_->existingContentHashes({hashes.begin() + static_cast<std::ptrdiff_t>(at), end});
    known.insert(part.begin(), part.end());
  }
  return known;
}

std::map<std::string, std::filesystem::path> CatalogDuplicateChecker::cataloguedFiles(
    const std::vector<std::string>& hashes) const {
  std::map<std::string, std::filesystem::path> out;
  if (!store_) return out;
  for (std::size_t at = 0; at < hashes.size(); at += queryLimit) {
    const auto end = hashes.begin() + static_cast<std::ptrdiff_t>(std::min(hashes.size(), at + queryLimit));
    for (auto& [hash, path] : store_->pathsOfContentHashes({hashes.begin() + static_cast<std::ptrdiff_t>(at), end})) {
      // emplace keeps the first path found for a hash that turns up again in a later slice.
      out.emplace(hash, path);
    }
  }
  return out;
}

std::map<std::string, std::string> CatalogDuplicateChecker::damagedCopies(const std::vector<std::string>& hashes) const {
  if (!store_) return {};
  return store_->damageOfContentHashes(hashes);  // the store asks in chunks of its own
}

}  // namespace zelto
