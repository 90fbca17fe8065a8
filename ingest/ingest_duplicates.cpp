// The companion and duplicate steps of the import planner.
#include <sys/stat.h>

#include <algorithm>
#include <unordered_map>

#include "files/partial_hash.h"
#include "ingest/ingest_planner.h"
#include "platform/core/unicode.h"

namespace zelto {

namespace fs = std::filesystem;

namespace {

struct EntryFacts {
  std::int64_t size = 0;
  TimePoint modified{TimePoint::min()};
};

// A regular file's size and modification date; none for anything else (a
// symbolic link is not followed).
std::optional<EntryFacts> regularFile(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // Seconds and nanoseconds are added before the one cast, so the fraction survives as far as
  // TimePoint can hold it.
  return EntryFacts{static_cast<std::int64_t>(st.st_size),
                    TimePoint(std::chrono::duration_cast<TimePoint::duration>(
                        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)))};
}

bool isHidden(const fs::path& p) { return p.filename().native().starts_with('.'); }

// The folder's visible entries by name; empty when it cannot be listed.
std::vector<fs::path> listing(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  // The error code keeps a failing read from throwing: the loop ends and the entries found so far
  // are kept.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!isHidden(it->path())) out.push_back(it->path());
  }
  std::sort(out.begin(), out.end(), pathLess);
  return out;
}

std::string lowerStem(const fs::path& p) { return lowerCased(p.stem().string()); }

}  // namespace

