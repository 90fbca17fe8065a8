// catalog/catalog_store.h: the catalog's one door to SQLite.
//
// A `CatalogStore` owns the connections of one catalog database and
// nothing else. Each member is one snapshot read or one write transaction,
// rolled back whole if it throws; values go in and out, never rows or
// connections. Members block on disk and are safe from any thread at once;
// callers choose the thread. Database errors (SQLite::Exception) pass
// through unchanged; the catalog's own errors are thrown from inside the
// transaction, so a write that throws one changes nothing. Lists of ids are
// cut into IN lists of at most 500 (`chunkedForSQL`), all chunks inside the
// same read or write. Reads that feed photo lists are timed under the span
// "catalog.query" with a tag naming the operation (`measuredRead`).
//
// Example:
//   CatalogStore store(dataFolder / "catalog.sqlite");
//   auto results = store.insertImages(batch);
//   auto ids = store.imageIDs(ImageQuery{});
//   store.setRating(5, {ids.front()});
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "catalog/archive_records.h"
#include "catalog/catalog_types.h"
#include "catalog/catalog_versions.h"
#include "catalog/keywords.h"
#include "catalog/places.h"
#include "catalog/smart_rules.h"
#include "catalog/stacks.h"
#include "catalog/db/database_writer.h"
#include "catalog/db/signal_channel.h"
#include "photo/photo_facts.h"
#include "recipe/edit_recipe.h"
#include "platform/core/error.h"

namespace zelto {

/// The catalog's own error. `collectionNotFound`: a collection operation or
/// a photo-list query named a collection id with no row.
class CatalogError : public Error {
 public:
  enum class Case { collectionNotFound };
  static CatalogError collectionNotFound(CollectionID id);
  Case kase;
  CollectionID collectionID;
  bool operator==(const CatalogError& o) const {
    return kase == o.kase && collectionID == o.collectionID;
  }

 private:
  CatalogError(Case c, CollectionID id, const std::string& message)
      : Error(message), kase(c), collectionID(id) {}
};

/// Row ids in consecutive chunks of at most 500, in input order; no ids
/// give no chunk.
std::vector<std::vector<std::int64_t>> chunkedForSQL(const std::vector<std::int64_t>& ids);

/// "?" placeholders joined by "," (`count` of them).
std::string sqlPlaceholders(std::size_t count);

/// The recipe columns as stored: JSON bytes of the recipe's storage form,
/// its 64-bit hash and whether it is the identity recipe.
struct StoredRecipe {
  std::string json;
  std::uint64_t hash = 0;
  bool isIdentity = false;
  bool operator==(const StoredRecipe&) const = default;
};

class ImageListFeed;
class ImageObservation;
class KeptCounts;
class VersionChanges;

class CatalogStore {
 public:
  /// Opens (creating folders and file when missing) the catalog at `path`
  /// in write-ahead-log mode with "PRAGMA synchronous = NORMAL" on every
  /// connection, and applies the missing migrations. Throws the file
  /// system's error for the folder, SQLite::Exception when the file cannot
  /// be opened, put in WAL mode or migrated, and NewerSchemaError for a
  /// catalog written by a newer build (which is left untouched).
  explicit CatalogStore(const std::filesystem::path& path);
  /// A private, empty in-memory catalog with the whole schema; its content
  /// goes with the store.
  static std::unique_ptr<CatalogStore> inMemory();
  /// The existing catalog at `path` for reading only, for a session that
  /// cannot write it (a read-only or full disk): nothing is created,
  /// migrated or written, and every write operation throws
  /// ReadOnlyDatabaseError with `refusal`. What the -wal file holds is read
  /// through its -shm file where one is there, else from a private copy of
  /// the two files; a catalog without changes in a -wal is read alone.
  /// Throws SQLite::Exception when the file cannot be read, NewerSchemaError,
  /// and ReadOnlyDatabaseError when the catalog lacks updates of this
  /// build's schema, since making them would write.
  static std::unique_ptr<CatalogStore> openReadOnly(const std::filesystem::path& path, const std::string& refusal);
  /// Whether the database file is open for reading only: opened so by
  /// `openReadOnly`, or by SQLite when the file could not be opened for
  /// writing (its permissions, a read-only file system).
  bool isReadOnly() const;
  /// Copies every commit that the write-ahead log holds into the catalog
  /// file and empties the log, so that the file alone holds the catalog:
  /// what a program's end does (while it runs, the log is copied by itself
  /// once writes pause, see WalCheckpointer). Waits up to `wait` for reads of
  /// an older state and for another program's write; what they still need
  /// stays in the log, copied the next time. True when the file holds every
  /// commit, false too when the file cannot be written; a catalog in memory
  /// or opened by `openReadOnly` has nothing to copy (true). Blocks on disk:
  /// a volume that does not answer holds it, so a caller that must go on
  /// bounds its wait (RawFileOpener).
  bool checkpoint(std::chrono::milliseconds wait) const;
  ~CatalogStore();
  CatalogStore(const CatalogStore&) = delete;
  CatalogStore& operator=(const CatalogStore&) = delete;

