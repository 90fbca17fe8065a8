// catalog/archive_records.cpp: archive locations, collection archives and
// archive candidates.
#include "catalog/archive_records.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <algorithm>

#include "catalog/catalog_sql.h"
#include "catalog/catalog_store.h"
#include "catalog/query/image_sql.h"
#include "photo/mount_info.h"

namespace zelto {

namespace {

using catalog_sql::optionalText;

// Columns are read by name, so a SELECT * feeds it whatever the column order. The state check
// tests for "copy" because that is the value that means local originals remain; archiveFromRow
// tests for "moved" instead, so the two fall back to opposite states.
ArchiveLocation locationFromRow(const Row& r) {
  ArchiveLocation l;
  l.folderPath = r.text("folderPath");
  l.state = r.text("state") == "copy" ? ArchiveLocationState::copy : ArchiveLocationState::moved;
  l.originalPath = r.text("originalPath");
  l.archivePath = r.text("archivePath");
  l.volumeRoot = r.text("volumeRoot");
  l.volumeName = r.optionalText("volumeName");
  l.volumeUUID = r.optionalText("volumeUUID");
  l.archivedAt = timeFromSeconds(r.real("archivedAt"));
  l.manifestHash = r.optionalText("manifestHash");
  l.fileCount = r.int64("fileCount");
  l.totalBytes = r.int64("totalBytes");
  l.volumeSource = r.optionalText("volumeSource");
  return l;
}

CollectionArchive archiveFromRow(const Row& r) {
  CollectionArchive a;
  a.collectionID = CollectionID{r.int64("collectionID")};
  a.state = r.text("state") == "moved" ? ArchiveLocationState::moved : ArchiveLocationState::copy;
  a.archivePath = r.text("archivePath");
  a.exportPath = r.optionalText("exportPath");
  a.volumeRoot = r.text("volumeRoot");
  a.volumeName = r.optionalText("volumeName");
  a.volumeUUID = r.optionalText("volumeUUID");
  a.archivedAt = timeFromSeconds(r.real("archivedAt"));
  a.manifestHash = r.optionalText("manifestHash");
  a.fileCount = r.int64("fileCount");
  a.totalBytes = r.int64("totalBytes");
  a.volumeSource = r.optionalText("volumeSource");
  return a;
}

// Copies the whole result into memory before returning, so callers can run updates on
// archive_location while looping over it. The sql takes no bound arguments.
std::vector<ArchiveLocation> allLocations(Database& db, const char* sql) {
  std::vector<ArchiveLocation> out;
  db.forEachRow(sql, {}, [&](const Row& r) { out.push_back(locationFromRow(r)); });
  return out;
}

// The character after root must be a slash, so a sibling sharing the prefix does not count: with
// root "/a/b", "/a/b" and "/a/b/c" match and "/a/bc" does not. Root is expected without a trailing
// slash, as normalizedArchivePath leaves it.
bool isAtOrUnder(std::string_view path, std::string_view root) {
  return path == root || (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
}

// Swaps the leading root and keeps the rest, slash included: "/mnt/a/2023/x" from "/mnt/a" to
// "/mnt/b" gives "/mnt/b/2023/x", and the root itself gives exactly newRoot. nullopt means the
// path lies elsewhere and its row needs no update.
std::optional<std::string> rewritten(const std::string& path, const std::string& oldRoot, const std::string& newRoot) {
  if (!isAtOrUnder(path, oldRoot)) return std::nullopt;
  return newRoot + path.substr(oldRoot.size());
}

/// Points the file row whose `keyColumn` is `key` at `newPath`; the rows changed.
std::int64_t pointFileRow(Database& db, const char* keyColumn, const SqlValue& key, const std::string& newPath) {
  // The folder, name and full path columns have to agree, so all three are derived from newPath:
  // "/p/a.cr2" gives "/p" and "a.cr2". A path without a slash becomes a bare name with an empty
  // folder.
  const std::size_t slash = newPath.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : newPath.substr(0, slash);
  const std::string name = slash == std::string::npos ? newPath : newPath.substr(slash + 1);
  try {
    // keyColumn is pasted into the statement because a column name cannot be bound, so pass only
    // literals; the callers here use "id" and "absolutePath". The values themselves are bound.
    db.execute(std::string("UPDATE file SET folderPath = ?, fileName = ?, absolutePath = ? WHERE ") + keyColumn +
                   " = ?",
               {folder, name, newPath, key});
  } catch (const SQLite::Exception& e) {
    // Only a taken path is a conflict; other failures are reported as themselves.
    if (e.getErrorCode() != SQLITE_CONSTRAINT) throw;
    throw CatalogMaintenanceError::relinkConflict(newPath);
  }
  // Zero when no row has that key, which is not an error; callers add these up to report how many
  // rows really changed.
  return db.changes();
}

}  // namespace

// These are the texts stored in the state columns, so changing one would make existing rows read
// as something else.
std::string_view toString(ArchiveLocationState state) {
  return state == ArchiveLocationState::copy ? "copy" : "moved";
}

std::optional<ArchiveLocationState> archiveLocationStateFromString(std::string_view text) {
  if (text == "copy") return ArchiveLocationState::copy;
  if (text == "moved") return ArchiveLocationState::moved;
  return std::nullopt;
}

// Asks two questions in order: is there a directory at volumeRoot, and is it the recorded volume.
// The directory callback replaces only the first; the identity check still goes to MountInfo.
ArchiveLocation::VolumeState ArchiveLocation::volumeState(const std::function<bool(const std::string&)>& directory) const {
  const bool there = directory ? directory(volumeRoot) : MountInfo::isAvailableDirectory(volumeRoot);
  if (!there) return VolumeState::notConnected;
  // The switch has no default, so a compiler can warn when a new RecordedVolume value is not
  // handled. An absent volume breaks out to the same answer as a missing directory.
  switch (MountInfo::recordedVolumeAt(volumeRoot, {volumeName, volumeUUID, volumeSource})) {
    case MountInfo::RecordedVolume::there: return VolumeState::connected;
    case MountInfo::RecordedVolume::another: return VolumeState::otherVolume;
    case MountInfo::RecordedVolume::unknown: return VolumeState::unidentified;
    case MountInfo::RecordedVolume::absent: break;
  }
  return VolumeState::notConnected;
}

bool ArchiveLocation::isVolumeAvailable(const std::function<bool(const std::string&)>& directory) const {
  return volumeState(directory) == VolumeState::connected;
}

// Drops a single slash, so "/a/b/" becomes "/a/b", "/a/b//" becomes "/a/b/", and "/" stays as it
// is. Folder paths are compared as exact text, so lookups and saves must both go through here to
// meet on the same key.
std::string normalizedArchivePath(std::string_view path) {
  if (path.size() >= 2 && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

// Stores the location as given; callers set the state and normalize folderPath first. OR REPLACE
// rewrites the whole row on a key collision, so fields left unset in l do not keep their earlier
// values. The argument list must follow the column list's order.
void upsertArchiveLocation(Database& db, const ArchiveLocation& l) {
  db.execute("INSERT OR REPLACE INTO archive_location (folderPath, state, originalPath, archivePath, volumeRoot, volumeName,\n"
             "    volumeUUID, archivedAt, manifestHash, fileCount, totalBytes, volumeSource)\n"
             "    VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             {l.folderPath, std::string(toString(l.state)), l.originalPath, l.archivePath, l.volumeRoot,
              optionalText(l.volumeName), optionalText(l.volumeUUID), secondsSince1970(l.archivedAt),
              optionalText(l.manifestHash), l.fileCount, l.totalBytes, optionalText(l.volumeSource)});
}

std::vector<ArchiveLocation> CatalogStore::archiveLocations() const {
  return writer_->read([](Database& db) { return allLocations(db, "SELECT * FROM archive_location ORDER BY folderPath"); });
}

// Matches in C++ with isAtOrUnder rather than in SQL, so a path deep inside an archived folder
// finds that folder's record. With records for "/a" and "/a/2023", "/a/2023/x.nef" yields the
// second.
std::optional<ArchiveLocation> CatalogStore::archiveLocation(const std::string& path) const {
  const std::string p = normalizedArchivePath(path);
  const auto all = writer_->read([](Database& db) { return allLocations(db, "SELECT * FROM archive_location"); });
  // Nested archived folders: the innermost (longest folder path) holds the path.
  std::optional<ArchiveLocation> best;
  for (const ArchiveLocation& l : all)
    if (isAtOrUnder(p, l.folderPath) && (!best || l.folderPath.size() > best->folderPath.size())) best = l;
  return best;
}

// A moved folder counts as space already freed, while a copied one counts as space that could
// still be reclaimed. The totals come from the recorded sizes, not from looking at the disk.
ArchiveUsage CatalogStore::archiveUsage() const {
  ArchiveUsage u;
  for (const ArchiveLocation& l : archiveLocations()) {
    if (l.state == ArchiveLocationState::moved) {
      u.freedBytes += l.totalBytes;
      ++u.movedFolders;
    } else {
      u.reclaimableBytes += l.totalBytes;
      ++u.copiedFolders;
    }
  }
  return u;
}

// The state is forced to copy whatever the caller set, and folderPath stays the local folder. File
// rows are left alone, since the originals are still in place.
void CatalogStore::recordArchiveCopy(const ArchiveLocation& location) {
  ArchiveLocation l = location;
  l.state = ArchiveLocationState::copy;
  l.folderPath = normalizedArchivePath(l.folderPath);
  writer_->write([&](Database& db) { upsertArchiveLocation(db, l); });
}

// Points the catalog at the archive folder and replaces the record; no files are copied or deleted
// here. Returns the count relocateFolder gives.
std::int64_t CatalogStore::moveFolderToArchive(const std::string& localFolder, const std::string& archiveFolder,
                                               const ArchiveLocation& location) {
  const std::string local = normalizedArchivePath(localFolder);
  const std::string archive = normalizedArchivePath(archiveFolder);
  // Refused before any write: equal paths would be a move onto itself, and an empty one names no
  // folder.
  if (local == archive || local.empty() || archive.empty()) return 0;
  ArchiveLocation l = location;
  l.state = ArchiveLocationState::moved;
  l.folderPath = archive;
  l.originalPath = local;
  l.archivePath = archive;
  const std::int64_t moved = writer_->write([&](Database& db) {
    const std::int64_t n = relocateFolder(db, local, archive);
    // An earlier copy record is keyed by the local folder, while the new one is keyed by the
    // archive folder. Without this delete both would remain and archiveUsage would count the
    // folder twice.
    db.execute("DELETE FROM archive_location WHERE folderPath = ?", {local});
    upsertArchiveLocation(db, l);
    return n;
  });
  // Runs after the write has returned, so it sees the new paths.
  verifyFiles();
  return moved;
}

// Forgets only the record; file rows keep their current paths. An unknown folder deletes nothing.
void CatalogStore::deleteArchiveLocation(const std::string& folderPath) {
  const std::string p = normalizedArchivePath(folderPath);
  writer_->write([&](Database& db) { db.execute("DELETE FROM archive_location WHERE folderPath = ?", {p}); });
  verifyFiles();
}

std::int64_t CatalogStore::offlineFileCount() const {
  return writer_->read([](Database& db) {
    return db.fetchInt("SELECT COUNT(*) FROM file WHERE status = ?", {std::string("offline")}).value_or(0);
  });
}

// ---- collection archives ------------------------------------------------------

std::vector<ArchiveCandidate> CatalogStore::archiveCandidates(CollectionID collection) const {
  // Gives one candidate per image, not per file, so two images sharing a file both appear with the
  // same path and size. Summing size over the result would count that file twice.
  ImageQuery q;
  q.collectionID = collection;
  const std::vector<ImageID> ids = imageIDs(q);
  if (ids.empty()) return {};
  std::vector<std::int64_t> raw;
  for (ImageID id : ids) raw.push_back(id.rawValue);
  std::vector<ArchiveCandidate> out;
  writer_->read([&](Database& db) {
    // Loaded once up front, so each row is checked in memory instead of with a query of its own.
    std::vector<std::string> movedFolders;
    for (const ArchiveLocation& l : allLocations(db, "SELECT * FROM archive_location WHERE state = 'moved'"))
      movedFolders.push_back(l.folderPath);
    // SQLite limits the number of bound values in a statement, so a large collection is queried in
    // pieces.
    for (const auto& chunk : chunkedForSQL(raw)) {
      // The collection id comes first because its placeholder, in the subquery, precedes the IN
      // list. Collection 7 with images 1 and 2 binds 7, 1, 2.
      SqlArgs args{collection.rawValue};
      args.insert(args.end(), chunk.begin(), chunk.end());
      db.forEachRow(
          "SELECT i.id AS imageID, f.id AS fileID, f.absolutePath, f.folderPath, f.size, f.status, i.flag,\n"
          "       (SELECT COUNT(*) FROM collection_image ci JOIN collection c ON c.id = ci.collectionID\n"
          "         WHERE ci.imageID = i.id AND ci.collectionID != ? AND c.kind = 'manual') AS others\n"
          "FROM image i JOIN file f ON f.id = i.fileID WHERE i.id IN (" + sqlPlaceholders(chunk.size()) + ")",
          args, [&](const Row& r) {
            ArchiveCandidate c;
            c.imageID = ImageID{r.int64("imageID")};
            c.fileID = r.int64("fileID");
            c.path = r.text("absolutePath");
            c.size = r.int64("size");
            c.status = fromString<FileStatus>(r.text("status")).value_or(FileStatus::present);
            c.flag = fromString<Flag>(r.text("flag")).value_or(Flag::none);
            c.otherCollections = r.int64("others");
            const std::string folder = r.text("folderPath");
            // The file's folder is tested, so files in subfolders of a moved folder count as
            // archived too.
            c.alreadyArchived = std::any_of(movedFolders.begin(), movedFolders.end(),
                                            [&](const std::string& m) { return isAtOrUnder(folder, m); });
            out.push_back(std::move(c));
          });
    }
  });
  // Sorted here because the chunks are separate queries, and no single ORDER BY could cover them.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return out;
}

std::vector<CollectionArchive> CatalogStore::collectionArchives() const {
  return writer_->read([](Database& db) {
    std::vector<CollectionArchive> out;
    db.forEachRow("SELECT * FROM collection_archive", {}, [&](const Row& r) { out.push_back(archiveFromRow(r)); });
    return out;
  });
}

// Saves state and paths exactly as given, without the normalizing that the folder records get.
void CatalogStore::saveCollectionArchive(const CollectionArchive& a) {
  writer_->write([&](Database& db) {
    db.execute("INSERT OR REPLACE INTO collection_archive (collectionID, state, archivePath, exportPath, volumeRoot, volumeName,\n"
               "    volumeUUID, archivedAt, manifestHash, fileCount, totalBytes, volumeSource)\n"
               "    VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               {a.collectionID.rawValue, std::string(toString(a.state)), a.archivePath, optionalText(a.exportPath),
                a.volumeRoot, optionalText(a.volumeName), optionalText(a.volumeUUID), secondsSince1970(a.archivedAt),
                optionalText(a.manifestHash), a.fileCount, a.totalBytes, optionalText(a.volumeSource)});
  });
}

void CatalogStore::deleteCollectionArchive(CollectionID collection) {
  writer_->write([&](Database& db) {
    db.execute("DELETE FROM collection_archive WHERE collectionID = ?", {collection.rawValue});
  });
}

// Moves individual files rather than a folder, and records the archive folder as moved. Returns
// the number of file rows changed, leaving out moves whose id matched nothing. A taken target path
// throws out of the write before the record is saved.
std::int64_t CatalogStore::relocateArchivedFiles(const std::vector<FileMove>& moves, const ArchiveLocation& location) {
  if (moves.empty()) return 0;
  ArchiveLocation l = location;
  l.state = ArchiveLocationState::moved;
  l.folderPath = normalizedArchivePath(l.archivePath);
  const std::int64_t changed = writer_->write([&](Database& db) {
    std::int64_t n = 0;
    for (const FileMove& m : moves) n += pointFileRow(db, "id", m.fileID, m.newPath);
    std::optional<ArchiveLocation> existing;
    db.forEachRow("SELECT * FROM archive_location WHERE folderPath = ?", {l.folderPath},
                  [&](const Row& r) { existing = locationFromRow(r); });
    // Several collections may be archived into one folder, so the larger of each total is kept,
    // not the sum: 120 files recorded and 40 passed leaves 120.
    if (existing) {
      l.fileCount = std::max(existing->fileCount, l.fileCount);
      l.totalBytes = std::max(existing->totalBytes, l.totalBytes);
      db.execute("DELETE FROM archive_location WHERE folderPath = ?", {l.folderPath});
    }
    upsertArchiveLocation(db, l);
    return n;
  });
  verifyFiles();
  return changed;
}

// Moves apply in list order, each seeing the results of those before. To shift a to b and b to c,
// list b to c first; otherwise b is still taken and the first move throws relinkConflict. The
// archive records are not touched.
std::int64_t CatalogStore::repointFiles(const std::vector<PathMove>& moves) {
  if (moves.empty()) return 0;
  return writer_->write([&](Database& db) {
    std::int64_t n = 0;
    for (const PathMove& m : moves) n += pointFileRow(db, "absolutePath", m.from, m.to);
    return n;
  });
}

// Changes only the archive record; file rows must be repointed separately, for example with
// repointFiles.
void CatalogStore::recordArchiveMove(const ArchiveLocation& location, bool dropOriginal) {
  ArchiveLocation l = location;
  l.state = ArchiveLocationState::moved;
  l.folderPath = normalizedArchivePath(l.archivePath);
  writer_->write([&](Database& db) {
    const std::string original = normalizedArchivePath(l.originalPath);
    // With dropOriginal false, a record keyed by the original folder stays beside the new one.
    if (dropOriginal && original != l.folderPath) {
      db.execute("DELETE FROM archive_location WHERE folderPath = ?", {original});
    }
    upsertArchiveLocation(db, l);
  });
}

// For an archive whose root path has changed, such as a disk mounted elsewhere. File rows go
// through relocateFolder, then the paths kept in both archive tables are rewritten. Returns only
// the relocateFolder count.
std::int64_t CatalogStore::relinkArchivePaths(const std::string& oldRoot, const std::string& newRoot) {
  const std::string from = normalizedArchivePath(oldRoot);
  const std::string to = normalizedArchivePath(newRoot);
  if (from == to || from.empty() || to.empty()) return 0;
  const std::int64_t moved = writer_->write([&](Database& db) {
    const std::int64_t n = relocateFolder(db, from, to);
    // Read after relocateFolder, so the folderPath used as key is the one the table holds now.
    for (const ArchiveLocation& l : allLocations(db, "SELECT * FROM archive_location"))
      if (auto p = rewritten(l.archivePath, from, to))
        db.execute("UPDATE archive_location SET archivePath = ? WHERE folderPath = ?", {*p, l.folderPath});
    // Collected first so that the updates do not run while the query is still stepping through the
    // same table.
    std::vector<CollectionArchive> archives;
    db.forEachRow("SELECT * FROM collection_archive", {}, [&](const Row& r) { archives.push_back(archiveFromRow(r)); });
    for (const CollectionArchive& a : archives) {
      if (auto p = rewritten(a.archivePath, from, to))
        db.execute("UPDATE collection_archive SET archivePath = ? WHERE collectionID = ?", {*p, a.collectionID.rawValue});
      // Checked apart from archivePath, since either one may lie under the old root without the
      // other.
      if (a.exportPath)
        if (auto p = rewritten(*a.exportPath, from, to))
          db.execute("UPDATE collection_archive SET exportPath = ? WHERE collectionID = ?", {*p, a.collectionID.rawValue});
    }
    return n;
  });
  verifyFiles();
  return moved;
}

// Matches the folder exactly, so files in subfolders are left out. The columns are read by
// position and must keep the SELECT order.
std::vector<FolderFile> CatalogStore::folderFiles(const std::string& folderPath) const {
  const std::string p = normalizedArchivePath(folderPath);
  return writer_->read([&](Database& db) {
    std::vector<FolderFile> out;
    db.forEachRow("SELECT fileName, size FROM file WHERE folderPath = ?", {p},
                  [&](const Row& r) { out.push_back({r.text(0), r.int64(1)}); });
    return out;
  });
}

// Removes catalog rows, not the files on disk.
std::int64_t CatalogStore::deleteFiles(const std::vector<std::int64_t>& fileIDs) {
  if (fileIDs.empty()) return 0;
  return writer_->write([&](Database& db) {
    std::int64_t n = 0;
    for (const auto& chunk : chunkedForSQL(fileIDs)) {
      db.execute("DELETE FROM file WHERE id IN (" + sqlPlaceholders(chunk.size()) + ")", SqlArgs(chunk.begin(), chunk.end()));
      // The change count covers only the latest statement, so it is added after each chunk. Ids
      // without a row add nothing.
      n += db.changes();
    }
    return n;
  });
}

}  // namespace zelto
