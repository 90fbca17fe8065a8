// catalog/catalog_store.cpp: opening a catalog, photo rows, list reads,
// stored recipes and folders.
#include "catalog/catalog_store.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "catalog/catalog_schema.h"
#include "catalog/catalog_sql.h"
#include "catalog/db/kept_counts.h"
#include "catalog/db/table_observation.h"
#include "catalog/query/image_list_feed.h"
#include "catalog/query/image_row_condition.h"
#include "catalog/query/image_sql.h"
#include "platform/fs/fs_error.h"

namespace zelto {

namespace {

// The most ids or hashes put into one IN list. It keeps each statement's bound values bounded
// however many photos a caller names, and full chunks share one statement text. updateImages binds
// up to three more values beside a chunk, so 503 is the most it binds at once.
constexpr std::size_t kChunk = 500;

using catalog_sql::now;
using catalog_sql::rawIDs;

SqlArgs argsOf(const std::vector<std::int64_t>& ids) { return SqlArgs(ids.begin(), ids.end()); }

// Strips ASCII blanks only: the space and the run from tab to carriage return. The cast to
// unsigned char keeps UTF-8 bytes above 127 from turning negative, and none of them counts as a
// blank. Text of blanks alone comes back empty, which setFolderAlias takes as "no name".
std::string trimmedName(std::string_view text) {
  auto isSpace = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t b = 0, e = text.size();
  while (b < e && isSpace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && isSpace(static_cast<unsigned char>(text[e - 1]))) --e;
  return std::string(text.substr(b, e - b));
}

using catalog_sql::withoutOneTrailingSlash;

// The text that sorts right after every path starting with `prefix`: the
// prefix with its last byte raised by one ("/a/" gives "/a0"). Together
// they bound an exact, case-sensitive prefix match that uses the index.
std::string prefixEnd(std::string prefix) {
  // The prefix must not be empty, since back() of an empty string is undefined. The caller here
  // passes one that ends in "/", so the raised byte is "0" and cannot overflow.
  prefix.back() = static_cast<char>(prefix.back() + 1);
  return prefix;
}

// Wakes its reader after commits that touch the version table, whichever photo they concern. It
// carries no details of the change, so the reader has to ask the store again for what it shows.
class VersionChangesStream final : public VersionChanges {
 public:
  explicit VersionChangesStream(DatabaseWriter& writer)
      : channel_(std::make_shared<SignalChannel>()),
        observer_(observeTables(writer, {"version"}, channel_)) {}
  bool next(std::stop_token stop) override { return channel_->wait(stop); }

 private:
  // Declared before observer_ because members are initialised in declaration order and the
  // observer is built with this channel. Swapping the two would hand it an empty pointer.
  std::shared_ptr<SignalChannel> channel_;
  std::shared_ptr<TableChangeObserver> observer_;
};

// Delivers the whole list of a query anew after each signal. It works on the store it was made
// from, so that store must outlive the observation.
class ImageObservationStream final : public ImageObservation {
 public:
  ImageObservationStream(const CatalogStore& store, ImageQuery query)
      : store_(store),
        query_(std::move(query)),
        channel_(std::make_shared<SignalChannel>()),
        // Every table a list statement can read; a commit elsewhere (a
        // recipe, an alias) does not refetch.
        observer_(observeTables(store.writer(),
                                {"image", "file", "stack", "collection", "collection_image",
                                 "keyword", "image_keyword", "version"},
                                channel_)) {}

  // The first call skips the wait and returns the list as it stands; later calls block until a
  // signal. The observer is registered in the constructor, before that first fetch, so a commit
  // made while the list is read still reaches the channel. An empty result means either that the
  // wait was stopped or that the fetch failed.
  std::optional<std::vector<ImageSummary>> next(std::stop_token stop) override {
    if (started_ && !channel_->wait(stop)) return std::nullopt;
    started_ = true;
    try {
      return store_.images(query_);
    } catch (const std::exception&) {
      return std::nullopt;  // a failing fetch ends the observation
    }
  }

 private:
  const CatalogStore& store_;
  ImageQuery query_;
  std::shared_ptr<SignalChannel> channel_;
  std::shared_ptr<TableChangeObserver> observer_;
  bool started_ = false;
};

}  // namespace

CatalogError CatalogError::collectionNotFound(CollectionID id) {
  return CatalogError(Case::collectionNotFound, id, "No collection " + id.description());
}

// Order and duplicates are kept. 1200 ids give chunks of 500, 500 and 200. An empty input gives no
// chunk, so a loop over the result runs no statement at all and never builds an empty IN list.
std::vector<std::vector<std::int64_t>> chunkedForSQL(const std::vector<std::int64_t>& ids) {
  std::vector<std::vector<std::int64_t>> chunks;
  for (std::size_t at = 0; at < ids.size(); at += kChunk)
    chunks.emplace_back(ids.begin() + static_cast<std::ptrdiff_t>(at),
                        ids.begin() + static_cast<std::ptrdiff_t>(std::min(at + kChunk, ids.size())));
  return chunks;
}

// Gives "?,?,?" for 3 and an empty string for 0. The number must equal the number of values bound
// for the list, so callers pass the size of the very chunk they bind.
std::string sqlPlaceholders(std::size_t count) {
  std::string s;
  s.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) s += i ? ",?" : "?";
  return s;
}

// Takes a writer that is already open, as inMemory and openReadOnly do. For a read-only catalog
// the migration has nothing to apply, because openReadOnly has by then refused catalogs that lack
// a migration. The kept counts are attached after the migration, so they start from the finished
// schema.
CatalogStore::CatalogStore(std::unique_ptr<DatabaseWriter> writer)
    : writer_(std::move(writer)), keptCounts_(std::make_shared<KeptCounts>()) {
  catalogMigrator().migrate(*writer_);
  writer_->addTransactionObserver(keptCounts_);
}

namespace {

// A newer catalog is refused before the pool opens it: switching it to
// write-ahead-log mode would already change the header of a catalog kept in
// rollback-journal mode (as backups are). The probe is immutable, so that
// reading a catalog in write-ahead-log mode leaves no -wal or -shm file
// behind. A file that cannot be read here is left to the pool, whose open
// reports why (and whose migrator still refuses what only a -wal holds).
void refuseNewerCatalog(const std::filesystem::path& path) {
  std::error_code ec;
  // A path with no file yet is a catalog about to be created, so there is nothing to refuse. The
  // error code overload keeps an unreadable path from throwing here.
  if (!std::filesystem::is_regular_file(path, ec)) return;
  try {
    Database probe(path.string(), OpenMode::immutableReadOnly);
    // The error for a newer schema is not an SQLite::Exception, so it passes the handler below and
    // leaves the constructor before the pool has touched the file.
    catalogMigrator().refuseNewer(probe);
  } catch (const SQLite::Exception&) {
    return;  // the pool's own open says what is wrong with the file
  }
}

}  // namespace