  /// The connections, for the catalog's own subsystems only.
  DatabaseWriter& writer() const { return *writer_; }

  /// A read whose body is timed under "catalog.query" with `tag` (only the
  /// time on the connection; recorded also when the body throws).
  template <class F>
  auto measuredRead(const char* tag, F&& body) const -> std::invoke_result_t<F, Database&>;

  // ---- photo rows -------------------------------------------------------

  /// Adds photos in one write, stamped with one import time. For each, in
  /// order: a known content hash, else a known absolute path, gives
  /// `duplicate` of that photo and writes nothing; else a file row and an
  /// image row are inserted (`inserted`). A photo earlier in the batch
  /// counts as known. Any failure writes nothing of the batch.
  std::vector<InsertResult> insertImages(const std::vector<NewImage>& images);
  std::int64_t imageCount() const;
  /// Clamps to 0...5. Empty `ids`: no write. With `sidecarsOwed` the
  /// photos are noted, in the same write, as owing their sidecars the mark
  /// (`pendingSidecars`), so that a session ended before the sidecars were
  /// written leaves the rest to the next one.
  void setRating(std::int64_t rating, const std::vector<ImageID>& ids, bool sidecarsOwed = false);
  void setFlag(Flag flag, const std::vector<ImageID>& ids, bool sidecarsOwed = false);
  void setLabel(ColorLabel label, const std::vector<ImageID>& ids, bool sidecarsOwed = false);
  /// The shared bulk update behind the three setters; `column` is one of
  /// "rating", "flag", "label" (anything else throws std::invalid_argument).
  void updateImages(const std::string& column, const SqlValue& value,
                    const std::vector<ImageID>& ids, bool sidecarsOwed = false);

  /// The marks a photo's sidecar is still to get (bits of `PendingSidecar::marks`).
  enum SidecarMark : int { sidecarRating = 1, sidecarFlag = 2, sidecarLabel = 4 };
  /// A photo whose sidecar owes marks, with the catalog's values of them
  /// now and what the note was made against.
  struct PendingSidecar {
    ImageID id;
    std::string path;
    bool offline = false;
    bool missing = false;         // the file was not found at its last check
    bool notedMissing = false;    // ... and was not when the change was made
    int marks = 0;
    std::int64_t generation = 0;  // which change noted it last
    std::int64_t rating = 0;
    Flag flag = Flag::none;
    ColorLabel label = ColorLabel::none;
    /// From when a change of the sidecar is another program's (seconds
    /// since 1970; none for notes made before it was kept).
    std::optional<double> since;
    /// The marks the sidecar held before the changes it owes.
    std::optional<std::int64_t> wasRating;
    std::optional<Flag> wasFlag;
    std::optional<ColorLabel> wasLabel;
    bool operator==(const PendingSidecar&) const = default;
  };
  /// The photos whose sidecars owe marks, in id order; only those of
  /// `only` when it is not empty.
  std::vector<PendingSidecar> pendingSidecars(const std::vector<ImageID>& only = {}) const;
  /// Forgets what the given photos owed, each only while it was last noted
  /// by the given generation. A later change stays owed, made now against
  /// the sidecar as it was left at `syncedAt` (seconds since 1970), holding
  /// the given values of the marks named.
  void clearPendingSidecars(const std::vector<PendingSidecar>& written, double syncedAt = 0);
  std::int64_t pendingSidecarCount() const;
  /// Takes into the catalog the marks named by `marks` (bits of
  /// `SidecarMark`) with the values `read` holds, as another program left
  /// them in the photo's sidecar, only while the photo's note is still the
  /// one `read` was read with: a change made since is newer and stands.
  /// True when they were taken.
  bool takeSidecarMarks(const PendingSidecar& read, int marks);
  /// Records why the RAW data of the file at `absolutePath` do not decode
  /// whole (none: they do), whether or not the file is catalogued yet.
  void setDamage(const std::string& absolutePath, const std::optional<std::string>& reason);
  /// Capture facts by id; ids without a photo are absent.
  std::unordered_map<ImageID, PhotoFacts> imageFacts(const std::vector<ImageID>& ids) const;
  /// The photo whose file has `path` or its symbolic-link-resolved form.
  std::optional<ImageID> imageID(const std::string& path) const;
  /// The given hashes that some photo has.
  std::set<std::string> existingContentHashes(const std::vector<std::string>& hashes) const;
  /// Where the photo of each of the given hashes that some photo has is filed.
  std::map<std::string, std::string> pathsOfContentHashes(const std::vector<std::string>& hashes) const;
  /// Why the RAW data of the photo of each of the given hashes do not
  /// decode whole, for those whose file is marked damaged.
  std::map<std::string, std::string> damageOfContentHashes(const std::vector<std::string>& hashes) const;
  /// Absolute paths of catalogued files anywhere below `folder` (exact,
  /// case-sensitive prefix with the separator; trailing "/" ignored).
  std::set<std::string> cataloguedPaths(const std::string& folder) const;
  /// The oldest import time of the newest run of import times whose
  /// neighbours are at most `gapSeconds` apart; nullopt without photos.
  std::optional<double> lastImportStart(double gapSeconds) const;

