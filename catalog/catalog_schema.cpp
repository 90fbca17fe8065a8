// catalog/catalog_schema.cpp: the migrations, step by step. Identifiers are
// stored in every catalog and must never change.
#include "catalog/catalog_schema.h"

#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace zelto {

namespace {

constexpr const char* kKeywordsOfImage =
    "IFNULL((SELECT group_concat(k.name, ' ') FROM image_keyword ik JOIN keyword k "
    "ON k.id = ik.keywordID WHERE ik.imageID = i.id), '')";

std::string replaced(std::string text, const std::string& what, const std::string& with) {
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// The full-text triggers; `withPlace` selects the final form (from "v14-gps").
std::string ftsTriggers(bool withPlace) {
  const std::string placeCol = withPlace ? ", place" : "";
  const std::string placeNew = withPlace ? ", new.place" : "";
  const std::string placeSel = withPlace ? ", i.place" : "";
  const std::string refresh =
      "DELETE FROM image_fts WHERE rowid = %ID%;\n"
      "  INSERT INTO image_fts(rowid, fileName, make, model, lens, keywords" + placeCol +
      ")\n  SELECT i.id, i.fileName, i.make, i.model, i.lens, " + kKeywordsOfImage + placeSel +
      " FROM image i WHERE i.id = %ID%;\n";
  std::string sql;
  sql += "CREATE TRIGGER image_fts_insert AFTER INSERT ON image BEGIN\n"
         "  INSERT INTO image_fts(rowid, fileName, make, model, lens, keywords" + placeCol +
         ")\n  VALUES (new.id, new.fileName, new.make, new.model, new.lens, ''" + placeNew +
         ");\nEND;\n";
  sql += "CREATE TRIGGER image_fts_delete AFTER DELETE ON image BEGIN\n"
         "  DELETE FROM image_fts WHERE rowid = old.id;\nEND;\n";
  sql += "CREATE TRIGGER image_fts_update AFTER UPDATE OF fileName, make, model, lens" +
         placeCol + " ON image BEGIN\n  " + replaced(refresh, "%ID%", "new.id") + "END;\n";
  sql += "CREATE TRIGGER image_fts_kw_insert AFTER INSERT ON image_keyword BEGIN\n  " +
         replaced(refresh, "%ID%", "new.imageID") + "END;\n";
  sql += "CREATE TRIGGER image_fts_kw_delete AFTER DELETE ON image_keyword BEGIN\n  " +
         replaced(refresh, "%ID%", "old.imageID") + "END;\n";
  sql += "CREATE TRIGGER image_fts_kw_rename AFTER UPDATE OF name ON keyword BEGIN\n"
         "  DELETE FROM image_fts WHERE rowid IN (SELECT imageID FROM image_keyword WHERE "
         "keywordID = new.id);\n"
         "  INSERT INTO image_fts(rowid, fileName, make, model, lens, keywords" + placeCol +
         ")\n  SELECT i.id, i.fileName, i.make, i.model, i.lens, " + kKeywordsOfImage +
         placeSel +
         " FROM image i WHERE i.id IN (SELECT imageID FROM image_keyword WHERE keywordID = "
         "new.id);\nEND;\n";
  return sql;
}

std::string ftsTable(bool withPlace) {
  return std::string("CREATE VIRTUAL TABLE image_fts USING fts5(\n"
                     "  fileName, make, model, lens, keywords") +
         (withPlace ? ", place" : "") +
         ",\n  tokenize = 'unicode61 remove_diacritics 2', prefix = '2 3 4', columnsize = 0);\n";
}

void v1(Database& db) {
  db.executeScript(R"(
CREATE TABLE file (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  folderPath TEXT NOT NULL,
  fileName TEXT NOT NULL,
  absolutePath TEXT NOT NULL UNIQUE,
  size INTEGER NOT NULL DEFAULT 0,
  mtime DOUBLE NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'present');
CREATE TABLE image (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  captureDate DOUBLE,
  make TEXT,
  model TEXT,
  lens TEXT,
  iso INTEGER,
  shutter DOUBLE,
  aperture DOUBLE,
  focalLength DOUBLE,
  width INTEGER NOT NULL DEFAULT 0,
  height INTEGER NOT NULL DEFAULT 0,
  orientation INTEGER NOT NULL DEFAULT 1,
  rating INTEGER NOT NULL DEFAULT 0 CHECK (rating >= 0 AND rating <= 5),
  flag TEXT NOT NULL DEFAULT 'none' CHECK (flag IN ('none', 'pick', 'reject')),
  label TEXT NOT NULL DEFAULT 'none' CHECK (label IN ('none', 'red', 'yellow', 'green', 'blue', 'purple')),
  contentHash TEXT NOT NULL,
  importedAt DOUBLE NOT NULL,
  fileID INTEGER NOT NULL REFERENCES file(id) ON DELETE CASCADE);
CREATE TABLE collection (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  kind TEXT NOT NULL DEFAULT 'manual');
CREATE TABLE collection_image (
  collectionID INTEGER NOT NULL REFERENCES collection(id) ON DELETE CASCADE,
  imageID INTEGER NOT NULL REFERENCES image(id) ON DELETE CASCADE,
  sortIndex INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (collectionID, imageID));
CREATE UNIQUE INDEX image_contentHash ON image(contentHash);
CREATE INDEX image_rating ON image(rating);
CREATE INDEX image_flag ON image(flag);
CREATE INDEX image_label ON image(label);
CREATE INDEX image_captureDate ON image(captureDate);
CREATE INDEX image_importedAt ON image(importedAt);
CREATE INDEX image_fileID ON image(fileID);
CREATE INDEX image_flag_rating ON image(flag, rating, captureDate);
CREATE INDEX file_folderPath ON file(folderPath);
CREATE INDEX collection_image_order ON collection_image(collectionID, sortIndex);
CREATE INDEX collection_image_imageID ON collection_image(imageID);
)");
}

void v2(Database& db) {
  db.executeScript(R"(
ALTER TABLE image ADD COLUMN fileName TEXT NOT NULL DEFAULT '';
UPDATE image SET fileName = (SELECT fileName FROM file WHERE file.id = image.fileID);
DROP INDEX image_captureDate;
DROP INDEX image_importedAt;
DROP INDEX image_rating;
DROP INDEX image_flag;
DROP INDEX image_label;
DROP INDEX image_flag_rating;
CREATE INDEX image_sort_capture ON image(captureDate, fileName);
CREATE INDEX image_sort_fileName ON image(fileName);
CREATE INDEX image_sort_imported ON image(importedAt);
CREATE INDEX image_sort_rating_asc ON image(rating, fileName);
CREATE INDEX image_sort_rating_desc ON image(rating DESC, fileName);
CREATE INDEX image_flag_rating_capture ON image(flag, rating, captureDate, fileName);
CREATE INDEX image_label_capture ON image(label, captureDate, fileName);
)");
}

void v3(Database& db) {
  db.executeScript(R"(
CREATE TABLE version (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  imageID INTEGER NOT NULL REFERENCES image(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  recipeJSON BLOB NOT NULL,
  recipeHash INTEGER NOT NULL,
  updatedAt DOUBLE NOT NULL);
CREATE INDEX version_imageID ON version(imageID);
)");
}

void v4(Database& db) {
  db.executeScript(R"(
CREATE TABLE keyword (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parentID INTEGER REFERENCES keyword(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  nameKey TEXT NOT NULL);
CREATE UNIQUE INDEX keyword_sibling_unique ON keyword(IFNULL(parentID, 0), nameKey);
CREATE INDEX keyword_parent ON keyword(parentID);
CREATE TABLE image_keyword (
  imageID INTEGER NOT NULL REFERENCES image(id) ON DELETE CASCADE,
  keywordID INTEGER NOT NULL REFERENCES keyword(id) ON DELETE CASCADE,
  UNIQUE (imageID, keywordID)
);
CREATE INDEX image_keyword_by_keyword ON image_keyword(keywordID, imageID);
)");
}

void v5(Database& db) {
  db.executeScript(ftsTable(false) +
                   "INSERT INTO image_fts(rowid, fileName, make, model, lens, keywords)\n"
                   "SELECT id, fileName, make, model, lens, '' FROM image;\n" +
                   ftsTriggers(false));
}

void v6(Database& db) {
  db.executeScript(R"(
ALTER TABLE collection ADD COLUMN rulesJSON BLOB;
CREATE INDEX file_missing ON file(id) WHERE status = 'missing';
)");
}

void v7(Database& db) {
  db.executeScript(R"(
ALTER TABLE collection ADD COLUMN parentID INTEGER REFERENCES collection(id) ON DELETE SET NULL;
CREATE INDEX collection_parent ON collection(parentID);
)");
}

void v8(Database& db) {
  db.executeScript(R"(
CREATE TABLE stack (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  coverImageID INTEGER REFERENCES image(id) ON DELETE SET NULL,
  size INTEGER NOT NULL DEFAULT 0);
ALTER TABLE image ADD COLUMN stackID INTEGER REFERENCES stack(id) ON DELETE SET NULL;
CREATE INDEX image_stackID ON image(stackID) WHERE stackID IS NOT NULL;
CREATE TRIGGER image_stack_cleanup AFTER DELETE ON image WHEN old.stackID IS NOT NULL BEGIN
  UPDATE stack SET size = size - 1,
    coverImageID = CASE WHEN coverImageID IS NULL OR coverImageID = old.id
      THEN (SELECT id FROM image WHERE stackID = old.stackID ORDER BY captureDate, id LIMIT 1)
      ELSE coverImageID END
    WHERE id = old.stackID;
  DELETE FROM stack WHERE id = old.stackID AND size < 2;
END;
)");
}

void v9(Database& db) {
  db.executeScript(R"(
ALTER TABLE version ADD COLUMN isDefault INTEGER NOT NULL DEFAULT 0;
ALTER TABLE version ADD COLUMN isIdentity INTEGER NOT NULL DEFAULT 0;
UPDATE version SET isDefault = 1 WHERE id IN (SELECT MIN(id) FROM version GROUP BY imageID);
CREATE UNIQUE INDEX version_default ON version(imageID) WHERE isDefault = 1;
)");
}

void v10(Database& db) {
  db.executeScript(R"(
CREATE TABLE snapshot (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  versionID INTEGER NOT NULL REFERENCES version(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  recipeJSON BLOB NOT NULL,
  createdAt DOUBLE NOT NULL);
CREATE INDEX snapshot_version ON snapshot(versionID, id);
)");
}

void v11(Database& db) {
  // One statement, so each row maps once from its old code (4 must not
  // become 5 and then 8).
  db.executeScript(
      "UPDATE image SET orientation = CASE orientation WHEN 0 THEN 1 WHEN 2 THEN 4 "
      "WHEN 4 THEN 5 WHEN 5 THEN 8 ELSE orientation END");
}

void v12(Database& db) {
  db.executeScript(R"(
CREATE TABLE archive_location (
  folderPath TEXT NOT NULL PRIMARY KEY,
  state TEXT NOT NULL DEFAULT 'moved',
  originalPath TEXT NOT NULL,
  archivePath TEXT NOT NULL,
  volumeRoot TEXT NOT NULL,
  volumeName TEXT,
  volumeUUID TEXT,
  archivedAt DOUBLE NOT NULL,
  manifestHash TEXT,
  fileCount INTEGER NOT NULL DEFAULT 0,
  totalBytes INTEGER NOT NULL DEFAULT 0);
)");
}

void v13(Database& db) {
  db.executeScript(
      "CREATE TABLE folder_alias (folderPath TEXT NOT NULL PRIMARY KEY, name TEXT NOT NULL)");
}

void v14(Database& db) {
  std::string sql = R"(
ALTER TABLE image ADD COLUMN latitude DOUBLE;
ALTER TABLE image ADD COLUMN longitude DOUBLE;
ALTER TABLE image ADD COLUMN altitude DOUBLE;
ALTER TABLE image ADD COLUMN place TEXT;
ALTER TABLE image ADD COLUMN gpsChecked INTEGER NOT NULL DEFAULT 0;
ALTER TABLE image ADD COLUMN placeSource INTEGER NOT NULL DEFAULT 0;
CREATE INDEX image_gps_unchecked ON image(id) WHERE gpsChecked = 0;
CREATE INDEX image_place_pending ON image(id) WHERE latitude IS NOT NULL AND place IS NULL AND placeSource = 0;
CREATE INDEX image_coordinates ON image(latitude, longitude) WHERE latitude IS NOT NULL;
CREATE INDEX image_place ON image(place) WHERE place IS NOT NULL;
DROP TRIGGER IF EXISTS image_fts_insert;
DROP TRIGGER IF EXISTS image_fts_delete;
DROP TRIGGER IF EXISTS image_fts_update;
DROP TRIGGER IF EXISTS image_fts_kw_insert;
DROP TRIGGER IF EXISTS image_fts_kw_delete;
DROP TRIGGER IF EXISTS image_fts_kw_rename;
DROP TABLE IF EXISTS image_fts;
)";
  sql += ftsTable(true);
  sql += "INSERT INTO image_fts(rowid, fileName, make, model, lens, keywords, place)\n"
         "SELECT i.id, i.fileName, i.make, i.model, i.lens, " +
         std::string(kKeywordsOfImage) + ", i.place FROM image i;\n";
  sql += ftsTriggers(true);
  db.executeScript(sql);
}

void v15(Database& db) {
  db.executeScript(R"(
CREATE TABLE collection_archive (
  collectionID INTEGER NOT NULL PRIMARY KEY REFERENCES collection(id) ON DELETE CASCADE,
  state TEXT NOT NULL DEFAULT 'copy',
  archivePath TEXT NOT NULL,
  exportPath TEXT,
  volumeRoot TEXT NOT NULL,
  volumeName TEXT,
  volumeUUID TEXT,
  archivedAt DOUBLE NOT NULL,
  manifestHash TEXT,
  fileCount INTEGER NOT NULL DEFAULT 0,
  totalBytes INTEGER NOT NULL DEFAULT 0);
)");
}

// What tells the archive's file system from another one mounted at its
// folder: the mount's type and source ("nfs4 nas:/photos").
void v16(Database& db) {
  db.executeScript(R"(
ALTER TABLE archive_location ADD COLUMN volumeSource TEXT;
ALTER TABLE collection_archive ADD COLUMN volumeSource TEXT;
)");
}

// Photos whose sidecars still lack a mark the catalog holds: `fields` is a
// set of bits (1 rating, 2 flag, 4 label); `generation` grows with each
// change, so a writer clears only the rows it wrote.
void v17(Database& db) {
  db.executeScript(R"(
CREATE TABLE sidecar_pending (
  imageID INTEGER NOT NULL PRIMARY KEY REFERENCES image(id) ON DELETE CASCADE,
  fields INTEGER NOT NULL,
  generation INTEGER NOT NULL);
)");
}

// The catalog's own identity, kept in the database header (its user
// version), which backups copy and which reads even where the rest of a
// damaged file does not: a random number other than 0.
void v18(Database& db) {
  std::random_device random;
  std::uniform_int_distribution<std::int32_t> pick(1, std::numeric_limits<std::int32_t>::max());
  db.executeScript("PRAGMA user_version = " + std::to_string(pick(random)));
}

// Photos whose RAW data are known not to decode whole, by the file's path
// (marked as the import checks each copy, which may be before the copy is
// catalogued).
void v19(Database& db) {
  db.executeScript(R"(
CREATE TABLE file_damage (
  absolutePath TEXT NOT NULL PRIMARY KEY,
  reason TEXT NOT NULL);
)");
}

// A damage mark follows its file: it goes with the file's row and moves with
// its path, so a sound file catalogued later at that path is not marked.
void v20(Database& db) {
  db.executeScript(R"(
CREATE TRIGGER file_damage_forget AFTER DELETE ON file BEGIN
  DELETE FROM file_damage WHERE absolutePath = old.absolutePath;
END;
CREATE TRIGGER file_damage_move AFTER UPDATE OF absolutePath ON file WHEN new.absolutePath IS NOT old.absolutePath BEGIN
  UPDATE OR REPLACE file_damage SET absolutePath = new.absolutePath WHERE absolutePath = old.absolutePath;
END;
)");
}

// A mark made before its file is catalogued (the import checks each copy as
// it lands) keeps the size and modification time of the file it was made
// for: the file catalogued at its path keeps it only when it is that file.
// Marks of paths no catalogued file has, as earlier catalogs kept, go.
void v21(Database& db) {
  db.executeScript(R"(
ALTER TABLE file_damage ADD COLUMN size INTEGER;
ALTER TABLE file_damage ADD COLUMN mtime DOUBLE;
DELETE FROM file_damage WHERE absolutePath NOT IN (SELECT absolutePath FROM file);
CREATE TRIGGER file_damage_other_file AFTER INSERT ON file BEGIN
  DELETE FROM file_damage WHERE absolutePath = new.absolutePath
    AND (size IS NOT new.size OR mtime IS NULL OR new.mtime IS NULL OR abs(mtime - new.mtime) > 0.000001);
END;
)");
}

// What an owed sidecar's note was made against, so that what another
// program changes in the sidecar afterwards is read in, not written over:
// `since`, the time from which a change of the sidecar is not this
// catalog's own (the note's, or the last write of it); the marks the
// sidecar held before the change (`wasRating`, `wasFlag`, `wasLabel`); and
// whether the photo was known to be missing then (`notedMissing`).
void v22(Database& db) {
  db.executeScript(R"(
ALTER TABLE sidecar_pending ADD COLUMN since DOUBLE;
ALTER TABLE sidecar_pending ADD COLUMN wasRating INTEGER;
ALTER TABLE sidecar_pending ADD COLUMN wasFlag TEXT;
ALTER TABLE sidecar_pending ADD COLUMN wasLabel TEXT;
ALTER TABLE sidecar_pending ADD COLUMN notedMissing INTEGER NOT NULL DEFAULT 0;
)");
}

Migrator makeMigrator() {
  Migrator m;
  m.registerMigration("v1", v1);
  m.registerMigration("v2-sort-indexes", v2);
  m.registerMigration("v3-versions", v3);
  m.registerMigration("v4-keywords", v4);
  m.registerMigration("v5-fts", v5);
  m.registerMigration("v6-smart-collections", v6);
  m.registerMigration("v7-collection-sets", v7);
  m.registerMigration("v8-stacks", v8);
  m.registerMigration("v9-virtual-copies", v9);
  m.registerMigration("v10-snapshots", v10);
  m.registerMigration("v11-exif-orientation", v11);
  m.registerMigration("v12-archive-locations", v12);
  m.registerMigration("v13-folder-alias", v13);
  m.registerMigration("v14-gps", v14);
  m.registerMigration("v15-collection-archive", v15);
  m.registerMigration("v16-volume-source", v16);
  m.registerMigration("v17-sidecar-pending", v17);
  m.registerMigration("v18-catalog-identity", v18);
  m.registerMigration("v19-file-damage", v19);
  m.registerMigration("v20-file-damage-follows", v20);
  m.registerMigration("v21-file-damage-stamp", v21);
  m.registerMigration("v22-sidecar-notes-since", v22);
  return m;
}

}  // namespace

const Migrator& catalogMigrator() {
  static const Migrator migrator = makeMigrator();
  return migrator;
}

}  // namespace zelto