CatalogStore::CatalogStore(const std::filesystem::path& path) {
  const std::filesystem::path parent = path.parent_path();
  // A bare file name such as "catalog.sqlite" has no parent and goes into the current folder.
  // Folders that already exist are not an error, so reopening a catalog passes through here
  // unchanged.
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) throw FsError::fromErrno(ec.value(), "create the folder", parent);
  }
  // Has to come before the pool is made, since opening the pool can already rewrite the file's
  // header.
  refuseNewerCatalog(path);
  // With a write-ahead log, NORMAL skips the sync at each commit: a power cut can lose the latest
  // commits but does not corrupt the database. In exchange, the many small writes of ratings and
  // recipes stay quick.
  writer_ = std::make_unique<DatabasePool>(path.string(),
                                           std::vector<std::string>{"PRAGMA synchronous = NORMAL"});
  catalogMigrator().migrate(*writer_);
  keptCounts_ = std::make_shared<KeptCounts>();
  writer_->addTransactionObserver(keptCounts_);
}

std::unique_ptr<CatalogStore> CatalogStore::inMemory() {
  return std::unique_ptr<CatalogStore>(new CatalogStore(std::make_unique<DatabaseQueue>()));
}

namespace {

// A log that is absent makes file_size fail and counts as holding nothing, as does an empty one. A
// log whose pages were already copied into the database still counts when it was not truncated;
// that costs a needless copy but loses no change.
bool logHoldsChanges(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path.string() + "-wal", ec);
  return !ec && size > 0;
}

// SQLite reads a write-ahead log only through its index, the -shm file,
// which cannot be made beside a catalog that may not be written: the file
// and its log are read from a private copy (in the temporary folder),
// removed when the store goes. Nothing when the copy cannot be made.
std::unique_ptr<DatabaseQueue> readFromCopy(const std::filesystem::path& path, const std::string& refusal) {
  std::error_code ec;
  std::string pattern = (std::filesystem::temp_directory_path(ec) / "zelto-catalog-XXXXXX").string();
  // mkdtemp replaces the six X in place and creates the folder for this user alone. The name is
  // therefore taken from the pattern only after the call, and two stores opened at once get
  // separate folders.
  if (ec || !::mkdtemp(pattern.data())) return nullptr;
  const std::filesystem::path scratch = pattern;
  const std::filesystem::path copy = scratch / "catalog.sqlite";
  // SQLite finds a log by adding "-wal" to the database's name, so both copies must keep that
  // pairing. If either copy fails the folder is removed at once, as no queue exists yet to do it
  // later.
  if (!std::filesystem::copy_file(path, copy, ec) ||
      !std::filesystem::copy_file(path.string() + "-wal", copy.string() + "-wal", ec)) {
    std::filesystem::remove_all(scratch, ec);
    return nullptr;
  }
  try {
    // Opened for writing although the store is to be read: SQLite has to create the -shm index
    // beside the copy before it can read the log. The scratch folder is handed to the queue, which
    // ties its removal to the queue's life.
    auto queue = std::make_unique<DatabaseQueue>(copy.string(), OpenMode::readWrite, refusal, scratch);
    // Opening an SQLite file reads almost nothing of it. This small query makes SQLite read the
    // schema through the log now, so that a damaged or unreadable copy fails inside the try and
    // not at the caller's first query.
    queue->read([](Database& db) { db.fetchInt("SELECT COUNT(*) FROM sqlite_master"); });
    return queue;
  } catch (const SQLite::Exception&) {
    return nullptr;
  }
}

}  // namespace

// Tries three ways in turn: the file with its existing -shm, a private copy when the log has
// content, and last the database file alone. A catalog with a 40 KB -wal and no -shm is thus read
// from a copy. Throws when the log cannot be read, when the catalog is newer than this program and
// when it still needs a migration.
std::unique_ptr<CatalogStore> CatalogStore::openReadOnly(const std::filesystem::path& path,
                                                        const std::string& refusal) {
  // The write-ahead log is read through its index, the -shm file, where one
  // is there; none is made (that would write), and without one the
  // database file is read alone.
  std::unique_ptr<DatabaseQueue> queue;
  std::error_code ec;
  if (std::filesystem::exists(path.string() + "-shm", ec)) {
    try {
      queue = std::make_unique<DatabaseQueue>(path.string(), OpenMode::readOnly, refusal);
      queue->read([](Database& db) { db.fetchInt("SELECT COUNT(*) FROM sqlite_master"); });
    } catch (const SQLite::Exception&) {
      // Dropping the queue is what lets the next two ways be tried; an -shm that exists but cannot
      // be used is treated like none.
      queue.reset();
    }
  }
  // Must be settled before the immutable open below, which ignores the log and would quietly show
  // the catalog without its newest changes. For that reason a failed copy is an error here and not
  // a reason to fall through.
  if (!queue && logHoldsChanges(path)) {
    queue = readFromCopy(path, refusal);
    if (!queue) throw SQLite::Exception("the newest changes of " + path.filename().string() + ", in its -wal file, cannot be read here");
  }
  // Reached when no log content is waiting, so the database file alone is complete. Immutable mode
  // takes no locks and creates no files, which lets it work on a read-only volume.
  if (!queue) queue = std::make_unique<DatabaseQueue>(path.string(), OpenMode::immutableReadOnly, refusal);
  // Checks both directions: no migration unknown to this program, and none of the known ones
  // absent. After that the migration in the constructor finds nothing to do, which matters because
  // it could not write here.
  queue->read([&](Database& db) {
    catalogMigrator().refuseNewer(db);
    const std::set<std::string> applied = Migrator::appliedIdentifiers(db);
    for (const std::string& id : catalogMigrator().identifiers()) {
      if (!applied.count(id)) {
        throw ReadOnlyDatabaseError("it needs an update for this version of Zelto, which would change it");
      }
    }
  });
  return std::unique_ptr<CatalogStore>(new CatalogStore(std::move(queue)));
}

bool CatalogStore::isReadOnly() const {
  // SQLite answers 1 for a read-only database, 0 for a writable one and -1 for an unknown name, so
  // the comparison with 1 counts just the first as read-only. "main" is the name of the database
  // the connection was opened on.
  return writer_->exclusive([](Database& db) { return sqlite3_db_readonly(db.handle(), "main") == 1; });
}

bool CatalogStore::checkpoint(std::chrono::milliseconds wait) const {
  return writer_->checkpoint(wait);
}

CatalogStore::~CatalogStore() = default;

// ---- photo rows -----------------------------------------------------------