  // ---- photo lists ------------------------------------------------------

  std::vector<ImageID> imageIDs(const ImageQuery& query) const;
  /// The list's length. A list filtered only on the photo's own columns
  /// keeps its count across this store's writes, which move it by the rows
  /// they change; a commit by another connection drops it.
  std::int64_t count(const ImageQuery& query) const;
  std::vector<ImageSummary> images(const ImageQuery& query) const;
  /// The summaries at list positions [lower, upper).
  std::vector<ImageSummary> imagePage(const ImageQuery& query, std::int64_t lower,
                                      std::int64_t upper) const;
  /// Summaries in the order of `ids`; unknown ids skipped, repeats repeated.
  std::vector<ImageSummary> summaries(const std::vector<ImageID>& ids) const;
  /// Capture times (seconds since 1970) of the given photos that have one.
  std::unordered_map<ImageID, double> captureDates(const std::vector<ImageID>& ids) const;
  /// SQLite's plan rows ("detail") of the list statement.
  std::vector<std::string> explainQuery(const ImageQuery& query, bool idsOnly) const;
  /// The list, fetched now and again after every commit that touches the
  /// tables it reads (see ImageObservation).
  std::unique_ptr<ImageObservation> observeImages(const ImageQuery& query) const;
  /// The live change feed of one list (see catalog/query/image_list_feed.h).
  std::unique_ptr<ImageListFeed> imageListChanges(const ImageQuery& query) const;

  // ---- recipes ----------------------------------------------------------
  // Writes store the recipe's storage form (JSON, hash, identity flag)
  // made before the transaction; reads return the loaded form.

  /// The photo's recipe, or nullopt when it has no row. Throws the decoding
  /// error (RecipeError for a newer schema) unchanged.
  std::optional<EditRecipe> recipe(ImageID id) const;
  /// Decoded recipes by photo, and the photos whose stored recipe does not decode.
  std::pair<std::unordered_map<ImageID, EditRecipe>, std::unordered_set<ImageID>> recipes(
      const std::vector<ImageID>& ids) const;
  void saveRecipe(const EditRecipe& recipe, ImageID id);
  /// One transaction for the whole list; all or nothing. Empty: no write.
  void saveRecipes(const std::vector<std::pair<ImageID, EditRecipe>>& pairs);
  /// Writes only photos without an edited row; returns them in input order.
  std::vector<ImageID> saveRecipesIfUnedited(
      const std::vector<std::pair<ImageID, EditRecipe>>& pairs);
  /// The stored columns of `recipe`'s storage form.
  static StoredRecipe storedForm(const EditRecipe& recipe);

  // The same at the level of stored JSON:

