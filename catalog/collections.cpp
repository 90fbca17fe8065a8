// catalog/collections.cpp: manual collections, collection sets and smart
// collections.
#include <algorithm>
#include <chrono>
#include <map>

#include "catalog/catalog_kit_error.h"
#include "catalog/catalog_sql.h"
#include "catalog/catalog_store.h"
#include "catalog/query/image_sql.h"
#include "catalog/smart_rule_compiler.h"
#include "platform/core/unicode.h"

namespace zelto {

namespace {

using catalog_sql::now;

// Stores collections as rows of one table, where kind is manual, set or smart and parentID hangs a
// row under a set. Manual membership lives in collection_image, ordered by sortIndex, while a
// smart collection carries its rules in rulesJSON. Changes check kinds and parents inside the same
// write call as the statement they guard, so a throw leaves before that statement runs. Reading
// goes the other way: a flat list with image counts is fetched first, and the tree is then built
// from it in memory.
SqlValue optionalID(std::optional<CollectionID> id) {
  return id ? SqlValue{id->rawValue} : SqlValue{nullptr};
}

// Guards the parent of a create or move. No parent means top level and passes; otherwise the row
// must exist and be a set, so manual and smart collections never gain children through these
// methods. It takes the caller's Database so that it runs within the caller's write.
void requireCollectionSet(Database& db, std::optional<CollectionID> parent) {
  if (!parent) return;
  const auto kind = db.fetchText("SELECT kind FROM collection WHERE id = ?", {parent->rawValue});
  if (!kind) throw CatalogError::collectionNotFound(*parent);
  if (*kind != "set") throw CatalogKitError::notACollectionSet(*parent);
}

// A literal so that statements join it at compile time.
#define COLLECTION_SUBTREE \
  "WITH RECURSIVE d(id) AS (SELECT ? UNION ALL SELECT c.id FROM collection c JOIN d ON c.parentID = d.id)"

/// Compiles (discarding the result) so that refused rules never reach the
/// catalog, then writes the stored form.
std::string checkedRulesJSON(const SmartRuleGroup& rules) {
  // Compiled only for its exceptions. Callers do this before they enter the write, so rejected
  // rules cost no write and leave the stored ones as they were.
  SmartRuleCompiler::compile(rules, now());
  return rules.storedJSON();
}

}  // namespace

// Leaves parentID out of the insert, so the row takes the column's default instead of a checked
// parent.
CollectionID CatalogStore::createCollection(const std::string& name) {
  return writer_->write([&](Database& db) {
    db.execute("INSERT INTO collection (name, kind) VALUES (?, 'manual')", {name});
    return CollectionID{db.lastInsertRowID()};
  });
}

CollectionID CatalogStore::createCollection(const std::string& name, std::optional<CollectionID> parent) {
  return writer_->write([&](Database& db) {
    requireCollectionSet(db, parent);
    db.execute("INSERT INTO collection (name, kind, parentID) VALUES (?, 'manual', ?)", {name, optionalID(parent)});
    return CollectionID{db.lastInsertRowID()};
  });
}

CollectionID CatalogStore::createCollectionSet(const std::string& name, std::optional<CollectionID> parent) {
  return writer_->write([&](Database& db) {
    requireCollectionSet(db, parent);
    db.execute("INSERT INTO collection (name, kind, parentID) VALUES (?, 'set', ?)", {name, optionalID(parent)});
    return CollectionID{db.lastInsertRowID()};
  });
}

void CatalogStore::renameCollection(CollectionID id, const std::string& name) {
  writer_->write([&](Database& db) {
    db.execute("UPDATE collection SET name = ? WHERE id = ?", {name, id.rawValue});
    // The count covers rows matched by the WHERE clause, even when the new name equals the old
    // one, so zero can only mean that the id does not exist.
    if (db.changes() == 0) throw CatalogError::collectionNotFound(id);
  });
}

// Checks in order that the collection exists, that the target is a set, and that the target is not
// inside the moved subtree. An empty parent moves the collection to the top level.
void CatalogStore::moveCollection(CollectionID id, std::optional<CollectionID> parent) {
  writer_->write([&](Database& db) {
    if (db.fetchInt("SELECT EXISTS(SELECT 1 FROM collection WHERE id = ?)", {id.rawValue}).value_or(0) == 0)
      throw CatalogError::collectionNotFound(id);
    requireCollectionSet(db, parent);
    // The subtree starts with the moved id itself, so moving a set into itself is refused too.
    // With 1 > 4 > 9, moving 1 under 9 finds 9 in {1, 4, 9} and throws, while moving 9 under 1
    // searches only {9} and passes. The recursive query uses UNION ALL and would not end on a
    // loop, so parentID must stay free of cycles.
    if (parent && db.fetchInt(COLLECTION_SUBTREE "\nSELECT EXISTS(SELECT 1 FROM d WHERE id = ?)",
                              {id.rawValue, parent->rawValue})
                          .value_or(0) != 0)
      throw CatalogKitError::collectionCycle();
    db.execute("UPDATE collection SET parentID = ? WHERE id = ?", {optionalID(parent), id.rawValue});
  });
}

void CatalogStore::deleteCollection(CollectionID id) {
  writer_->write([&](Database& db) {
    // Children move up to the deleted row's own parent: removing set 5 under set 2 puts its
    // children under 2, and removing a top-level set leaves them with a NULL parent. This must
    // come before the DELETE, while the row still exists to supply that parent.
    db.execute("UPDATE collection SET parentID = (SELECT parentID FROM collection WHERE id = ?) WHERE parentID = ?",
               {id.rawValue, id.rawValue});
    db.execute("DELETE FROM collection WHERE id = ?", {id.rawValue});
  });
}

// Unlike deleteCollection, this takes the descendants along. The whole subtree goes in one
// statement, and an unknown id matches no row and raises no error.
void CatalogStore::deleteCollectionTree(CollectionID id) {
  writer_->write([&](Database& db) {
    db.execute("DELETE FROM collection WHERE id IN (\n    " COLLECTION_SUBTREE "\n    SELECT id FROM d)",
               {id.rawValue});
  });
}

void CatalogStore::addToCollection(const std::vector<ImageID>& ids, CollectionID collection) {
  writer_->write([&](Database& db) {
    const auto kind = db.fetchText("SELECT kind FROM collection WHERE id = ?", {collection.rawValue});
    if (!kind) throw CatalogError::collectionNotFound(collection);
    if (*kind != "manual") throw CatalogKitError::notAManualCollection(collection);
    // MAX over no rows gives NULL, which fetchInt returns as empty, so the first image of an empty
    // collection gets index 0. Using the maximum rather than a count keeps new images last even
    // after removals have left gaps.
    const auto maxIndex =
        db.fetchInt("SELECT MAX(sortIndex) FROM collection_image WHERE collectionID = ?", {collection.rawValue});
    std::int64_t next = maxIndex ? *maxIndex + 1 : 0;
    for (ImageID id : ids) {
      db.execute("INSERT OR IGNORE INTO collection_image (collectionID, imageID, sortIndex) VALUES (?, ?, ?)",
                 {collection.rawValue, id.rawValue, next});
      // An image already in the collection is ignored and keeps its place, and the index is not
      // used up. With indexes 0 to 2 taken, adding 7, 8 and 9 where 7 is already present gives 8
      // index 3 and 9 index 4.
      if (db.changes() >= 1) ++next;
    }
  });
}

// Remaining images keep their sortIndex. Images that are not members, or an unknown collection,
// simply match nothing.
void CatalogStore::removeFromCollection(const std::vector<ImageID>& ids, CollectionID collection) {
  writer_->write([&](Database& db) {
    for (ImageID id : ids)
      db.execute("DELETE FROM collection_image WHERE collectionID = ? AND imageID = ?",
                 {collection.rawValue, id.rawValue});
  });
}

std::vector<CollectionInfo> CatalogStore::collections() const {
  return measuredRead("facets", [&](Database& db) {
    // One timestamp serves the whole listing, so the counts computed below are all evaluated for
    // the same moment.
    const TimePoint at = now();
    std::vector<CollectionInfo> out;
    db.forEachRow("SELECT collection.id, collection.name, collection.kind, collection.parentID,\n"
                  "       (SELECT COUNT(*) FROM collection_image WHERE collectionID = collection.id) AS n\n"
                  "FROM collection ORDER BY collection.name COLLATE NOCASE, collection.id",
                  {}, [&](const Row& r) {
                    CollectionInfo info;
                    info.id = CollectionID{r.int64("id")};
                    info.name = r.text("name");
                    // A kind this code does not recognise is listed as manual, and therefore keeps
                    // its count from collection_image.
                    info.kind = fromString<CollectionKind>(r.text("kind")).value_or(CollectionKind::manual);
                    if (auto p = r.optionalInt64("parentID")) info.parentID = CollectionID{*p};
                    info.imageCount = r.int64("n");
                    out.push_back(std::move(info));
                  });
    // For sets and smart collections the count of membership rows is replaced by the result of an
    // image query on the collection. This waits until the row walk is over, so the counting
    // queries do not run inside the open listing statement.
    for (CollectionInfo& info : out) {
      if (info.kind == CollectionKind::manual) continue;
      ImageQuery q;
      q.collectionID = info.id;
      info.imageCount = ImageSQL::countMatching(db, q, at);
    }
    return out;
  });
}

std::vector<CollectionNode> CatalogStore::collectionTree() const {
  const std::vector<CollectionInfo> all = collections();
  // Groups children by parent id, with 0 standing for the top level. The pointers refer into the
  // vector above, which must stay alive and unchanged until the nodes have been copied.
  std::map<std::int64_t, std::vector<const CollectionInfo*>> byParent;
  for (const CollectionInfo& c : all) byParent[c.parentID ? c.parentID->rawValue : 0].push_back(&c);
  for (auto& [parent, list] : byParent) {
    // Lowercases each name once here rather than in every comparison.
    std::vector<std::pair<std::string, const CollectionInfo*>> keyed;
    for (const CollectionInfo* c : list) keyed.emplace_back(lowerCased(c->name), c);
    // Sets come before other kinds, then lowercased names decide, then ids. A set "Trips" thus
    // precedes a manual "archive", and equal names still have a fixed order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
      const bool aSet = a.second->kind == CollectionKind::set, bSet = b.second->kind == CollectionKind::set;
      if (aSet != bSet) return aSet;
      if (a.first != b.first) return a.first < b.first;
      return a.second->id.rawValue < b.second->id.rawValue;
    });
    list.clear();
    for (const auto& k : keyed) list.push_back(k.second);
  }
  // Recurses from the top level downwards, and a parent without an entry ends the branch with an
  // empty child list. It relies on parentID being free of cycles, and a row whose chain of parents
  // does not lead to the top level is not reached.
  std::function<std::vector<CollectionNode>(std::int64_t)> build = [&](std::int64_t parent) {
    std::vector<CollectionNode> nodes;
    const auto it = byParent.find(parent);
    if (it == byParent.end()) return nodes;
    for (const CollectionInfo* c : it->second) nodes.push_back({*c, build(c->id.rawValue)});
    return nodes;
  };
  return build(0);
}