std::vector<InsertResult> CatalogStore::insertImages(const std::vector<NewImage>& images) {
  // Taken once, so the photos added by one call share a single importedAt. lastImportStart works
  // on the distinct values of that column and so sees one moment per call.
  const double importedAt = secondsSince1970(now());
  // One transaction covers file rows and image rows. If a later photo breaks a constraint, such as
  // a rating of 6, the file rows and photos added before it are undone as well.
  return writer_->write([&](Database& db) {
    // First pass, in input order: decide every duplicate and add the file
    // rows. A photo of this batch counts as catalogued for the photos after
    // it, so a later photo with its hash or path is a duplicate of it; the
    // two maps stand for the image rows the second pass adds.
    constexpr std::size_t kNew = static_cast<std::size_t>(-1);
    // What the first pass found for one input photo. With neither field set the photo is new; the
    // results loop looks at `existing` first and then at `sameAs`.
    struct Decision {
      std::optional<ImageID> existing;  // a photo catalogued before the call
      std::size_t sameAs = kNew;        // else an earlier new photo of the batch
    };
    std::vector<Decision> decisions(images.size());
    std::vector<std::size_t> fresh;  // indexes of the photos to add, in input order
    // Runs parallel to `fresh`: fileIDs[k] is the file row of images[fresh[k]]. The second pass
    // and the results rely on this, so the two vectors must grow together.
    std::vector<std::int64_t> fileIDs;
    // The keys are views into the strings of `images`, which the caller keeps alive for the whole
    // call. The values are positions in the input, not ids, as the ids do not exist yet.
    std::unordered_map<std::string_view, std::size_t> freshByHash, freshByPath;
    for (std::size_t i = 0; i < images.size(); ++i) {
      const NewImage& image = images[i];
      Decision& d = decisions[i];
      // Content is compared before the path. In an empty catalog, take photo 0 (hash h1, /p/1),
      // photo 1 (h1, /p/2) and photo 2 (h3, /p/1). Photo 0 is new, photo 1 matches it by hash, and
      // photo 2 matches it by path. The path query cannot find photo 2's match because it joins
      // image, where photo 0 has no row yet; freshByPath does.
      if (auto id = db.fetchInt("SELECT id FROM image WHERE contentHash = ?", {image.contentHash})) {
        d.existing = ImageID{*id};
        continue;
      }
      if (auto at = freshByHash.find(image.contentHash); at != freshByHash.end()) {
        d.sameAs = at->second;
        continue;
      }
      if (auto id = db.fetchInt("SELECT image.id FROM image JOIN file ON file.id = image.fileID "
                                "WHERE file.absolutePath = ?",
                                {image.absolutePath})) {
        d.existing = ImageID{*id};
        continue;
      }
      if (auto at = freshByPath.find(image.absolutePath); at != freshByPath.end()) {
        d.sameAs = at->second;
        continue;
      }
      const std::filesystem::path url(image.absolutePath);
      db.execute("INSERT INTO file (folderPath, fileName, absolutePath, size, mtime, status)\n"
                 "VALUES (?, ?, ?, ?, ?, 'present')",
                 {url.parent_path().string(), url.filename().string(), image.absolutePath,
                  image.fileSize, secondsSince1970(image.fileMTime)});
      // Read straight after the insert, since another insert on this connection would replace the
      // value.
      fileIDs.push_back(db.lastInsertRowID());
      freshByHash.emplace(image.contentHash, i);
      freshByPath.emplace(image.absolutePath, i);
      fresh.push_back(i);
    }

    // Second pass: the image rows, many per statement. Every statement that
    // writes opens a statement savepoint, and at each one the full-text index
    // writes its pending rows out as a new segment; one statement per photo
    // made that flush (and the merging it causes) the larger part of an
    // import. Chunks of 128 rows and then halving sizes keep the statement
    // cache to eight texts per statement kind.
    auto opt = [](const auto& v) -> SqlValue {
      if (!v) return nullptr;
      return SqlValue(*v);
    };
    std::unordered_map<std::int64_t, ImageID> imageOfFile;
    imageOfFile.reserve(fresh.size());
    for (std::size_t at = 0; at < fresh.size();) {
      // Takes the largest power of two up to 128 that still fits. For 300 photos the statements
      // hold 128, 128, 32, 8 and 4 rows. The loop condition leaves at least one photo, so the
      // halving stops at 1 at the latest.
      std::size_t n = 128;
      while (n > fresh.size() - at) n /= 2;
      std::string sql =
          "INSERT INTO image (fileName, captureDate, make, model, lens, iso, shutter, aperture, "
          "focalLength, width, height, orientation, rating, flag, label, contentHash, importedAt, "
          "fileID, latitude, longitude, altitude, place, gpsChecked, placeSource) VALUES ";
      SqlArgs args;
      // 24 is the number of columns, so a full statement binds 3072 values. The column list, the
      // question marks of each row, the value list below and this factor must change together, in
      // the same order, when a column is added.
      args.reserve(n * 24);
      SqlArgs ids;
      for (std::size_t k = 0; k < n; ++k) {
        const NewImage& image = images[fresh[at + k]];
        const std::int64_t fileID = fileIDs[at + k];
        // The row takes its position and place from the sanitized location and not from the input.
        // placeSource follows the same result: it is 1 only if a place is left after sanitizing,
        // else 0.
        const ImageLocation location =
            ImageLocation{image.latitude, image.longitude, image.altitude, image.place}
                .sanitized();
        sql += k ? ",(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"
                 : "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
        args.insert(
            args.end(),
            {std::filesystem::path(image.absolutePath).filename().string(),
             image.captureDate ? SqlValue(secondsSince1970(*image.captureDate))
                               : SqlValue(nullptr),
             opt(image.make), opt(image.model), opt(image.lens), opt(image.iso),
             opt(image.shutter), opt(image.aperture), opt(image.focalLength), image.width,
             image.height, image.orientation, image.rating, std::string(toString(image.flag)),
             std::string(toString(image.label)), image.contentHash, importedAt, fileID,
             opt(location.latitude), opt(location.longitude), opt(location.altitude),
             opt(location.place), std::int64_t{image.gpsChecked ? 1 : 0},
             std::int64_t{location.place ? 1 : 0}});
        ids.emplace_back(fileID);
      }
      db.execute(sql, args);
      // Each new file row has exactly one image row: read the ids back by
      // file rather than assume how SQLite numbers a multi-row insert.
      db.forEachRow("SELECT fileID, id FROM image WHERE fileID IN (" + sqlPlaceholders(n) + ")",
                    ids, [&](const Row& r) { imageOfFile[r.int64(0)] = ImageID{r.int64(1)}; });
      at += n;
    }

    std::vector<InsertResult> results;
    results.reserve(images.size());
    // Indexed by input position. Entries of duplicates stay unset and are not read: `sameAs` holds
    // positions taken from the two maps, and those contain new photos only. One lookup therefore
    // resolves a duplicate, with no chain to follow.
    std::vector<ImageID> newID(images.size());
    for (std::size_t k = 0; k < fresh.size(); ++k) newID[fresh[k]] = imageOfFile.at(fileIDs[k]);
    // Gives one result per input photo, in input order, so a caller can pair the two lists by
    // index.
    for (std::size_t i = 0; i < images.size(); ++i) {
      const Decision& d = decisions[i];
      if (d.existing) results.push_back(InsertResult::duplicate(*d.existing));
      else if (d.sameAs != kNew) results.push_back(InsertResult::duplicate(newID[d.sameAs]));
      else results.push_back(InsertResult::inserted(newID[i]));
    }
    return results;
  });
}