  /// The stored recipe JSON of the photo's recipe row (its default version,
  /// else its oldest), or nullopt without a row.
  std::optional<std::string> storedRecipeJSON(ImageID id) const;
  /// The stored JSON of many photos' recipe rows; photos without a row are absent.
  std::unordered_map<ImageID, std::string> storedRecipeJSONs(const std::vector<ImageID>& ids) const;
  /// Writes one photo's recipe row in one write.
  void saveStoredRecipe(const StoredRecipe& recipe, ImageID id);
  /// Writes every pair in one transaction, in order; all or nothing.
  void saveStoredRecipes(const std::vector<std::pair<ImageID, StoredRecipe>>& pairs);
  /// Writes the pairs whose photo has no edited row (isIdentity 0), in one
  /// transaction; returns the ids written, in input order.
  std::vector<ImageID> saveStoredRecipesIfUnedited(
      const std::vector<std::pair<ImageID, StoredRecipe>>& pairs);
  /// Recipe hash of each given photo whose default row is not the identity.
  std::unordered_map<ImageID, std::uint64_t> editedRecipeHashes(
      const std::vector<ImageID>& ids) const;
  /// Photos with any non-identity row.
  std::unordered_set<ImageID> editedImageIDs() const;
  /// Whether the photo has any non-identity row: the photos the
  /// "if unedited" writes (and so the rules) leave alone.
  bool hasEdits(ImageID id) const;
  /// One signal after each commit that changed table version.
  std::unique_ptr<VersionChanges> versionChanges() const;

  /// Inside a caller's write: insert, update or delete the photo's recipe
  /// row as the recipe demands (an identity recipe deletes a row that
  /// stands alone, and writes nothing for a photo without rows).
  static void writeDefaultVersionRecipe(Database& db, ImageID id, const StoredRecipe& recipe);
  /// `hasEdits` inside a caller's transaction.
  static bool hasEdits(Database& db, ImageID id);
  /// True when the photo has no row but `versionID` and it has no snapshot.
  static bool isSoleVersionWithoutSnapshots(Database& db, std::int64_t versionID, ImageID id);

  // ---- folders ----------------------------------------------------------

  /// Distinct folder paths with their direct photo counts, byte-wise order.
  std::vector<FolderNode> folders() const;
  std::map<std::string, std::string> folderAliases() const;
  /// Stores the trimmed name for the folder (one trailing "/" dropped), or
  /// deletes it when the name is absent or blank.
  void setFolderAlias(const std::string& folderPath, const std::optional<std::string>& name);

  // ---- maintenance ------------------------------------------------------

  struct FileRow {
    std::int64_t id = 0;
    std::string path;
    std::string folder;
    std::string status;
    bool operator==(const FileRow&) const = default;
  };
  struct VerifyReport {
    std::int64_t checked = 0;
    std::int64_t nowMissing = 0;
    std::int64_t restored = 0;
    std::int64_t stillMissing = 0;
    std::int64_t nowOffline = 0;
    std::int64_t backOnline = 0;
    /// The files whose volume did not answer (a share whose server
    /// stopped): their stored status is left as it was, so that a stall
    /// leaves nothing in the catalog once the volume answers again.
    std::vector<std::string> unanswered;
    /// The files that did not answer though other files of their volume
    /// did (a damaged sector, a file locked on the server): the volume
    /// answers, these files alone cannot be read now. Their status is left
    /// as it was too.
    std::vector<std::string> notAnswering;
    bool operator==(const VerifyReport&) const = default;
  };
  /// Whether an archive volume root is reachable now, or nothing when the
  /// look at it did not answer in time: a volume that does not answer,
  /// which tells nothing of whether it is there.
  using VolumeCheck = std::function<std::optional<bool>(const std::string& volumeRoot)>;
  /// Sets every file row's status from the disk and the archive volumes
  /// (reachable as `available` says; by default `MountInfo::isAvailableDirectory`).
  /// A volume whose root does not answer, to the check's own look or to
  /// `available`'s, keeps its files' statuses: they are `unanswered`.
  VerifyReport verifyFiles(const VolumeCheck& available = {});
  /// The same for the rows of these files only (a photo found gone when
  /// it was opened or exported); other paths are ignored.
  VerifyReport verifyFilesAt(const std::vector<std::string>& absolutePaths, const VolumeCheck& available = {});
  std::int64_t missingFileCount() const;
  /// Moves every file row in or below `oldFolder` under `newFolder`, with
  /// archive locations and folder names; then runs the file check (whose
  /// error is thrown although the move stays committed). Returns the rows
  /// moved; 0 without a write when the paths are equal or either is empty.
  std::int64_t relinkFolder(const std::string& oldFolder, const std::string& newFolder);
  /// SQLite's integrity check; empty when the database is sound.
  std::vector<std::string> checkIntegrity() const;
  /// Writes a verified, self-contained copy of the catalog to `destination`
  /// through `destination` + ".partial". Throws FsError when something
  /// exists there, CatalogMaintenanceError::integrityCheckFailed when the
  /// copy is unsound (nothing is left behind), BackupCancelled when `stop`
  /// ended it (nothing is left behind), or the database error. Reads and
  /// writes go on meanwhile.
  void writeBackup(const std::filesystem::path& destination, std::stop_token stop = {}) const;

