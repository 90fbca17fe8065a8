// catalog/keywords.cpp: the keyword tree and keyword assignments.
#include "catalog/keywords.h"

#include <sqlite3.h>

#include <SQLiteCpp/Exception.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "catalog/catalog_kit_error.h"
#include "catalog/catalog_sql.h"
#include "catalog/catalog_store.h"
#include "platform/core/unicode.h"

namespace zelto {

namespace {

// Stores keywords as a tree of rows and serves the CatalogStore methods that create, find, rename,
// move, delete, assign and list them. Keyword text is split or validated before a write begins,
// and each change then runs inside a single writer_->write call. Listings load the whole keyword
// table into an in-memory index, from which paths, sibling order and photo counts are worked out.
// A parent of 0 stands for the root level in lookups and in the index, while the table holds null
// for roots.
struct KeywordIndex {
  struct Entry {
    std::optional<std::int64_t> parent;
    std::string name;
  };
  std::unordered_map<std::int64_t, Entry> entries;
  std::unordered_map<std::int64_t, std::vector<std::int64_t>> children;  // 0: roots

  // Collects names from the keyword up to its root, then joins them in reverse: Birds under
  // Animals gathers Birds, Animals and gives "Animals|Birds". An unknown id gives an empty string.
  // The name pointers stay valid because entries is not changed meanwhile.
  std::string path(std::int64_t id) const {
    std::vector<const std::string*> names;
    std::optional<std::int64_t> at = id;
    // Bounded by the number of keywords, so a damaged parent loop ends.
    for (std::size_t steps = 0; at && steps <= entries.size(); ++steps) {
      const auto it = entries.find(*at);
      if (it == entries.end()) break;
      names.push_back(&it->second.name);
      at = it->second.parent;
    }
    std::string out;
    for (auto n = names.rbegin(); n != names.rend(); ++n) {
      if (!out.empty()) out += '|';
      out += **n;
    }
    return out;
  }
};

/// Lower-cased NFC form, the key of the sibling order.
std::string orderKey(std::string_view text) { return nfc(lowerCased(text)); }

// Reads all rows first, then groups ids by parent and sorts each group, so a child may come before
// its parent in the result set.
KeywordIndex loadKeywordIndex(Database& db) {
  KeywordIndex index;
  db.forEachRow("SELECT id, parentID, name FROM keyword", {}, [&](const Row& r) {
    index.entries[r.int64(0)] = {r.optionalInt64(1), r.text(2)};
  });
  std::unordered_map<std::int64_t, std::string> keys;
  for (const auto& [id, e] : index.entries) {
    index.children[e.parent.value_or(0)].push_back(id);
    // Keys are computed once per keyword here, since the sort compares each one several times and
    // case mapping plus normalization is costly.
    keys[id] = orderKey(e.name);
  }
  for (auto& [parent, list] : index.children)
    std::sort(list.begin(), list.end(), [&](std::int64_t a, std::int64_t b) {
      const std::string& ka = keys[a];
      const std::string& kb = keys[b];
      // The id breaks ties between equal keys, which keeps the sibling order the same on every
      // load.
      return ka != kb ? ka < kb : a < b;
    });
  return index;
}

struct PhotoCounts {
  std::int64_t direct = 0;  // photos carrying the keyword itself
  std::int64_t total = 0;   // photos carrying it or one below it, each once
};

/// Both counts of every keyword in one pass over image_keyword in photo
/// order (its unique index, so nothing is sorted). A photo carries a few
/// keywords, so each of its keywords' ancestor chains is walked and a
/// keyword is counted once per photo by remembering the last photo that
/// counted it; a photo carrying a parent and its child adds one to the
/// parent. This replaces a distinct count over the ancestor closure joined
/// to every assignment, which sorted (ancestor, photo) pairs, depth times
/// the number of assignments.
std::unordered_map<std::int64_t, PhotoCounts> countKeywordPhotos(Database& db, const KeywordIndex& index) {
  std::vector<std::int64_t> idOf;
  for (const auto& entry : index.entries) idOf.push_back(entry.first);
  // Sorting makes slots follow id order, and lets front() and back() serve as the smallest and
  // largest id below.
  std::sort(idOf.begin(), idOf.end());
  // Every assignment row looks its keyword up, so ids map to slots through a
  // flat table; ids come from AUTOINCREMENT and stay near the keyword count,
  // a hash map takes over only where deletions have left them sparse.
  constexpr std::size_t kNone = ~std::size_t{0};
  const std::int64_t maxID = idOf.empty() ? 0 : idOf.back();
  // With 100 keywords the limit is 8 * 100 + 4096 = 4896: a largest id of 4896 still uses the flat
  // table, 4897 the hash map. A negative id also forces the hash map, as it cannot index a vector.
  const bool dense = !idOf.empty() && idOf.front() >= 0 &&
                     static_cast<std::uint64_t>(maxID) <= 8 * idOf.size() + 4096;
  std::vector<std::size_t> flatSlot(dense ? static_cast<std::size_t>(maxID) + 1 : 0, kNone);
  std::unordered_map<std::int64_t, std::size_t> hashedSlot;
  for (std::size_t slot = 0; slot < idOf.size(); ++slot) {
    if (dense) flatSlot[static_cast<std::size_t>(idOf[slot])] = slot;
    else hashedSlot.emplace(idOf[slot], slot);
  }
  auto slotOf = [&](std::int64_t id) {
    // The range test comes before the indexing because ids from assignment rows or parent links
    // need not be in the loaded index; such ids give kNone.
    if (dense) return id >= 0 && id <= maxID ? flatSlot[static_cast<std::size_t>(id)] : kNone;
    const auto it = hashedSlot.find(id);
    return it == hashedSlot.end() ? kNone : it->second;
  };

  // chains[firstOf[s] .. firstOf[s + 1]) holds keyword s and its ancestors.
  std::vector<std::size_t> chains, firstOf;
  // For keyword 1 as a root and keyword 2 below it, the slots are 0 and 1, chains becomes {0, 1,
  // 0} and firstOf {0, 1, 3}.
  for (const std::int64_t id : idOf) {
    firstOf.push_back(chains.size());
    std::optional<std::int64_t> at = id;
    // Bounded like the path walk, so a damaged parent loop ends; a slot
    // repeated by such a loop is still counted once per photo below.
    for (std::size_t steps = 0; at && steps <= idOf.size(); ++steps) {
      const std::size_t slot = slotOf(*at);
      if (slot == kNone) break;
      chains.push_back(slot);
      at = index.entries.at(*at).parent;
    }
  }
  // The closing entry gives the last keyword an end for its range, so firstOf[keyword + 1] is
  // valid for every slot.
  firstOf.push_back(chains.size());

  // The scan steps the statement itself: at several hundred thousand rows
  // the shared row wrapper's per-column objects cost as much as the counting.
  sqlite3* handle = db.handle();
  sqlite3_stmt* raw = nullptr;
  if (const int rc = sqlite3_prepare_v2(handle, "SELECT imageID, keywordID FROM image_keyword ORDER BY imageID", -1,
                                        &raw, nullptr);
      rc != SQLITE_OK)
    throw SQLite::Exception(handle, rc);
  // Owns the statement, so it is finalized on a normal return and also when an error below throws.
  const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, &sqlite3_finalize);