std::int64_t CatalogStore::imageCount() const {
  return writer_->read(
      [](Database& db) { return db.fetchInt("SELECT COUNT(*) FROM image").value_or(0); });
}

void CatalogStore::setRating(std::int64_t rating, const std::vector<ImageID>& ids, bool sidecarsOwed) {
  // Out-of-range ratings are pulled to the nearest end, 7 to 5 and -1 to 0. insertImages does not
  // do this; there the table's constraint refuses the batch.
  updateImages("rating", std::clamp<std::int64_t>(rating, 0, 5), ids, sidecarsOwed);
}

void CatalogStore::setFlag(Flag flag, const std::vector<ImageID>& ids, bool sidecarsOwed) {
  updateImages("flag", std::string(toString(flag)), ids, sidecarsOwed);
}

void CatalogStore::setLabel(ColorLabel label, const std::vector<ImageID>& ids, bool sidecarsOwed) {
  updateImages("label", std::string(toString(label)), ids, sidecarsOwed);
}

void CatalogStore::updateImages(const std::string& column, const SqlValue& value,
                                const std::vector<ImageID>& ids, bool sidecarsOwed) {
  // The column name is pasted into the statement text, where it cannot be bound as a value, so
  // nothing but these three names may pass. The check comes before the test for empty ids, so a
  // wrong name throws even when there is nothing to update.
  if (column != "rating" && column != "flag" && column != "label")
    throw std::invalid_argument("updateImages cannot write column " + column);
  if (ids.empty()) return;
  // Has to agree with the bits the upsert below tests: 1 for the rating, 2 for the flag and 4 for
  // the label.
  const int mark = column == "rating" ? sidecarRating : column == "flag" ? sidecarFlag : sidecarLabel;
  const double notedAt = secondsSince1970(std::chrono::system_clock::now());
  writer_->write([&](Database& db) {
    // One above the highest number in the table, and read once so that the chunks of one call
    // share it. With no notes pending the result is 1, so numbering starts over whenever the table
    // has been emptied.
    const std::int64_t generation =
        sidecarsOwed ? db.fetchInt("SELECT COALESCE(MAX(generation), 0) + 1 FROM sidecar_pending").value_or(1) : 0;
    for (const auto& chunk : chunkedForSQL(rawIDs(ids))) {
      if (sidecarsOwed) {
        // Noted before the marks change: a note holds what the sidecar had
        // before the first change it still owes.
        SqlArgs owed{static_cast<std::int64_t>(mark), generation, notedAt};
        // The ids follow the three numbered values: after ?1, ?2 and ?3, SQLite gives each plain
        // question mark the next number, starting at 4.
        owed.insert(owed.end(), chunk.begin(), chunk.end());
        // The CASE tests read `fields` as it was before this update. A photo rated 2 that is set
        // to 4 gets fields 1 and wasRating 2. Set to 5 next, bit 1 is already there and wasRating
        // stays 2. Flagged after that, fields becomes 3 and wasFlag takes the flag the image row
        // still holds.
        db.execute(
            "INSERT INTO sidecar_pending (imageID, fields, generation, since, wasRating, wasFlag, wasLabel) "
            "SELECT id, ?1, ?2, ?3, rating, flag, label FROM image WHERE id IN (" +
                sqlPlaceholders(chunk.size()) +
                ") ON CONFLICT(imageID) DO UPDATE SET fields = fields | excluded.fields, "
                "generation = excluded.generation, since = excluded.since, notedMissing = 0, "
                "wasRating = CASE WHEN fields & 1 THEN wasRating ELSE excluded.wasRating END, "
                "wasFlag = CASE WHEN fields & 2 THEN wasFlag ELSE excluded.wasFlag END, "
                "wasLabel = CASE WHEN fields & 4 THEN wasLabel ELSE excluded.wasLabel END",
            owed);
        try {
          // The upsert has just reset notedMissing to 0 for existing notes, so this sets it again
          // for photos whose file is missing now. As a statement of its own, its failure does not
          // undo the notes.
          db.execute("UPDATE sidecar_pending SET notedMissing = 1 WHERE imageID IN (SELECT i.id FROM image i JOIN "
                     "file f ON f.id = i.fileID WHERE f.status = 'missing' AND i.id IN (" +
                         sqlPlaceholders(chunk.size()) + "))",
                     SqlArgs(chunk.begin(), chunk.end()));
        } catch (const SQLite::Exception&) {
          // The file rows cannot be read: the marks stand, their notes
          // taking the photos as there.
        }
      }
      // The new value comes first because its placeholder stands in SET, ahead of the IN list.
      SqlArgs args{value};
      args.insert(args.end(), chunk.begin(), chunk.end());
      db.execute("UPDATE image SET " + column + " = ? WHERE id IN (" +
                     sqlPlaceholders(chunk.size()) + ")",
                 args);
    }
  });
}

// Sets or replaces the mark of a path, or removes it when no reason is given. The path needs no
// catalogued photo, which lets an import mark a copy before adding it.
void CatalogStore::setDamage(const std::string& absolutePath, const std::optional<std::string>& reason) {
  // The file the mark is made for, as a catalogued file records it: another
  // file that comes to lie at the path before it is catalogued is not marked.
  SqlValue size, mtime;
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link is not followed and does not count as a
  // regular file. When there is no regular file at the path, size and time stay unset and the mark
  // is still written.
  if (reason && ::lstat(absolutePath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    size = static_cast<std::int64_t>(st.st_size);
    // Goes through TimePoint before becoming seconds, as the file time given to insertImages does.
    // Both are then rounded alike, so equal file times give equal stored numbers; a direct
    // conversion from nanoseconds could differ in the last digits.
    mtime = secondsSince1970(TimePoint(std::chrono::duration_cast<TimePoint::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec))));
  }
  writer_->write([&](Database& db) {
    if (reason) {
      db.execute("INSERT INTO file_damage (absolutePath, reason, size, mtime) VALUES (?, ?, ?, ?) "
                 "ON CONFLICT(absolutePath) DO UPDATE SET reason = excluded.reason, size = excluded.size, "
                 "mtime = excluded.mtime",
                 {absolutePath, *reason, size, mtime});
    } else {
      db.execute("DELETE FROM file_damage WHERE absolutePath = ?", {absolutePath});
    }
  });
}