  // ---- versions and snapshots (catalog_versions.cpp) ---------------------

  std::vector<VersionInfo> versions(ImageID image) const;
  /// Every requested photo mapped to its number of versions, at least 1.
  std::unordered_map<ImageID, std::int64_t> versionCounts(const std::vector<ImageID>& ids) const;
  VersionID ensureDefaultVersion(ImageID image);
  VersionID createVirtualCopy(ImageID image, const std::string& name,
                              std::optional<VersionID> source);
  void renameVersion(VersionID id, const std::string& name);
  void deleteVersion(VersionID id);
  void makeDefaultVersion(VersionID id);
  EditRecipe versionRecipe(VersionID id) const;
  void saveVersionRecipe(const EditRecipe& recipe, VersionID id);
  SnapshotID addSnapshot(VersionID version, const std::string& name, const EditRecipe& recipe);
  /// Newest first (by id).
  std::vector<SnapshotInfo> snapshots(VersionID version) const;
  void renameSnapshot(SnapshotID id, const std::string& name);
  void deleteSnapshot(SnapshotID id);
  EditRecipe snapshotRecipe(SnapshotID id) const;

  // ---- collections and smart collections (collections.cpp) ----------------

  CollectionID createCollection(const std::string& name);
  CollectionID createCollection(const std::string& name, std::optional<CollectionID> parent);
  CollectionID createCollectionSet(const std::string& name, std::optional<CollectionID> parent);
  void renameCollection(CollectionID id, const std::string& name);
  /// Into a set or (nullopt) to the top level; never under itself.
  void moveCollection(CollectionID id, std::optional<CollectionID> parent);
  /// Deletes one collection; its children move up to its parent.
  void deleteCollection(CollectionID id);
  /// Deletes a collection with everything below it (photos stay).
  void deleteCollectionTree(CollectionID id);
  void addToCollection(const std::vector<ImageID>& ids, CollectionID collection);
  void removeFromCollection(const std::vector<ImageID>& ids, CollectionID collection);
  /// By name ignoring case, then id; counts of sets and smart collections
  /// are those of their photo lists now.
  std::vector<CollectionInfo> collections() const;
  std::vector<CollectionNode> collectionTree() const;
  CollectionID createSmartCollection(const std::string& name, const SmartRuleGroup& rules,
                                     std::optional<CollectionID> parent = std::nullopt);
  void updateSmartRules(CollectionID id, const SmartRuleGroup& rules);
  SmartRuleGroup smartRules(CollectionID id) const;

  // ---- keywords (keywords.cpp) ---------------------------------------------

  KeywordID createKeyword(const std::string& path);
  std::optional<KeywordID> findKeyword(const std::string& path) const;
  void renameKeyword(KeywordID id, const std::string& name);
  void moveKeyword(KeywordID id, std::optional<KeywordID> parent);
  /// Deletes the keyword, its subtree and their assignments.
  void deleteKeyword(KeywordID id);
  void assignKeywords(const std::vector<KeywordID>& keywords, const std::vector<ImageID>& ids);
  void addKeywords(const std::vector<std::string>& paths, const std::vector<ImageID>& ids);
  void unassignKeywords(const std::vector<KeywordID>& keywords, const std::vector<ImageID>& ids);
  /// The photo's keywords, by lower-cased path.
  std::vector<KeywordInfo> keywords(ImageID image) const;
  std::vector<KeywordNode> keywordTree() const;

  // ---- stacks (stacks.cpp) -----------------------------------------------

  StackID createStack(const std::vector<ImageID>& ids, std::optional<ImageID> cover);
  void unstack(const std::vector<ImageID>& ids);
  void dissolveStack(StackID id);
  void setStackCover(ImageID image);
  std::optional<StackInfo> stack(StackID id) const;
  AutoStackResult autoStack(double windowSeconds, std::int64_t largestSize);