// Takes the extension without its dot and in either case; the table keys must stay lower case for
// the lookup to hit.
std::optional<IngestFile::Kind> IngestPlanner::companionKind(std::string_view extension) {
  static const std::map<std::string, IngestFile::Kind, std::less<>> table = {
      {"jpg", IngestFile::Kind::image},   {"jpeg", IngestFile::Kind::image}, {"heic", IngestFile::Kind::image},
      {"hif", IngestFile::Kind::image},   {"xmp", IngestFile::Kind::sidecar}, {"mov", IngestFile::Kind::video},
      {"mp4", IngestFile::Kind::video},   {"m4v", IngestFile::Kind::video}};
  auto it = table.find(lowerCased(extension));
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// Pairs each RAW with the files of the same stem in its own folder. A RAW without companions gets
// no entry in the map.
IngestPlanner::CompanionMap IngestPlanner::findCompanions(const std::vector<ScannedFile>& raws) {
  CompanionMap out;
  std::map<fs::path, std::vector<fs::path>> listings;
  std::set<fs::path> taken;
  for (const auto& raw : raws) {
    const fs::path folder = raw.url.parent_path();
    auto it = listings.find(folder);
    // Each folder is read once, however many RAWs it holds.
    if (it == listings.end()) it = listings.emplace(folder, listing(folder)).first;
    const std::string stem = lowerStem(raw.url);
    for (const auto& entry : it->second) {
      // A companion belongs to one RAW: with A.CR2, A.NEF and A.JPG, whichever RAW comes first in
      // `raws` takes A.JPG.
      if (entry == raw.url || taken.count(entry) || lowerStem(entry) != stem) continue;
      std::string ext = entry.extension().string();
      // The empty check must come first, as `substr(1)` throws on an empty view.
      auto kind = ext.empty() ? std::nullopt : companionKind(std::string_view(ext).substr(1));
      if (!kind) continue;
      // Passes over a folder or symbolic link that is merely named like a companion, without
      // marking it as taken.
      auto facts = regularFile(entry);
      if (!facts) continue;
      taken.insert(entry);
      out[raw.url].push_back(Companion{entry, facts->size, facts->modified, *kind});
    }
  }
  return out;
}

// The order decides which reason is given: the destination and catalog steps leave items alone
// that already have one, and so hash and look up fewer files.
void IngestPlanner::markDuplicates(std::vector<IngestItem>& items, const fs::path& destination) const {
  markSourceDuplicates(items);
  markDestinationDuplicates(items, destination);
  markCatalogDuplicates(items);
}

void IngestPlanner::markSourceDuplicates(std::vector<IngestItem>& items) {
  std::unordered_map<std::string, fs::path> first;
  for (auto& item : items) {
    if (!item.contentHash || item.problem) continue;
    // `emplace` keeps the first entry, so with three equal hashes the second and third items both
    // point to the first. An item with a problem is never that first one.
    auto [it, inserted] = first.emplace(*item.contentHash, item.primary.source);
    if (!inserted) item.skipReason = IngestSkipReason{IngestSkipReason::Kind::duplicateInSource, it->second};
  }
}

void IngestPlanner::markDestinationDuplicates(std::vector<IngestItem>& items, const fs::path& destination) {
  struct stat st {};
  // A destination that does not exist yet holds nothing to compare with.
  if (::lstat(destination.c_str(), &st) != 0) return;
  std::set<std::int64_t> sizes;
  for (const auto& item : items) {
    if (!item.skipReason && item.contentHash) sizes.insert(item.primary.size);
  }
  if (sizes.empty()) return;
  // Only files of a candidate's size are hashed; hidden entries are never
  // compared, and symbolic links are neither followed nor compared.
  std::map<std::int64_t, std::vector<fs::path>> index;
  std::error_code ec;
  fs::recursive_directory_iterator it(destination, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (isHidden(it->path())) {
      if (it->is_directory(ec)) it.disable_recursion_pending();
      // A failed `is_directory` would leave its error in `ec` and end the whole walk at the loop
      // condition.
      ec.clear();
      continue;
    }
    auto facts = regularFile(it->path());
    if (facts && sizes.count(facts->size)) index[facts->size].push_back(it->path());
  }
  std::map<std::int64_t, std::map<std::string, fs::path>> hashes;
  for (const auto& [size, urls] : index) {
    for (const auto& url : urls) {
      try {
        // Files of equal size and hash share one slot, so the last one hashed is named in the skip
        // reason.
        hashes[size][PartialHash::compute(url)] = url;
      } catch (const std::exception&) {
        // A file that cannot be hashed is compared with nothing.
      }
    }
  }
  for (auto& item : items) {
    if (item.skipReason || !item.contentHash) continue;
    // Size and hash must both agree, so an equal hash under another size is no match.
    auto bySize = hashes.find(item.primary.size);
    if (bySize == hashes.end()) continue;
    if (auto match = bySize->second.find(*item.contentHash); match != bySize->second.end()) {
      item.skipReason = IngestSkipReason{IngestSkipReason::Kind::duplicateInDestination, match->second};
    }
  }
}

// Revives items whose photo is already in the destination but lacks companions there. Runs after
// the duplicate marking, and needs the companions' destinations set, as their extensions are taken
// from them.
void IngestPlanner::completeCompanions(std::vector<IngestItem>& items, const fs::path& destination) {
  // Paths that the items still to be copied will use. They may not be on disk yet, so `lstat`
  // alone would miss them.
  std::set<std::string> claimed;
  for (const auto& item : items) {
    if (item.skipReason) continue;
    for (const auto& f : item.allFiles()) claimed.insert(destinationKey(f.destination));
  }
  for (auto& item : items) {
    if (!item.skipReason || item.skipReason->kind != IngestSkipReason::Kind::duplicateInDestination) continue;
    const fs::path& found = item.skipReason->url;
    std::vector<IngestFile> missing;
    for (auto& c : item.companions) {
      // Companions follow the name of the file found, not their own: beside /p/a.CR2, a companion
      // ending in .JPG goes to /p/a.JPG.
      c.destination = found.parent_path() / (found.stem().string() + c.destination.extension().string());
      c.relativePath = c.destination.lexically_relative(destination).string();
      struct stat st {};
      c.alreadyThere = ::lstat(c.destination.c_str(), &st) == 0 || claimed.count(destinationKey(c.destination));
      if (!c.alreadyThere) missing.push_back(c);
    }
    // With nothing missing the item stays skipped.
    if (missing.empty()) continue;
    item.primary.destination = found;
    item.primary.relativePath = found.lexically_relative(destination).string();
    item.primary.alreadyThere = true;
    item.skipReason.reset();
    // Later items must see these paths as taken: if a.CR2 and a.NEF were both found in one folder
    // and each lacks a.JPG, just the first item copies it.
    for (const auto& c : missing) claimed.insert(destinationKey(c.destination));
  }
}

void IngestPlanner::markCatalogDuplicates(std::vector<IngestItem>& items) const {
  if (!duplicateChecker) return;
  std::set<std::string> distinct;
  for (const auto& item : items) {
    if (!item.skipReason && item.contentHash) distinct.insert(*item.contentHash);
  }
  if (distinct.empty()) return;
  const std::set<std::string> known = duplicateChecker->knownHashes({distinct.begin(), distinct.end()});
  std::vector<IngestItem*> withCompanions;
  for (auto& item : items) {
    if (!item.skipReason && item.contentHash && known.count(*item.contentHash)) {
      item.skipReason = IngestSkipReason{IngestSkipReason::Kind::duplicateInCatalog, {}};
      // Pointers into `items`, so the vector must not grow or shrink before
      // `bindMissingCompanions` returns.
      if (!item.companions.empty()) withCompanions.push_back(&item);
    }
  }
  bindMissingCompanions(withCompanions);
}

// A catalogued photo whose companion never arrived (the card was pulled
// after its RAW was copied) is found where the catalog files it; when one
// of its companions is not beside it there, it is marked as found in the
// destination at that place, so that naming binds the missing companions
// beside it and copies only those.
void IngestPlanner::bindMissingCompanions(const std::vector<IngestItem*>& items) const {
  // Relies on the caller for two things: `duplicateChecker` is set, and each item has a content
  // hash.
  if (items.empty()) return;
  std::set<std::string> hashes;
  for (const IngestItem* item : items) hashes.insert(*item->contentHash);
  std::map<std::string, fs::path> places;
  try {
    places = duplicateChecker->cataloguedFiles({hashes.begin(), hashes.end()});
  } catch (const std::exception&) {
    return;  // the photos stay skipped as catalogued
  }
  for (IngestItem* item : items) {
    auto place = places.find(*item->contentHash);
    // When the catalogued place no longer holds a regular file, the item stays skipped as
    // catalogued.
    if (place == places.end() || !regularFile(place->second)) continue;
    const fs::path& found = place->second;
    const bool incomplete = std::any_of(item->companions.begin(), item->companions.end(), [&](const IngestFile& c) {
      struct stat st {};
      return ::lstat((found.parent_path() / (found.stem().string() + c.source.extension().string())).c_str(), &st) != 0;
    });
    // Changing the kind is what lets `completeCompanions` pick the item up, as it passes over
    // catalog duplicates.
    if (incomplete) item->skipReason = IngestSkipReason{IngestSkipReason::Kind::duplicateInDestination, found};
  }
}

}  // namespace zelto