// Ids that have no photo are absent from the result, so its size may be smaller than the number
// asked for.
std::unordered_map<ImageID, PhotoFacts> CatalogStore::imageFacts(
    const std::vector<ImageID>& ids) const {
  if (ids.empty()) return {};
  return writer_->read([&](Database& db) {
    std::unordered_map<ImageID, PhotoFacts> facts;
    for (const auto& chunk : chunkedForSQL(rawIDs(ids))) {
      db.forEachRow(
          "SELECT image.id AS id, file.absolutePath AS path, image.make AS make,\n"
          "image.model AS model, image.lens AS lens, image.iso AS iso, image.shutter AS shutter,\n"
          "image.aperture AS aperture, image.focalLength AS focal, image.captureDate AS date, "
          "image.rating AS rating, image.flag AS flag FROM image JOIN file ON file.id = "
          "image.fileID WHERE image.id IN (" + sqlPlaceholders(chunk.size()) + ")",
          argsOf(chunk), [&](const Row& r) {
            PhotoFacts f;
            f.id = ImageID{r.int64("id")};
            f.path = r.text("path");
            f.make = r.optionalText("make");
            f.model = r.optionalText("model");
            f.lens = r.optionalText("lens");
            f.iso = r.optionalInt64("iso");
            f.shutter = r.optionalReal("shutter");
            f.aperture = r.optionalReal("aperture");
            f.focalLength = r.optionalReal("focal");
            if (auto d = r.optionalReal("date")) f.captureDate = timeFromUnixSeconds(*d);
            f.rating = r.int64("rating");
            const std::string flag = r.text("flag");
            // A flag text other than "pick" and "reject" reads as none, so an unexpected value
            // does not fail the whole batch.
            f.flag = flag == "pick"     ? PhotoFacts::Flag::pick
                     : flag == "reject" ? PhotoFacts::Flag::reject
                                        : PhotoFacts::Flag::none;
            facts[*f.id] = std::move(f);
          });
    }
    return facts;
  });
}

std::optional<ImageID> CatalogStore::imageID(const std::string& path) const {
  std::error_code ec;
  // Looks for the path as given and with its links resolved, so a photo is found when the catalog
  // holds either spelling, such as /tmp/a.cr2 and /private/tmp/a.cr2 on macOS. The weak form
  // accepts a path whose last parts do not exist, so a photo whose file has gone can still be
  // found.
  std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
  const std::string other = ec ? path : resolved.string();
  return writer_->read([&](Database& db) -> std::optional<ImageID> {
    auto id = db.fetchInt("SELECT image.id FROM image JOIN file ON image.fileID = file.id\n"
                          "WHERE file.absolutePath IN (?, ?) LIMIT 1",
                          {path, other});
    if (!id) return std::nullopt;
    return ImageID{*id};
  });
}

std::set<std::string> CatalogStore::existingContentHashes(
    const std::vector<std::string>& hashes) const {
  // Sorting a copy and dropping repeats keeps a hash from being asked for in two chunks. Hashes
  // that are not in the catalog are simply left out of the answer.
  std::vector<std::string> unique(hashes);
  std::sort(unique.begin(), unique.end());
  unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
  if (unique.empty()) return {};
  return writer_->read([&](Database& db) {
    std::set<std::string> found;
    for (std::size_t at = 0; at < unique.size(); at += kChunk) {
      const std::size_t n = std::min(kChunk, unique.size() - at);
      SqlArgs args(unique.begin() + static_cast<std::ptrdiff_t>(at),
                   unique.begin() + static_cast<std::ptrdiff_t>(at + n));
      db.forEachRow("SELECT contentHash FROM image WHERE contentHash IN (" + sqlPlaceholders(n) + ")",
                    args, [&](const Row& r) { found.insert(r.text(0)); });
    }
    return found;
  });
}

std::map<std::string, std::string> CatalogStore::pathsOfContentHashes(const std::vector<std::string>& hashes) const {
  return textsOfContentHashes(hashes,
                              "SELECT image.contentHash, file.absolutePath FROM image JOIN file ON file.id = image.fileID "
                              "WHERE image.contentHash IN (");
}

// The join with file_damage drops photos without a mark. A hash absent from the result may
// therefore belong to an undamaged photo or to none at all.
std::map<std::string, std::string> CatalogStore::damageOfContentHashes(const std::vector<std::string>& hashes) const {
  return textsOfContentHashes(hashes,
                              "SELECT image.contentHash, file_damage.reason FROM image JOIN file ON file.id = image.fileID "
                              "JOIN file_damage ON file_damage.absolutePath = file.absolutePath "
                              "WHERE image.contentHash IN (");
}

// The second column of `select` (a query of two text columns that ends in
// "... IN (", the hashes' placeholders and ")" added) by its first, asked
// for the distinct hashes a chunk at a time.
std::map<std::string, std::string> CatalogStore::textsOfContentHashes(const std::vector<std::string>& hashes,
                                                                     const std::string& select) const {
  std::vector<std::string> unique(hashes);
  std::sort(unique.begin(), unique.end());
  unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
  if (unique.empty()) return {};
  return writer_->read([&](Database& db) {
    std::map<std::string, std::string> found;
    for (std::size_t at = 0; at < unique.size(); at += kChunk) {
      const std::size_t n = std::min(kChunk, unique.size() - at);
      SqlArgs args(unique.begin() + static_cast<std::ptrdiff_t>(at),
                   unique.begin() + static_cast<std::ptrdiff_t>(at + n));
      // A content hash is unique among photos and a photo has one file, so no entry is overwritten
      // by a second row. `select` becomes part of the statement and must be fixed text, never
      // something a user entered.
      db.forEachRow(select + sqlPlaceholders(n) + ")", args, [&](const Row& r) { found[r.text(0)] = r.text(1); });
    }
    return found;
  });
}

std::set<std::string> CatalogStore::cataloguedPaths(const std::string& folder) const {
  // Here all trailing slashes go, so "/Photos//" and "/Photos" ask the same thing, while the root
  // keeps its one. An empty folder ends up with the prefix "/" and so acts like the root.
  std::string base = folder;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // An exact, case-sensitive byte prefix: "/Photos/Old" must not reach
  // "/photos/old" on a case-sensitive file system, nor "/Photos/Older".
  const std::string prefix = base == "/" ? base : base + "/";
  return writer_->read([&](Database& db) {
    std::set<std::string> paths;
    // For "/Photos" the bounds are "/Photos/" and "/Photos0". "/Photos/Old/x.cr2" lies between
    // them, so subfolders are included, while "/PhotosX/y.cr2" lies beyond the upper bound. LIKE
    // would not do, as it ignores ASCII case by default.
    db.forEachRow("SELECT absolutePath FROM file WHERE absolutePath >= ? AND absolutePath < ?",
                  {prefix, prefixEnd(prefix)}, [&](const Row& r) { paths.insert(r.text(0)); });
    return paths;
  });
}

// Finds when the latest run of imports began by walking back from the newest time until a pause is
// too long. With a gap of 60 and the times 1000, 990, 940 and 500 the answer is 940. The gap is
// measured between neighbours, so a run may last much longer than gapSeconds. With no photos there
// is no answer.
std::optional<double> CatalogStore::lastImportStart(double gapSeconds) const {
  return writer_->read([&](Database& db) {
    std::optional<double> current;
    db.forEachRow("SELECT DISTINCT importedAt FROM image ORDER BY importedAt DESC", {},
                  std::function<bool(const Row&)>([&](const Row& r) {
                    const double t = r.real(0);
                    // Returning false ends the walk, so older imports are not read. A pause of
                    // exactly gapSeconds still belongs to the run.
                    if (current && *current - t > gapSeconds) return false;
                    current = t;
                    return true;
                  }));
    return current;
  });
}