  // ---- places (places.cpp) -------------------------------------------------

  std::optional<ImageLocation> location(ImageID image) const;
  std::unordered_map<ImageID, ImageLocation> locations(const std::vector<ImageID>& ids) const;
  std::vector<PlaceCount> placeCounts(std::optional<std::int64_t> limit) const;
  std::vector<GPSCheckCandidate> gpsCheckBatch(std::optional<ImageID> after,
                                               std::int64_t limit) const;
  std::int64_t uncheckedGPSCount() const;
  void recordGPS(const std::vector<std::pair<ImageID, std::optional<ImageLocation>>>& results);
  std::vector<PlaceCandidate> placePendingBatch(std::int64_t limit) const;
  std::optional<std::string> knownPlace(const GeoRegion& region) const;
  void setPlace(const std::optional<std::string>& place, PlaceSource source,
                const std::vector<ImageID>& ids);
  void setLocation(const std::optional<ImageLocation>& location, ImageID image);

  // ---- archive records (archive_records.cpp) -----------------------------

  std::vector<ArchiveLocation> archiveLocations() const;
  std::optional<ArchiveLocation> archiveLocation(const std::string& path) const;
  ArchiveUsage archiveUsage() const;
  void recordArchiveCopy(const ArchiveLocation& location);
  std::int64_t moveFolderToArchive(const std::string& localFolder, const std::string& archiveFolder,
                                   const ArchiveLocation& location);
  void deleteArchiveLocation(const std::string& folderPath);
  std::int64_t offlineFileCount() const;
  std::vector<ArchiveCandidate> archiveCandidates(CollectionID collection) const;
  std::vector<CollectionArchive> collectionArchives() const;
  void saveCollectionArchive(const CollectionArchive& archive);
  void deleteCollectionArchive(CollectionID collection);
  std::int64_t relocateArchivedFiles(const std::vector<FileMove>& moves,
                                     const ArchiveLocation& location);
  /// In one write, points the file row whose absolute path is each move's
  /// `from` at its `to` (folder, name and absolute path); a `from` that no
  /// row has changes nothing. Returns the number of rows changed. Nothing
  /// else (archive locations, statuses) is touched.
  std::int64_t repointFiles(const std::vector<PathMove>& moves);
  /// In one write, stores `location` in state `moved` keyed by its archive
  /// path and, when `dropOriginal`, deletes the row keyed by its original path.
  void recordArchiveMove(const ArchiveLocation& location, bool dropOriginal);
  std::int64_t relinkArchivePaths(const std::string& oldRoot, const std::string& newRoot);
  std::vector<FolderFile> folderFiles(const std::string& folderPath) const;
  std::int64_t deleteFiles(const std::vector<std::int64_t>& fileIDs);

 private:
  std::map<std::string, std::string> textsOfContentHashes(const std::vector<std::string>& hashes,
                                                          const std::string& select) const;
  explicit CatalogStore(std::unique_ptr<DatabaseWriter> writer);
  std::int64_t keptCount(const ImageQuery& query) const;
  VerifyReport verifyFileRows(const std::optional<std::vector<std::string>>& only, const VolumeCheck& available);
  std::unique_ptr<DatabaseWriter> writer_;
  std::shared_ptr<KeptCounts> keptCounts_;
};

/// What the maintenance operations throw besides database errors.
class CatalogMaintenanceError : public Error {
 public:
  enum class Case { integrityCheckFailed, relinkConflict };
  static CatalogMaintenanceError integrityCheckFailed(std::vector<std::string> rows);
  static CatalogMaintenanceError relinkConflict(std::string newPath);
  Case kase;
  std::vector<std::string> rows;  // integrityCheckFailed
  std::string path;               // relinkConflict
  bool operator==(const CatalogMaintenanceError& o) const {
    return kase == o.kase && rows == o.rows && path == o.path;
  }