  std::vector<PhotoCounts> counts(idOf.size());
  // Rows come grouped by photo; photos are numbered from 1 in scan order and
  // countedFor holds the number of the last photo that counted the slot.
  std::vector<std::size_t> countedFor(idOf.size(), 0);
  std::size_t photo = 0;
  std::optional<std::int64_t> lastImage;
  int rc;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    const std::int64_t image = sqlite3_column_int64(raw, 0);
    // An empty lastImage equals no id, so the first row starts photo 1 and the initial 0 in
    // countedFor means not counted yet. This relies on the ORDER BY: if a photo's rows were split
    // up, it would be counted again.
    if (image != lastImage) {
      lastImage = image;
      ++photo;
    }
    const std::size_t keyword = slotOf(sqlite3_column_int64(raw, 1));
    if (keyword == kNone) continue;
    ++counts[keyword].direct;
    // The chain starts with the keyword itself. A photo carrying both Animals and Birds below it
    // adds one to each direct count, and only one to the total of Animals, because the second
    // visit finds the slot already marked.
    for (std::size_t c = firstOf[keyword]; c < firstOf[keyword + 1]; ++c) {
      const std::size_t slot = chains[c];
      if (countedFor[slot] == photo) continue;
      countedFor[slot] = photo;
      ++counts[slot].total;
    }
  }
  // The loop ends on any result other than a row, so an error must be told apart from the normal
  // end; otherwise partial counts would be returned as complete.
  if (rc != SQLITE_DONE) throw SQLite::Exception(handle, rc);
  std::unordered_map<std::int64_t, PhotoCounts> byID;
  for (std::size_t slot = 0; slot < idOf.size(); ++slot) byID.emplace(idOf[slot], counts[slot]);
  return byID;
}