// ---- photo lists ----------------------------------------------------------

std::vector<ImageID> CatalogStore::imageIDs(const ImageQuery& query) const {
  return measuredRead(ImageSQL::spanLabel(query), [&](Database& db) {
    const ImageSQL sql = ImageSQL::build(db, query, now());
    std::vector<ImageID> ids;
    // Counting first lets an unfiltered list, the longest there is, fill a vector that need not
    // grow. With a filter the count would have to evaluate the conditions a second time, so it is
    // left out.
    if (sql.whereSQL.empty())
      ids.reserve(static_cast<std::size_t>(ImageSQL::countMatching(db, query, now())));
    db.forEachRow(ImageSQL::idSelect(sql), sql.args,
                  [&](const Row& r) { ids.push_back(ImageID{r.int64(0)}); });
    return ids;
  });
}

std::int64_t CatalogStore::count(const ImageQuery& query) const {
  // Counts that do not qualify for keeping are run anew on each call; the rest go through
  // keptCount.
  if (!hasImageRowCondition(query))
    return measuredRead("count",
                        [&](Database& db) { return ImageSQL::countMatching(db, query, now()); });
  return Perf::measure("catalog.query", std::string_view("count"),
                       [&] { return keptCount(query); });
}

// Answers from a kept count when one matches the writer's committed state, and otherwise counts
// and keeps the result for that state. The const method still changes the shared KeptCounts.
std::int64_t CatalogStore::keptCount(const ImageQuery& query) const {
  // Such a list's statement needs no lookups and no planning answers.
  const ImageSQL sql = ImageSQL::assemble(query, PlanHints{}, {});
  const std::string statement = ImageSQL::countSelect(sql);
  // The bound values are part of the key, so the same statement with rating 3 and with rating 4
  // has two entries.
  const std::string key = statementKey(statement, sql.args);
  // Applied on the way out, on a hit and on a fresh count alike, while the number kept is the one
  // the statement gave. With 1200 from the statement and a limit of 100, 1200 is kept and 100
  // returned.
  auto limited = [&](std::int64_t n) { return sql.limit ? std::min(n, *sql.limit) : n; };
  if (const auto state = writer_->committedState())
    if (const auto n = keptCounts_->find(key, *state)) return limited(*n);
  // Hands over the state together with the read, so the count is filed under the state it was
  // taken from, even if a commit has landed since the lookup above. Without a state or a row
  // condition the count is returned but not kept.
  return writer_->readAtState([&](Database& db, const std::optional<StateStamp>& state) {
    const std::int64_t n = db.fetchIntWhileUnchanged(statement, sql.args).value_or(0);
    if (state)
      if (auto condition = imageRowCondition(db, query))
        keptCounts_->keep(key, *state, n, std::move(condition));
    return limited(n);
  });
}

std::vector<ImageSummary> CatalogStore::images(const ImageQuery& query) const {
  return measuredRead(ImageSQL::spanLabel(query), [&](Database& db) {
    const ImageSQL sql = ImageSQL::build(db, query, now());
    std::vector<ImageSummary> rows;
    db.forEachRow(ImageSQL::summarySelect(sql), sql.args,
                  [&](const Row& r) { rows.push_back(imageSummaryFromRow(r)); });
    return rows;
  });
}

std::vector<ImageSummary> CatalogStore::imagePage(const ImageQuery& query, std::int64_t lower,
                                                  std::int64_t upper) const {
  return measuredRead(ImageSQL::spanLabel(query), [&](Database& db) {
    const ImageSQL sql = ImageSQL::build(db, query, now());
    std::vector<ImageSummary> rows;
    const std::optional<std::string> text = ImageSQL::pageSelect(sql, lower, upper);
    // No statement for the asked range means an empty page, not an error.
    if (!text) return rows;
    db.forEachRow(*text, sql.args, [&](const Row& r) { rows.push_back(imageSummaryFromRow(r)); });
    return rows;
  });
}

std::vector<ImageSummary> CatalogStore::summaries(const std::vector<ImageID>& ids) const {
  if (ids.empty()) return {};
  return measuredRead("summaries", [&](Database& db) {
    std::unordered_map<ImageID, ImageSummary> byID;
    for (const auto& chunk : chunkedForSQL(rawIDs(ids))) {
      db.forEachRow(std::string(kSummarySelectPrefix) + " WHERE image.id IN (" +
                        sqlPlaceholders(chunk.size()) + ")",
                    argsOf(chunk), [&](const Row& r) {
                      ImageSummary s = imageSummaryFromRow(r);
                      byID.insert_or_assign(s.id, std::move(s));
                    });
    }
    std::vector<ImageSummary> ordered;
    ordered.reserve(ids.size());
    // Restores the order of the request, which an IN list does not keep. Ids 7, 3, 7 and 99, with
    // no photo 99, give the summaries of 7, 3 and 7: repeats stay and unknown ids drop out, so
    // positions need not match the input. The entries are copied, not moved, because of such
    // repeats.
    for (ImageID id : ids)
      if (auto found = byID.find(id); found != byID.end()) ordered.push_back(found->second);
    return ordered;
  });
}

// Photos without a capture date are absent, just like ids that have no photo.
std::unordered_map<ImageID, double> CatalogStore::captureDates(
    const std::vector<ImageID>& ids) const {
  if (ids.empty()) return {};
  return measuredRead("capture-dates", [&](Database& db) {
    std::unordered_map<ImageID, double> dates;
    // Past eight chunks one scan of the dated photos is cheaper than the
    // IN lists.
    if (ids.size() <= 4000) {
      for (const auto& chunk : chunkedForSQL(rawIDs(ids)))
        db.forEachRow("SELECT id, captureDate FROM image WHERE captureDate IS NOT NULL AND id IN (" +
                          sqlPlaceholders(chunk.size()) + ")",
                      argsOf(chunk),
                      [&](const Row& r) { dates[ImageID{r.int64(0)}] = r.real(1); });
    } else {
      const std::unordered_set<ImageID> wanted(ids.begin(), ids.end());
      db.forEachRow("SELECT id, captureDate FROM image WHERE captureDate IS NOT NULL", {},
                    [&](const Row& r) {
                      const ImageID id{r.int64(0)};
                      if (wanted.count(id)) dates[id] = r.real(1);
                    });
    }
    return dates;
  });
}

// Gives SQLite's plan for the statement that imageIDs or images would run, with the same bound
// values. EXPLAIN QUERY PLAN does not run the list statement itself.
std::vector<std::string> CatalogStore::explainQuery(const ImageQuery& query, bool idsOnly) const {
  return writer_->read([&](Database& db) {
    const ImageSQL sql = ImageSQL::build(db, query, now());
    std::vector<std::string> plan;
    db.forEachRow("EXPLAIN QUERY PLAN " +
                      (idsOnly ? ImageSQL::idSelect(sql) : ImageSQL::summarySelect(sql)),
                  sql.args, [&](const Row& r) { plan.push_back(r.text("detail")); });
    return plan;
  });
}