 private:
  CatalogMaintenanceError(Case c, std::vector<std::string> r, std::string p,
                          const std::string& message)
      : Error(message), kase(c), rows(std::move(r)), path(std::move(p)) {}
};

/// Inside a caller's write: writes one archive location unchanged (a row
/// with the same folder path is replaced).
void upsertArchiveLocation(Database& db, const ArchiveLocation& location);

/// Inside a caller's write: moves the file rows in or below `oldFolder`
/// (exact, case-sensitive prefix) under `newFolder`, then archive locations
/// and folder names (an alias already at the new path wins). Throws
/// CatalogMaintenanceError::relinkConflict with the new path of a row that
/// cannot move. Returns the number of file rows moved.
std::int64_t relocateFolder(Database& db, const std::string& oldFolder,
                            const std::string& newFolder);

/// One signal per committed change of table version, at most one pending.
class VersionChanges {
 public:
  virtual ~VersionChanges() = default;
  /// Blocks for the next signal; false when `stop` is requested.
  virtual bool next(std::stop_token stop = {}) = 0;
};

/// A list fetched once and again after each commit that touches the tables
/// it reads; only the newest undelivered list is kept.
class ImageObservation {
 public:
  virtual ~ImageObservation() = default;
  /// The first call fetches at once; later calls wait for a change and
  /// fetch the list then. nullopt ends the observation (stop requested or
  /// a fetch failed).
  virtual std::optional<std::vector<ImageSummary>> next(std::stop_token stop = {}) = 0;
};

namespace CatalogBackups {

struct Entry {
  std::filesystem::path url;
  std::filesystem::file_time_type date;
  bool operator==(const Entry&) const = default;
};

/// "catalog-*.sqlite" files of `folder`, newest first. A backup's date is
/// the time its name gives ("catalog-yyyyMMdd-HHmmss.sqlite", local time),
/// which a copy or a restore does not change; later backups of the same
/// second are named "catalog-yyyyMMdd-HHmmss-2.sqlite", "-3", … and come
/// before the earlier ones. A name without a time dates the file by its
/// modification time. A folder that cannot be listed gives none.
std::vector<Entry> list(const std::filesystem::path& folder);

/// Whether `file` holds a whole catalog by what its first pages say: it is
/// itself a regular file (a link, a pipe or a folder is not; none is
/// opened to be read before its type is known), its header is SQLite's, it
/// is as long as its header says (a copy cut short is not), and it opens as
/// a catalog (its tables and the record of its first migration are there).
/// Reads the header and the schema's pages, never every page: cheap enough
/// for each backup at every start. Never throws.
bool holdsCatalog(const std::filesystem::path& file);

/// Whether the backup `file` is one to offer: it `holdsCatalog` and passes
/// SQLite's quick check, which reads every page. Reads only; never throws.
bool isUsable(const std::filesystem::path& file);

/// The entries of `list(folder)` that `holdsCatalog`, newest first: the
/// backups that count as made and take the kept places.
std::vector<Entry> listCatalogs(const std::filesystem::path& folder);

/// The identity of the catalog database `file` (the random number its
/// header keeps; 0 for a catalog made before identities), read from the
/// header alone, so that it is read from a damaged file too. nullopt when
/// the file has no SQLite header. Never throws.
std::optional<std::int32_t> catalogIdentity(const std::filesystem::path& file);

/// A backup to offer for a damaged catalog. `matched` when its identity is
/// the catalog's; false when one of the two is unknown: unreadable, or 0
/// (made before catalogs had identities).
struct Offer {
  Entry backup;
  bool matched = false;
  bool operator==(const Offer&) const = default;
};

/// The backup of `folder` to offer for the catalog whose identity is
/// `identity` (nullopt when its header cannot be read): among those that
/// `isUsable`, the newest of this catalog, else the newest whose identity
/// or the catalog's is unknown. A backup known to be of another catalog is
/// never offered.
std::optional<Offer> newestUsable(const std::filesystem::path& folder, std::optional<std::int32_t> identity);

/// Backs `store` up into `folder` as "catalog-yyyyMMdd-HHmmss.sqlite" (local
/// time of `now`; with "-2", "-3", … before ".sqlite" when that name is
/// taken) unless a backup is younger than `intervalSeconds` (nullopt then),
/// and keeps max(keep, 1): the one made and the newest others. Only the
/// backups of `listCatalogs` count and are pruned; whatever else is named
/// as one is left alone. A backup's age for this is that of
/// the older of its name's time and its file's modification time; one
/// still later than `now` is no reason to wait. Throws only the
/// backup's errors; `stop` ends the backup as writeBackup says.
std::optional<std::filesystem::path> backUpIfDue(const CatalogStore& store,
                                                 const std::filesystem::path& folder,
                                                 std::int64_t keep, TimePoint now,
                                                 double intervalSeconds, std::stop_token stop = {});

}  // namespace CatalogBackups

}  // namespace zelto

#include "catalog/catalog_store_inl.h"
