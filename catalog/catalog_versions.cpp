// catalog/catalog_versions.cpp: versions and snapshots of a photo's recipe.
#include "catalog/catalog_versions.h"

#include <chrono>

#include "catalog/catalog_store.h"
#include "platform/core/unicode.h"

namespace zelto {

namespace {

// Stores and reads a photo's versions and their snapshots through CatalogStore's writer_. Reads
// run in a read callback and changes in a write callback, where the lookups that guard a change
// sit beside the change itself and report failure by throwing VersionError. Recipes are encoded in
// their storage form on the way in and turned back with loadedForm on the way out. Rows appear
// only when needed: a photo gets its default row on the first call that needs one, and
// deleteVersion may remove that row again once it carries no information.
double nowSeconds() { return secondsSince1970(std::chrono::system_clock::now()); }

// Adds the default row, named Master, with both flags set. It checks nothing itself: callers first
// make sure that the photo exists and has no default yet. The recipe is passed in already encoded,
// so the write callback has only database work to do.
std::int64_t insertIdentityDefault(Database& db, ImageID image, const StoredRecipe& plain,
                                   double when) {
  // The hash is bound as a signed 64-bit integer, so a value compared with this column needs the
  // same cast.
  db.execute("INSERT INTO version (imageID, name, recipeJSON, recipeHash, updatedAt, isDefault, isIdentity)\n"
             "VALUES (?, 'Master', ?, ?, ?, 1, 1)",
             {image.rawValue, SqlBlob{plain.json}, static_cast<std::int64_t>(plain.hash), when});
  return db.lastInsertRowID();
}

// Called before an insert so that an unknown photo is reported as imageNotFound.
bool imageExists(Database& db, ImageID image) {
  return db.fetchInt("SELECT EXISTS (SELECT 1 FROM image WHERE id = ?)", {image.rawValue}).value_or(0) != 0;
}

}  // namespace

// Checks the type before converting, so text such as "12" or a fraction such as 12.5 is refused
// and not turned into some other id.
void from_json(const Json& j, VersionID& id) {
  if (!j.is_number_integer()) throw JsonError(JsonError::Case::wrongType, "", "VersionID must be an integer");
  id.rawValue = j.get<std::int64_t>();
}
void from_json(const Json& j, SnapshotID& id) {
  if (!j.is_number_integer()) throw JsonError(JsonError::Case::wrongType, "", "SnapshotID must be an integer");
  id.rawValue = j.get<std::int64_t>();
}

// Ids are passed in the order version, image, snapshot. Those that the case does not carry stay
// zero, which matters because equality compares all three.
VersionError VersionError::imageNotFound(ImageID id) {
  return {Case::imageNotFound, {}, id, {}, "No photo " + id.description()};
}
VersionError VersionError::versionNotFound(VersionID id) {
  return {Case::versionNotFound, id, {}, {}, "No " + id.description()};
}
VersionError VersionError::snapshotNotFound(SnapshotID id) {
  return {Case::snapshotNotFound, {}, {}, id, "No " + id.description()};
}
VersionError VersionError::cannotDeleteDefaultVersion(VersionID id) {
  return {Case::cannotDeleteDefaultVersion, id, {}, {},
          "The default " + id.description() + " cannot be deleted while other versions exist"};
}
VersionError VersionError::versionImageMismatch(VersionID version, ImageID image) {
  return {Case::versionImageMismatch, version, image, {},
          version.description() + " does not belong to " + image.description()};
}

// The test for emptiness follows the trim, so " \n\t" yields the fallback. The fallback itself is
// returned as given, without trimming.
std::string normalizedName(std::string_view name, std::string_view fallback) {
  std::string t = trimmedWhitespace(name);
  return t.empty() ? std::string(fallback) : t;
}

// Sorted by id and not by the default flag, so after makeDefaultVersion the default may stand
// anywhere in the list. A photo without rows gives an empty list, not an error.
std::vector<VersionInfo> CatalogStore::versions(ImageID image) const {
  return writer_->read([&](Database& db) {
    std::vector<VersionInfo> out;
    db.forEachRow("SELECT id, imageID, name, isDefault, updatedAt, isIdentity FROM version WHERE imageID = ? ORDER BY id",
                  {image.rawValue}, [&](const Row& r) {
                    // The column numbers follow the order of the SELECT list, so the two must
                    // change together.
                    out.push_back({VersionID{r.int64(0)}, ImageID{r.int64(1)}, r.text(2), r.int64(3) != 0,
                                   timeFromSeconds(r.real(4)), r.int64(5) != 0});
                  });
    return out;
  });
}

// A photo without rows still counts as one version. With Master and one copy the result is 2, and
// for an unedited photo it is 1.
std::unordered_map<ImageID, std::int64_t> CatalogStore::versionCounts(const std::vector<ImageID>& ids) const {
  std::unordered_map<ImageID, std::int64_t> out;
  if (ids.empty()) return out;
  std::vector<std::int64_t> raw;
  for (ImageID id : ids) {
    // GROUP BY returns no row for a photo without versions, so the 1 has to be in place before the
    // query.
    out[id] = 1;
    raw.push_back(id.rawValue);
  }
  writer_->read([&](Database& db) {
    // The ids are split up because one SQL statement takes a limited number of bound values.
    // Counts are assigned, not added, so an id that is listed twice still ends with the right
    // number.
    for (const auto& chunk : chunkedForSQL(raw)) {
      SqlArgs args(chunk.begin(), chunk.end());
      db.forEachRow("SELECT imageID, COUNT(*) AS n FROM version WHERE imageID IN (" +
                        sqlPlaceholders(chunk.size()) + ") GROUP BY imageID",
                    args, [&](const Row& r) { out[ImageID{r.int64(0)}] = std::max<std::int64_t>(r.int64(1), 1); });
    }
  });
  return out;
}

// Can be called repeatedly: once a default exists, later calls return its id and write nothing.
VersionID CatalogStore::ensureDefaultVersion(ImageID image) {
  const double when = nowSeconds();
  const StoredRecipe plain = CatalogStore::storedForm(EditRecipe::plainRecipe());
  return writer_->write([&](Database& db) {
    // The existing default is looked up first; whether the photo exists matters only when a row
    // has to be inserted.
    if (auto id = db.fetchInt("SELECT id FROM version WHERE imageID = ? AND isDefault = 1", {image.rawValue}))
      return VersionID{*id};
    if (!imageExists(db, image)) throw VersionError::imageNotFound(image);
    return VersionID{insertIdentityDefault(db, image, plain, when)};
  });
}

// Copies the given source, or the photo's default when there is none. On a photo without rows this
// adds two: first an identity Master, then the copy.
VersionID CatalogStore::createVirtualCopy(ImageID image, const std::string& name,
                                          std::optional<VersionID> source) {
  const std::string copyName = normalizedName(name, "Virtual Copy");
  const double when = nowSeconds();
  const StoredRecipe plain = CatalogStore::storedForm(EditRecipe::plainRecipe());
  return writer_->write([&](Database& db) {
    // The photo is checked before the source, so an unknown photo gives imageNotFound even when
    // the source belongs to another photo.
    if (!imageExists(db, image)) throw VersionError::imageNotFound(image);
    struct Source {
      std::int64_t imageID;
      std::string json;
      std::int64_t hash;
      std::int64_t isIdentity;
    };
    std::optional<Source> src;
    // The stored bytes, hash and identity flag are taken over as they are, without decoding the
    // recipe. src stays empty when no row matches.
    auto readSource = [&](const Row& r) { src = Source{r.int64(0), r.blob(1), r.int64(2), r.int64(3)}; };
    if (source) {
      db.forEachRow("SELECT imageID, recipeJSON, recipeHash, isIdentity FROM version WHERE id = ?",
                    {source->rawValue}, readSource);
      if (!src) throw VersionError::versionNotFound(*source);
      if (src->imageID != image.rawValue) throw VersionError::versionImageMismatch(*source, image);
    } else {
      db.forEachRow("SELECT imageID, recipeJSON, recipeHash, isIdentity FROM version WHERE imageID = ? AND isDefault = 1",
                    {image.rawValue}, readSource);
      if (!src) {
        insertIdentityDefault(db, image, plain, when);
        // Filled from the values just inserted, which saves reading the new row back.
        src = Source{image.rawValue, plain.json, static_cast<std::int64_t>(plain.hash), 1};
      }
    }
    // The copy is never the default. It keeps the source's identity flag, but updatedAt is the
    // time of copying.
    db.execute("INSERT INTO version (imageID, name, recipeJSON, recipeHash, updatedAt, isDefault, isIdentity)\n"
               "VALUES (?, ?, ?, ?, ?, 0, ?)",
               {image.rawValue, copyName, SqlBlob{src->json}, src->hash, when, src->isIdentity});
    return VersionID{db.lastInsertRowID()};
  });
}

void CatalogStore::renameVersion(VersionID id, const std::string& name) {
  const std::string newName = normalizedName(name, "Version");
  writer_->write([&](Database& db) {
    db.execute("UPDATE version SET name = ? WHERE id = ?", {newName, id.rawValue});
    // No changed row means that the id does not exist. changes() must be read before another
    // statement runs.
    if (db.changes() != 1) throw VersionError::versionNotFound(id);
  });
}

// A default can be deleted only as the photo's last version. Deleting the last copy beside an
// identity default without snapshots removes that default too, which returns the photo to the
// unedited state of having no rows.
void CatalogStore::deleteVersion(VersionID id) {
  writer_->write([&](Database& db) {
    std::optional<std::pair<std::int64_t, bool>> row;
    db.forEachRow("SELECT imageID, isDefault FROM version WHERE id = ?", {id.rawValue},
                  [&](const Row& r) { row = {r.int64(0), r.int64(1) != 0}; });
    if (!row) throw VersionError::versionNotFound(id);
    const auto [imageID, isDefault] = *row;
    // Counted before the delete, so n includes the row that is about to go.
    const std::int64_t n = db.fetchInt("SELECT COUNT(*) FROM version WHERE imageID = ?", {imageID}).value_or(0);
    if (n > 1 && isDefault) throw VersionError::cannotDeleteDefaultVersion(id);
    db.execute("DELETE FROM version WHERE id = ?", {id.rawValue});
    // With n at 2 exactly one row is left. For an identity Master and one copy, deleting the copy
    // leaves Master, which is then deleted as well, giving 0 rows.
    if (!isDefault && n == 2) {
      std::optional<std::pair<std::int64_t, bool>> left;
      db.forEachRow("SELECT id, isIdentity FROM version WHERE imageID = ?", {imageID},
                    [&](const Row& r) { left = {r.int64(0), r.int64(1) != 0}; });
      // A default with snapshots has to stay, because deleting a version takes its snapshots with
      // it.
      if (left && left->second && isSoleVersionWithoutSnapshots(db, left->first, ImageID{imageID}))
        db.execute("DELETE FROM version WHERE id = ?", {left->first});
    }
  });
}

void CatalogStore::makeDefaultVersion(VersionID id) {
  writer_->write([&](Database& db) {
    // The photo is found from the version, so that only this photo's default is cleared.
    const auto imageID = db.fetchInt("SELECT imageID FROM version WHERE id = ?", {id.rawValue});
    if (!imageID) throw VersionError::versionNotFound(id);
    // Clearing first keeps the unique partial index from seeing two defaults.
    db.execute("UPDATE version SET isDefault = 0 WHERE imageID = ? AND isDefault = 1", {*imageID});
    // Moving the flag is enough to change the photo's recipe; no recipe is copied. If id was
    // already the default, it is cleared and set again with the same outcome.
    db.execute("UPDATE version SET isDefault = 1 WHERE id = ?", {id.rawValue});
  });
}

EditRecipe CatalogStore::versionRecipe(VersionID id) const {
  std::optional<std::string> json;
  writer_->read([&](Database& db) {
    // Only the bytes are fetched here; decoding waits until the read callback has returned.
    db.forEachRow("SELECT recipeJSON FROM version WHERE id = ?", {id.rawValue},
                  [&](const Row& r) { json = r.blob(0); });
  });
  if (!json) throw VersionError::versionNotFound(id);
  return EditRecipe::decodedJSON(*json).loadedForm();
}

void CatalogStore::saveVersionRecipe(const EditRecipe& recipe, VersionID id) {
  const StoredRecipe s = storedForm(recipe);
  writer_->write([&](Database& db) {
    std::optional<std::pair<std::int64_t, bool>> row;
    db.forEachRow("SELECT imageID, isDefault FROM version WHERE id = ?", {id.rawValue},
                  [&](const Row& r) { row = {r.int64(0), r.int64(1) != 0}; });
    if (!row) throw VersionError::versionNotFound(id);
    // The default's recipe is also the photo's recipe, so it takes a separate path, where saving
    // an identity recipe can delete the row.
    if (row->second) {
      writeDefaultVersionRecipe(db, ImageID{row->first}, s);
      return;
    }
    // A copy is kept even when its recipe is an identity; only the flag records that.
    db.execute("UPDATE version SET recipeJSON = ?, recipeHash = ?, updatedAt = ?, isIdentity = ? WHERE id = ?",
               {SqlBlob{s.json}, static_cast<std::int64_t>(s.hash), nowSeconds(),
                std::int64_t{s.isIdentity ? 1 : 0}, id.rawValue});
  });
}

// ---- snapshots ----------------------------------------------------------------

SnapshotID CatalogStore::addSnapshot(VersionID version, const std::string& name, const EditRecipe& recipe) {
  const std::string json = recipe.storageForm().encodedJSON();
  const std::string snapName = normalizedName(name, "Snapshot");
  const double createdAt = nowSeconds();
  return writer_->write([&](Database& db) {
    // Checked explicitly so that an unknown version gives versionNotFound before anything is
    // inserted.
    if (db.fetchInt("SELECT EXISTS (SELECT 1 FROM version WHERE id = ?)", {version.rawValue}).value_or(0) == 0)
      throw VersionError::versionNotFound(version);
    db.execute("INSERT INTO snapshot (versionID, name, recipeJSON, createdAt) VALUES (?, ?, ?, ?)",
               {version.rawValue, snapName, SqlBlob{json}, createdAt});
    const SnapshotID id{db.lastInsertRowID()};
    // Runs after the insert so that the new snapshot counts towards the limit: with 100 stored,
    // the 101st pushes out the lowest id. Ranking by id and not by createdAt keeps this correct
    // when the system clock is set back. Both conditions name the version, so snapshots of other
    // versions stay.
    db.execute("DELETE FROM snapshot WHERE versionID = ? AND id NOT IN\n"
               "    (SELECT id FROM snapshot WHERE versionID = ? ORDER BY id DESC LIMIT ?)",
               {version.rawValue, version.rawValue, kSnapshotsPerVersion});
    return id;
  });
}

// Newest first, by the same id order that addSnapshot uses for pruning. An unknown version gives
// an empty list.
std::vector<SnapshotInfo> CatalogStore::snapshots(VersionID version) const {
  return writer_->read([&](Database& db) {
    std::vector<SnapshotInfo> out;
    db.forEachRow("SELECT id, versionID, name, createdAt FROM snapshot WHERE versionID = ? ORDER BY id DESC",
                  {version.rawValue}, [&](const Row& r) {
                    out.push_back({SnapshotID{r.int64(0)}, VersionID{r.int64(1)}, r.text(2),
                                   timeFromSeconds(r.real(3))});
                  });
    return out;
  });
}

void CatalogStore::renameSnapshot(SnapshotID id, const std::string& name) {
  const std::string newName = normalizedName(name, "Snapshot");
  writer_->write([&](Database& db) {
    db.execute("UPDATE snapshot SET name = ? WHERE id = ?", {newName, id.rawValue});
    if (db.changes() != 1) throw VersionError::snapshotNotFound(id);
  });
}

void CatalogStore::deleteSnapshot(SnapshotID id) {
  writer_->write([&](Database& db) {
    db.execute("DELETE FROM snapshot WHERE id = ?", {id.rawValue});
    // A second delete of the same id changes no row and therefore throws.
    if (db.changes() != 1) throw VersionError::snapshotNotFound(id);
  });
}

// Like versionRecipe, it copies the bytes out of the callback, then reports a missing row or
// decodes.
EditRecipe CatalogStore::snapshotRecipe(SnapshotID id) const {
  std::optional<std::string> json;
  writer_->read([&](Database& db) {
    db.forEachRow("SELECT recipeJSON FROM snapshot WHERE id = ?", {id.rawValue},
                  [&](const Row& r) { json = r.blob(0); });
  });
  if (!json) throw VersionError::snapshotNotFound(id);
  return EditRecipe::decodedJSON(*json).loadedForm();
}

}  // namespace zelto