std::unique_ptr<ImageObservation> CatalogStore::observeImages(const ImageQuery& query) const {
  return std::make_unique<ImageObservationStream>(*this, query);
}

std::unique_ptr<ImageListFeed> CatalogStore::imageListChanges(const ImageQuery& query) const {
  return std::make_unique<ImageListFeed>(*this, query);
}

// ---- recipes ----------------------------------------------------------------

std::optional<std::string> CatalogStore::storedRecipeJSON(ImageID id) const {
  // Takes the default version, or the oldest one when none is marked. writeDefaultVersionRecipeAt
  // picks its row by the same order, so a read finds what the last save wrote; change one and the
  // other must follow. No version row gives no value.
  return writer_->read([&](Database& db) -> std::optional<std::string> {
    std::optional<std::string> json;
    db.forEachRow("SELECT recipeJSON FROM version WHERE imageID = ? ORDER BY isDefault DESC, id "
                  "LIMIT 1",
                  {id.rawValue}, [&](const Row& r) { json = r.blob(0); });
    return json;
  });
}

std::unordered_map<ImageID, std::string> CatalogStore::storedRecipeJSONs(
    const std::vector<ImageID>& ids) const {
  if (ids.empty()) return {};
  // Picks the same row per photo as storedRecipeJSON, in two passes. The second asks only for
  // photos the first did not find, and photos without a version are in neither.
  return writer_->read([&](Database& db) {
    std::unordered_map<ImageID, std::string> out;
    out.reserve(ids.size());
    // Default rows straight from their index; only photos without one look
    // for their oldest row.
    for (const auto& chunk : chunkedForSQL(rawIDs(ids)))
      db.forEachRow("SELECT imageID, recipeJSON FROM version WHERE isDefault = 1 AND imageID IN (" +
                        sqlPlaceholders(chunk.size()) + ")",
                    argsOf(chunk), [&](const Row& r) { out.emplace(ImageID{r.int64(0)}, r.blob(1)); });
    std::vector<std::int64_t> rest;
    for (ImageID id : ids) {
      if (!out.contains(id)) rest.push_back(id.rawValue);
    }
    for (const auto& chunk : chunkedForSQL(rest))
      db.forEachRow(
          "SELECT v.imageID, v.recipeJSON FROM version v\nWHERE v.imageID IN (" + sqlPlaceholders(chunk.size()) +
              ") AND v.id = (\n    SELECT id FROM version WHERE imageID = v.imageID ORDER BY id LIMIT 1)",
          argsOf(chunk), [&](const Row& r) { out.emplace(ImageID{r.int64(0)}, r.blob(1)); });
    return out;
  });
}

// Tells whether a version row can be deleted without losing anything else. Its snapshots would go
// with it by the cascade, and a remaining version would become the one that reads fall back to.
bool CatalogStore::isSoleVersionWithoutSnapshots(Database& db, std::int64_t versionID,
                                                 ImageID id) {
  if (db.fetchInt("SELECT COUNT(*) FROM version WHERE imageID = ? AND id != ?",
                  {id.rawValue, versionID})
          .value_or(0) > 0)
    return false;
  return db.fetchInt("SELECT COUNT(*) FROM snapshot WHERE versionID = ?", {versionID})
             .value_or(0) == 0;
}

namespace {
// One time for every row of one write, so a batch's rows carry the same updatedAt.
void writeDefaultVersionRecipeAt(Database& db, ImageID id, const StoredRecipe& recipe, double when);
}  // namespace

void CatalogStore::writeDefaultVersionRecipe(Database& db, ImageID id, const StoredRecipe& recipe) {
  writeDefaultVersionRecipeAt(db, id, recipe, secondsSince1970(now()));
}

namespace {
// Must run inside a write. Of its four outcomes, a plain recipe for a photo without versions
// stores nothing, and an edit there adds a default 'Master'. A plain recipe over a sole version
// without snapshots deletes that row, and the remaining cases update the row in place.
void writeDefaultVersionRecipeAt(Database& db, ImageID id, const StoredRecipe& recipe, double when) {
  // The hash is unsigned; SQLite stores the same 64 bits as a signed integer.
  const auto hash = static_cast<std::int64_t>(recipe.hash);
  const auto row = db.fetchInt(
      "SELECT id FROM version WHERE imageID = ? ORDER BY isDefault DESC, id LIMIT 1", {id.rawValue});
  if (!row) {
    if (recipe.isIdentity) return;
    db.execute("INSERT INTO version (imageID, name, recipeJSON, recipeHash, updatedAt, isDefault, "
               "isIdentity)\nVALUES (?, 'Master', ?, ?, ?, 1, 0)",
               {id.rawValue, SqlBlob{recipe.json}, hash, when});
    return;
  }
  // Take a photo with versions 4 and 9, where 9 is the default. Deleting 9 on a reset would make
  // reads fall back to 4 and show its edits, so 9 stays and is marked as identity instead.
  if (recipe.isIdentity && CatalogStore::isSoleVersionWithoutSnapshots(db, *row, id)) {
    db.execute("DELETE FROM version WHERE id = ?", {*row});
    return;
  }
  // Also makes the row the default, which matters for a photo that had none marked. This cannot
  // clash with the index allowing one default per photo, because the lookup above prefers an
  // existing default.
  db.execute("UPDATE version SET recipeJSON = ?, recipeHash = ?, updatedAt = ?, isIdentity = ?, "
             "isDefault = 1 WHERE id = ?",
             {SqlBlob{recipe.json}, hash, when, std::int64_t{recipe.isIdentity ? 1 : 0}, *row});
}
}  // namespace

void CatalogStore::saveStoredRecipe(const StoredRecipe& recipe, ImageID id) {
  writer_->write([&](Database& db) { writeDefaultVersionRecipe(db, id, recipe); });
}

void CatalogStore::saveStoredRecipes(const std::vector<std::pair<ImageID, StoredRecipe>>& pairs) {
  if (pairs.empty()) return;
  const double when = secondsSince1970(now());
  // The batch is stored whole or not at all. If a photo appears twice, the later recipe wins.
  writer_->write([&](Database& db) {
    for (const auto& [id, recipe] : pairs) writeDefaultVersionRecipeAt(db, id, recipe, when);
  });
}

std::vector<ImageID> CatalogStore::saveStoredRecipesIfUnedited(
    const std::vector<std::pair<ImageID, StoredRecipe>>& pairs) {
  if (pairs.empty()) return {};
  const double when = secondsSince1970(now());
  return writer_->write([&](Database& db) {
    std::vector<ImageID> written;
    for (const auto& [id, recipe] : pairs) {
      // Tested inside the write, so no other edit can slip in between the test and the save. It
      // also sees rows written earlier in this batch: of two edits for the same photo, the first
      // is kept and the second skipped.
      if (hasEdits(db, id)) continue;
      writeDefaultVersionRecipeAt(db, id, recipe, when);
      // A photo is reported even when its recipe is plain and there was no row to write, so the
      // list names the photos that were not skipped.
      written.push_back(id);
    }
    return written;
  });
}