// IFNULL lets parent 0 match roots, whose parentID is null and would never compare equal to a
// bound value.
std::optional<std::int64_t> siblingWithKey(Database& db, std::int64_t parent, const std::string& key) {
  return db.fetchInt("SELECT id FROM keyword WHERE IFNULL(parentID, 0) = ? AND nameKey = ?", {parent, key});
}

// Walks the levels from the root down, reusing a sibling with the same key and inserting where
// there is none, and returns the id of the last level. An existing keyword keeps its stored
// spelling. The list must not be empty, since the result is dereferenced; parseKeywordPath ensures
// that.
std::int64_t findOrCreateKeywordPath(Database& db, const std::vector<std::string>& levels) {
  std::optional<std::int64_t> parent;
  for (const std::string& level : levels) {
    const std::string key = keywordNameKey(level);
    if (auto id = siblingWithKey(db, parent.value_or(0), key)) {
      parent = *id;
      continue;
    }
    db.execute("INSERT INTO keyword (parentID, name, nameKey) VALUES (?, ?, ?)",
               {parent ? SqlValue{*parent} : SqlValue{nullptr}, level, key});
    parent = db.lastInsertRowID();
  }
  return *parent;
}

// Leaving out the keyword itself lets a rename change only the case, as from "birds" to "Birds",
// though the key stays the same.
bool siblingConflict(Database& db, std::int64_t parent, const std::string& key, std::int64_t self) {
  return db.fetchInt("SELECT EXISTS(SELECT 1 FROM keyword WHERE IFNULL(parentID, 0) = ? AND nameKey = ? AND id != ?)",
                     {parent, key, self})
             .value_or(0) != 0;
}

// Runs the statement once for every pair of photo and keyword. The SQL must take the image id
// first and the keyword id second.
void assignLoop(Database& db, const std::vector<std::int64_t>& keywords, const std::vector<ImageID>& ids,
                const char* sql) {
  for (ImageID image : ids)
    for (std::int64_t k : keywords) db.execute(sql, {image.rawValue, k});
}

using catalog_sql::rawIDs;

// OR IGNORE makes assigning a keyword the photo already carries a no-op instead of an error that
// would stop the loop.
constexpr const char* kAssign = "INSERT OR IGNORE INTO image_keyword (imageID, keywordID) VALUES (?, ?)";

}  // namespace