// ---- smart collections --------------------------------------------------------

CollectionID CatalogStore::createSmartCollection(const std::string& name, const SmartRuleGroup& rules,
                                                 std::optional<CollectionID> parent) {
  const std::string json = checkedRulesJSON(rules);
  return writer_->write([&](Database& db) {
    requireCollectionSet(db, parent);
    db.execute("INSERT INTO collection (name, kind, rulesJSON, parentID) VALUES (?, 'smart', ?, ?)",
               {name, SqlBlob{json}, optionalID(parent)});
    return CollectionID{db.lastInsertRowID()};
  });
}

void CatalogStore::updateSmartRules(CollectionID id, const SmartRuleGroup& rules) {
  const std::string json = checkedRulesJSON(rules);
  writer_->write([&](Database& db) {
    // The kind is checked first so that rules are not written to a manual collection or a set.
    const auto kind = db.fetchText("SELECT kind FROM collection WHERE id = ?", {id.rawValue});
    if (!kind) throw CatalogError::collectionNotFound(id);
    if (*kind != "smart") throw CatalogKitError::notASmartCollection(id);
    db.execute("UPDATE collection SET rulesJSON = ? WHERE id = ?", {SqlBlob{json}, id.rawValue});
  });
}

SmartRuleGroup CatalogStore::smartRules(CollectionID id) const {
  // Filled inside the read and judged after it. An empty kind means no row was found, while an
  // empty json means the row has no stored rules, which yields a default group rather than an
  // error.
  std::optional<std::string> kind;
  std::optional<std::string> json;
  writer_->read([&](Database& db) {
    db.forEachRow("SELECT kind, rulesJSON FROM collection WHERE id = ?", {id.rawValue}, [&](const Row& r) {
      kind = r.text("kind");
      if (!r.isNull(r.index("rulesJSON"))) json = r.blob("rulesJSON");
    });
  });
  if (!kind) throw CatalogError::collectionNotFound(id);
  if (*kind != "smart") throw CatalogKitError::notASmartCollection(id);
  if (!json) return SmartRuleGroup{};
  return SmartRuleGroup::decodeStored(*json);
}

}  // namespace zelto