std::unordered_map<ImageID, std::uint64_t> CatalogStore::editedRecipeHashes(
    const std::vector<ImageID>& ids) const {
  if (ids.empty()) return {};
  return writer_->read([&](Database& db) {
    std::unordered_map<ImageID, std::uint64_t> hashes;
    for (const auto& chunk : chunkedForSQL(rawIDs(ids)))
      db.forEachRow("SELECT imageID, recipeHash FROM version WHERE isDefault = 1 AND isIdentity = 0 "
                    "AND imageID IN (" + sqlPlaceholders(chunk.size()) + ")",
                    argsOf(chunk), [&](const Row& r) {
                      // Turns the signed number SQLite holds back into the hash: a stored -1 reads
                      // as 18446744073709551615, the value that was cast when it was written.
                      hashes[ImageID{r.int64(0)}] = static_cast<std::uint64_t>(r.int64(1));
                    });
    return hashes;
  });
}

// Counts an edit in any version of a photo, while editedRecipeHashes looks at the default version
// alone. A photo whose default is plain but whose second version is edited appears here and not
// there.
std::unordered_set<ImageID> CatalogStore::editedImageIDs() const {
  return writer_->read([](Database& db) {
    std::unordered_set<ImageID> ids;
    db.forEachRow("SELECT DISTINCT imageID FROM version WHERE isIdentity = 0", {},
                  [&](const Row& r) { ids.insert(ImageID{r.int64(0)}); });
    return ids;
  });
}

// Takes the open database so that it can run as part of a write in progress; the overload below
// starts a read of its own.
bool CatalogStore::hasEdits(Database& db, ImageID id) {
  return db.fetchInt("SELECT COUNT(*) FROM version WHERE imageID = ? AND isIdentity = 0", {id.rawValue}).value_or(0) > 0;
}

bool CatalogStore::hasEdits(ImageID id) const {
  return writer_->read([id](Database& db) { return hasEdits(db, id); });
}

std::unique_ptr<VersionChanges> CatalogStore::versionChanges() const {
  return std::make_unique<VersionChangesStream>(*writer_);
}

// The JSON, the hash and the plain mark are all derived from the storage form, so the stored hash
// describes the stored JSON. Hashing the recipe as passed in could give another value.
StoredRecipe CatalogStore::storedForm(const EditRecipe& recipe) {
  const EditRecipe storage = recipe.storageForm();
  return {storage.encodedJSON(), storage.recipeHash(), storage.isPlain()};
}

// No value means that nothing is stored for the photo. JSON that cannot be decoded throws here,
// whereas `recipes` collects such photos.
std::optional<EditRecipe> CatalogStore::recipe(ImageID id) const {
  auto json = storedRecipeJSON(id);
  if (!json) return std::nullopt;
  return EditRecipe::decodedJSON(*json).loadedForm();
}

// The first part holds the decoded recipes, the second the photos whose stored JSON failed to
// decode. An id in neither has no stored version, so callers should treat the three cases apart.
std::pair<std::unordered_map<ImageID, EditRecipe>, std::unordered_set<ImageID>>
CatalogStore::recipes(const std::vector<ImageID>& ids) const {
  std::pair<std::unordered_map<ImageID, EditRecipe>, std::unordered_set<ImageID>> out;
  for (auto& [id, json] : storedRecipeJSONs(ids)) {
    try {
      out.first.emplace(id, EditRecipe::decodedJSON(json).loadedForm());
    } catch (const std::exception&) {
      out.second.insert(id);  // reported, not thrown: the batch goes on
    }
  }
  return out;
}

void CatalogStore::saveRecipe(const EditRecipe& recipe, ImageID id) {
  saveStoredRecipe(storedForm(recipe), id);
}

namespace {
// Encodes the recipes before the write begins, so the transaction is not held open while JSON is
// built.
std::vector<std::pair<ImageID, StoredRecipe>> storedPairs(
    const std::vector<std::pair<ImageID, EditRecipe>>& pairs) {
  std::vector<std::pair<ImageID, StoredRecipe>> stored;
  stored.reserve(pairs.size());
  for (const auto& [id, recipe] : pairs) stored.emplace_back(id, CatalogStore::storedForm(recipe));
  return stored;
}
}  // namespace

void CatalogStore::saveRecipes(const std::vector<std::pair<ImageID, EditRecipe>>& pairs) {
  saveStoredRecipes(storedPairs(pairs));
}

std::vector<ImageID> CatalogStore::saveRecipesIfUnedited(
    const std::vector<std::pair<ImageID, EditRecipe>>& pairs) {
  return saveStoredRecipesIfUnedited(storedPairs(pairs));
}

// ---- folders ----------------------------------------------------------------

std::vector<FolderNode> CatalogStore::folders() const {
  // Counts the photos lying directly in each folder. With 3 photos in /p/2023 and none in /p
  // itself, /p has no node, so a caller that shows a tree must add such parents. Files without a
  // photo row are not counted.
  return measuredRead("facets", [](Database& db) {
    std::vector<FolderNode> nodes;
    db.forEachRow("SELECT file.folderPath AS path, COUNT(*) AS n FROM image\nJOIN file ON file.id = "
                  "image.fileID GROUP BY file.folderPath ORDER BY file.folderPath",
                  {}, [&](const Row& r) { nodes.push_back({r.text("path"), r.int64("n")}); });
    return nodes;
  });
}

std::map<std::string, std::string> CatalogStore::folderAliases() const {
  // May include folders that hold no photos now, as an alias is not tied to any file row.
  return writer_->read([](Database& db) {
    std::map<std::string, std::string> aliases;
    db.forEachRow("SELECT folderPath, name FROM folder_alias", {},
                  [&](const Row& r) { aliases[r.text(0)] = r.text(1); });
    return aliases;
  });
}

void CatalogStore::setFolderAlias(const std::string& folderPath,
                                  const std::optional<std::string>& name) {
  // Brings "/p/2023/" to "/p/2023", the form in which insertImages stores folder paths, so that
  // the alias can be matched with a folder from `folders`. The root stays "/".
  const std::string path = withoutOneTrailingSlash(folderPath);
  // No name, an empty one and one of blanks alone all end up empty, and each of them removes the
  // alias. Removing an alias that does not exist changes nothing.
  const std::string trimmed = trimmedName(name.value_or(""));
  writer_->write([&](Database& db) {
    if (!trimmed.empty())
      db.execute("INSERT INTO folder_alias (folderPath, name) VALUES (?, ?) ON CONFLICT(folderPath) "
                 "DO UPDATE SET name = excluded.name",
                 {path, trimmed});
    else
      db.execute("DELETE FROM folder_alias WHERE folderPath = ?", {path});
  });
}

}  // namespace zelto