// Takes one level per pass, and the last pass handles the text after the final bar. So " A | B "
// gives A and B, while "A|", "|A" and an empty text each produce an empty level and throw.
std::vector<std::string> parseKeywordPath(std::string_view text) {
  std::vector<std::string> levels;
  std::size_t start = 0;
  while (true) {
    const std::size_t bar = text.find('|', start);
    std::string level = trimmedWhitespace(text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    if (level.empty()) throw CatalogKitError::invalidKeywordName(std::string(text));
    levels.push_back(std::move(level));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return levels;
}

// A bar is refused because paths are joined with it, and such a name would read back as two
// levels.
std::string validKeywordName(std::string_view name) {
  std::string t = trimmedWhitespace(name);
  if (t.empty() || t.find('|') != std::string::npos) throw CatalogKitError::invalidKeywordName(std::string(name));
  return t;
}

// Lookups and the stored nameKey column both go through this function. Changing the mapping would
// leave existing rows with keys that new lookups do not match.
std::string keywordNameKey(std::string_view name) { return lowerCased(name); }

KeywordID CatalogStore::createKeyword(const std::string& path) {
  const auto levels = parseKeywordPath(path);
  return writer_->write([&](Database& db) { return KeywordID{findOrCreateKeywordPath(db, levels)}; });
}

// Follows the levels down from the root without creating anything, and gives up at the first one
// that is missing.
std::optional<KeywordID> CatalogStore::findKeyword(const std::string& path) const {
  const auto levels = parseKeywordPath(path);
  return writer_->read([&](Database& db) -> std::optional<KeywordID> {
    std::int64_t parent = 0;
    for (const std::string& level : levels) {
      const auto id = siblingWithKey(db, parent, keywordNameKey(level));
      if (!id) return std::nullopt;
      parent = *id;
    }
    return KeywordID{parent};
  });
}

void CatalogStore::renameKeyword(KeywordID id, const std::string& name) {
  const std::string newName = validKeywordName(name);
  const std::string key = keywordNameKey(newName);
  writer_->write([&](Database& db) {
    // The outer optional tells whether the row exists, the inner one whether it has a parent. A
    // root therefore sets the outer and leaves the inner empty, and is not mistaken for an unknown
    // keyword.
    std::optional<std::optional<std::int64_t>> parent;
    db.forEachRow("SELECT parentID FROM keyword WHERE id = ?", {id.rawValue},
                  [&](const Row& r) { parent = r.optionalInt64(0); });
    if (!parent) throw CatalogKitError::keywordNotFound(id);
    if (siblingConflict(db, parent->value_or(0), key, id.rawValue)) throw CatalogKitError::keywordConflict(newName);
    db.execute("UPDATE keyword SET name = ?, nameKey = ? WHERE id = ?", {newName, key, id.rawValue});
  });
}

// Without a parent the keyword becomes a root. Existence, cycle and name checks all come before
// the update, in the same write, so a refused move changes no row.
void CatalogStore::moveKeyword(KeywordID id, std::optional<KeywordID> parent) {
  writer_->write([&](Database& db) {
    std::optional<std::pair<std::string, std::string>> row;
    db.forEachRow("SELECT nameKey, name FROM keyword WHERE id = ?", {id.rawValue},
                  [&](const Row& r) { row = {r.text(0), r.text(1)}; });
    if (!row) throw CatalogKitError::keywordNotFound(id);
    if (parent) {
      if (db.fetchInt("SELECT EXISTS(SELECT 1 FROM keyword WHERE id = ?)", {parent->rawValue}).value_or(0) == 0)
        throw CatalogKitError::keywordNotFound(*parent);
      // The recursion starts with the moved keyword and gathers everything below it. With Birds
      // under Animals, moving Animals under Birds finds Birds in that set and throws; moving a
      // keyword under itself is caught too.
      if (db.fetchInt("WITH RECURSIVE d(id) AS (SELECT ? UNION ALL SELECT k.id FROM keyword k JOIN d ON k.parentID = d.id) "
                      "SELECT EXISTS(SELECT 1 FROM d WHERE id = ?)",
                      {id.rawValue, parent->rawValue})
              .value_or(0) != 0)
        throw CatalogKitError::keywordCycle();
    }
    // The name is checked among the new siblings. Moving a keyword to the parent it already has
    // passes, since its own row is left out.
    if (siblingConflict(db, parent ? parent->rawValue : 0, row->first, id.rawValue))
      throw CatalogKitError::keywordConflict(row->second);
    db.execute("UPDATE keyword SET parentID = ? WHERE id = ?",
               {parent ? SqlValue{parent->rawValue} : SqlValue{nullptr}, id.rawValue});
  });
}

// An unknown id matches no row and is not reported as an error.
void CatalogStore::deleteKeyword(KeywordID id) {
  writer_->write([&](Database& db) { db.execute("DELETE FROM keyword WHERE id = ?", {id.rawValue}); });
}

void CatalogStore::assignKeywords(const std::vector<KeywordID>& keywords, const std::vector<ImageID>& ids) {
  if (keywords.empty() || ids.empty()) return;
  writer_->write([&](Database& db) { assignLoop(db, rawIDs(keywords), ids, kAssign); });
}

// Every path is parsed before the write starts, so one invalid path throws before any keyword is
// created. Paths that name the same keyword resolve to one id, and the repeated assignment is
// ignored.
void CatalogStore::addKeywords(const std::vector<std::string>& paths, const std::vector<ImageID>& ids) {
  if (paths.empty() || ids.empty()) return;
  std::vector<std::vector<std::string>> parsed;
  for (const std::string& p : paths) parsed.push_back(parseKeywordPath(p));
  writer_->write([&](Database& db) {
    std::vector<std::int64_t> keywordIDs;
    for (const auto& levels : parsed) keywordIDs.push_back(findOrCreateKeywordPath(db, levels));
    assignLoop(db, keywordIDs, ids, kAssign);
  });
}

void CatalogStore::unassignKeywords(const std::vector<KeywordID>& keywords, const std::vector<ImageID>& ids) {
  if (keywords.empty() || ids.empty()) return;
  writer_->write([&](Database& db) {
    // Removing a keyword that a photo does not carry deletes no row and raises no error.
    assignLoop(db, rawIDs(keywords), ids, "DELETE FROM image_keyword WHERE imageID = ? AND keywordID = ?");
  });
}

// Sorts by the lower-cased whole path, which can differ from the tree's order: "|" compares above
// digits and letters, so Animals2 comes before Animals|Birds.
std::vector<KeywordInfo> CatalogStore::keywords(ImageID image) const {
  return writer_->read([&](Database& db) {
    const KeywordIndex index = loadKeywordIndex(db);
    std::vector<std::pair<std::string, KeywordInfo>> keyed;
    db.forEachRow("SELECT keywordID FROM image_keyword WHERE imageID = ?", {image.rawValue}, [&](const Row& r) {
      const auto it = index.entries.find(r.int64(0));
      if (it == index.entries.end()) return;
      KeywordInfo info{KeywordID{it->first}, std::nullopt, it->second.name, index.path(it->first)};
      if (it->second.parent) info.parentID = KeywordID{*it->second.parent};
      // The key is computed before emplace_back runs, and std::move itself moves nothing, so
      // info.path is still intact when it is read.
      keyed.emplace_back(orderKey(info.path), std::move(info));
    });
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<KeywordInfo> out;
    for (auto& k : keyed) out.push_back(std::move(k.second));
    return out;
  });
}

std::vector<KeywordNode> CatalogStore::keywordTree() const {
  return measuredRead("facets", [&](Database& db) {
    const KeywordIndex index = loadKeywordIndex(db);
    const auto counts = countKeywordPhotos(db, index);
    // A std::function is used so that the lambda can call itself by name. Each keyword sits in one
    // sibling list, so those in a damaged parent loop are not reached from the roots and the
    // recursion ends.
    std::function<std::vector<KeywordNode>(std::int64_t)> build = [&](std::int64_t parent) {
      std::vector<KeywordNode> nodes;
      const auto it = index.children.find(parent);
      if (it == index.children.end()) return nodes;
      for (std::int64_t id : it->second) {
        const auto& e = index.entries.at(id);
        KeywordNode n;
        n.id = KeywordID{id};
        if (e.parent) n.parentID = KeywordID{*e.parent};
        n.name = e.name;
        n.path = index.path(id);
        n.children = build(id);
        // at() finds every id, because countKeywordPhotos returns an entry for each indexed
        // keyword, even one with no photos.
        const PhotoCounts& c = counts.at(id);
        n.directCount = c.direct;
        n.totalCount = n.children.empty() ? c.direct : c.total;
        nodes.push_back(std::move(n));
      }
      return nodes;
    };
    return build(0);
  });
}

}  // namespace zelto
