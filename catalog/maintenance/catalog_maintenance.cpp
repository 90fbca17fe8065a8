// catalog/maintenance/catalog_maintenance.cpp: the file check, relinking,
// the integrity check and verified backups.
//
// The disk work (existence tests, the backup copy) runs on the caller's
// thread between database steps, so no catalog connection is held while
// the disk is examined; the backup holds a reader only for its online
// copy.
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <map>
#include <set>
#include <system_error>

#include "catalog/catalog_sql.h"
#include "catalog/catalog_store.h"
#include "photo/mount_info.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/fs_error.h"
#include "platform/core/dates.h"
#include "platform/dispatch/parallel_for.h"
#include "raw/raw_file_opener.h"

namespace zelto {

namespace {

bool isAtOrBelow(const std::string& path, const std::string& folder) {
  return path == folder ||
         (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
          path[folder.size()] == '/');
}

using catalog_sql::withoutOneTrailingSlash;

// The longest the check waits for the top folder of a volume that does not answer.
constexpr std::chrono::seconds kFileCheckLimit{2};

// "present" or "missing", or nothing for a file that does not answer or
// whose volume does not (a share whose server stopped): read on the
// opener's threads until the file answers or that is known, so that a slow
// share's files are never taken for silent, and a volume that does not
// answer holds the check for seconds at most.
std::optional<std::string> fileStatus(const std::string& path) {
  const auto seen = RawFileOpener::shared().statusOrVerdict(path);
  if (!seen) return std::nullopt;
  return seen->error == ENOENT || seen->error == ENOTDIR ? "missing" : "present";
}

// Whether the folder `root` answers (its status read on the opener's
// threads, as `fileStatus` reads a file's); a root that is missing answers.
bool answers(const std::string& root) {
  return RawFileOpener::shared().status(root, RawFileOpener::Clock::now() + kFileCheckLimit).has_value();
}

// The files of `unanswered` whose volume answered in the same check (a
// file of `answered` lies on it): those files alone do not answer.
std::vector<std::string> onAnsweringVolumes(std::vector<std::string>& unanswered,
                                            const std::vector<std::string>& answered) {
  if (unanswered.empty() || answered.empty()) return {};
  const MountTable table = MountTable::current();
  const auto volumeOf = [&](const std::string& path) {
    const Mount* mount = table.mountHolding(standardizedPath(path));
    return mount ? mount->mountPoint : std::string();
  };
  std::set<std::string> answering;
  for (const std::string& path : answered) answering.insert(volumeOf(path));
  std::vector<std::string> alone;
  std::erase_if(unanswered, [&](const std::string& path) {
    if (!answering.contains(volumeOf(path))) return false;
    alone.push_back(path);
    return true;
  });
  return alone;
}

void removeQuietly(const std::filesystem::path& base) {
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm"})
    std::filesystem::remove(base.string() + suffix, ec);
}

}  // namespace

CatalogMaintenanceError CatalogMaintenanceError::integrityCheckFailed(std::vector<std::string> rows) {
  std::string message = "The catalog backup failed its integrity check";
  if (!rows.empty()) message += " (" + rows.front() + ")";
  return CatalogMaintenanceError(Case::integrityCheckFailed, std::move(rows), {}, message);
}

CatalogMaintenanceError CatalogMaintenanceError::relinkConflict(std::string newPath) {
  const std::string message = "Another catalogued file is already at \"" + newPath + "\"";
  return CatalogMaintenanceError(Case::relinkConflict, {}, std::move(newPath), message);
}

CatalogStore::VerifyReport CatalogStore::verifyFiles(const VolumeCheck& available) {
  return verifyFileRows(std::nullopt, available);
}

CatalogStore::VerifyReport CatalogStore::verifyFilesAt(const std::vector<std::string>& absolutePaths,
                                                       const VolumeCheck& available) {
  return verifyFileRows(absolutePaths, available);
}

CatalogStore::VerifyReport CatalogStore::verifyFileRows(const std::optional<std::vector<std::string>>& only,
                                                        const VolumeCheck& available) {
  std::vector<FileRow> rows;
  std::vector<ArchiveLocation> locations;
  writer_->read([&](Database& db) {
    const auto keep = [&](const Row& r) { rows.push_back({r.int64(0), r.text(1), r.text(2), r.text(3)}); };
    if (!only) {
      db.forEachRow("SELECT id, absolutePath, folderPath, status FROM file", {}, keep);
    } else {
      for (const std::string& path : *only)
        db.forEachRow("SELECT id, absolutePath, folderPath, status FROM file WHERE absolutePath = ?", {path}, keep);
    }
    db.forEachRow("SELECT * FROM archive_location", {}, [&](const Row& r) {
      if (r.text("state") != "moved") return;
      ArchiveLocation l;
      l.folderPath = r.text("folderPath");
      l.volumeRoot = r.text("volumeRoot");
      l.volumeName = r.optionalText("volumeName");
      l.volumeUUID = r.optionalText("volumeUUID");
      l.volumeSource = r.optionalText("volumeSource");
      locations.push_back(std::move(l));
    });
  });

  // Offline from the catalog's own record of each moved folder's volume.
  // A record made before sources were kept names its volume by name alone;
  // the first check that finds that name there records what tells the file
  // system apart, so that another one mounted there later reads offline.
  // A volume whose root does not answer is looked at no further (whether it
  // is there, and which it is, are read without a bound): its folders'
  // files do not answer either. So too one whose root stops answering
  // before `available` has looked: only a look that answered says offline.
  std::vector<std::string> offline, silent;
  std::vector<ArchiveLocation> identified;
  std::map<std::string, std::optional<bool>> rootThere;  // nothing: does not answer
  for (const ArchiveLocation& l : locations) {
    const auto [root, first] = rootThere.try_emplace(l.volumeRoot);
    if (first && answers(l.volumeRoot))
      root->second = available ? available(l.volumeRoot) : MountInfo::isAvailableDirectory(l.volumeRoot);
    const std::optional<bool> there = root->second;
    if (!there) {
      silent.push_back(l.folderPath);
    } else if (!l.isVolumeAvailable([there](const std::string&) { return *there; })) {
      offline.push_back(l.folderPath);
    } else if (!l.volumeUUID && !l.volumeSource && l.volumeName) {
      const MountInfo::VolumeIdentity now = MountInfo::volumeIdentity(l.volumeRoot);
      ArchiveLocation learnt = l;
      learnt.volumeUUID = now.volumeUUID;
      learnt.volumeSource = now.volumeSource;
      if (learnt.volumeSource) identified.push_back(std::move(learnt));
    }
  }

  VerifyReport report;
  report.checked = static_cast<std::int64_t>(rows.size());
  std::vector<std::pair<std::int64_t, std::string>> changed;
  std::vector<std::string> answered;  // the files that answered this check
  const auto below = [](const std::vector<std::string>& folders, const FileRow& row) {
    return std::any_of(folders.begin(), folders.end(), [&](const std::string& f) { return isAtOrBelow(row.folder, f); });
  };
  // The files are looked at side by side, as many at a time as the opener
  // lets a volume have without waiting: on a slow share each look waits for
  // the server, and one after another they would add up.
  std::vector<std::optional<std::string>> seenAt(rows.size());
  parallelForBlocking(rows.size(), [&](std::size_t i) {
    if (!below(silent, rows[i]) && !below(offline, rows[i])) seenAt[i] = fileStatus(rows[i].path);
  }, RawFileOpener::steadyOpensPerVolume);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const FileRow& row = rows[i];
    std::string status;
    if (below(silent, row)) {
      report.unanswered.push_back(row.path);
      continue;
    }
    if (below(offline, row)) {
      status = "offline";
    } else if (std::optional<std::string> seen = std::move(seenAt[i])) {
      status = std::move(*seen);
      answered.push_back(row.path);
    } else {
      report.unanswered.push_back(row.path);
      continue;
    }
    if (status == row.status) {
      if (status == "missing") ++report.stillMissing;
      continue;
    }
    if (status == "missing") ++report.nowMissing;
    else if (status == "offline") ++report.nowOffline;
    else if (row.status == "offline") ++report.backOnline;
    else ++report.restored;
    changed.emplace_back(row.id, status);
  }
  report.notAnswering = onAnsweringVolumes(report.unanswered, answered);
  if (!changed.empty() || !identified.empty()) {
    writer_->write([&](Database& db) {
      for (const auto& [id, status] : changed)
        db.execute("UPDATE file SET status = ? WHERE id = ?", {status, id});
      for (const ArchiveLocation& l : identified)
        db.execute("UPDATE archive_location SET volumeUUID = ?, volumeSource = ? WHERE folderPath = ? AND "
                   "volumeUUID IS NULL AND volumeSource IS NULL",
                   {catalog_sql::optionalText(l.volumeUUID), catalog_sql::optionalText(l.volumeSource), l.folderPath});
    });
  }
  return report;
}

std::int64_t CatalogStore::missingFileCount() const {
  return writer_->read([](Database& db) {
    return db.fetchInt("SELECT COUNT(*) FROM file WHERE status = ?", {std::string("missing")})
        .value_or(0);
  });
}

std::int64_t relocateFolder(Database& db, const std::string& oldFolder,
                            const std::string& newFolder) {
  // An exact, case-sensitive prefix with the separator: relinking
  // "/Photos/Old" must not move "/photos/old" (a different folder here) nor
  // "/Photos/Older". [O + "/", O + "0") holds exactly the paths below O.
  const std::string below = oldFolder + "/";
  std::string belowEnd = below;
  belowEnd.back() = '0';
  struct Moving {
    std::int64_t id;
    std::string folder, path;
  };
  std::vector<Moving> rows;
  db.forEachRow("SELECT id, folderPath, absolutePath FROM file WHERE folderPath = ? OR "
                "(folderPath >= ? AND folderPath < ?)",
                {oldFolder, below, belowEnd},
                [&](const Row& r) { rows.push_back({r.int64(0), r.text(1), r.text(2)}); });
  const std::size_t k = oldFolder.size();
  for (const Moving& row : rows) {
    const std::string folder = newFolder + row.folder.substr(k);
    // Files directly in O have their path begin with O too.
    const std::string path = newFolder + row.path.substr(k);
    try {
      db.execute("UPDATE file SET folderPath = ?, absolutePath = ? WHERE id = ?",
                 {folder, path, row.id});
    } catch (const SQLite::Exception& e) {
      // Only a taken path is a conflict; a full disk or a damaged file is
      // reported as itself.
      if (e.getErrorCode() != SQLITE_CONSTRAINT) throw;
      throw CatalogMaintenanceError::relinkConflict(path);
    }
  }
  std::vector<std::string> locations;
  db.forEachRow("SELECT folderPath FROM archive_location", {},
                [&](const Row& r) { locations.push_back(r.text(0)); });
  for (const std::string& path : locations)
    if (isAtOrBelow(path, oldFolder))
      db.execute("UPDATE archive_location SET folderPath = ? WHERE folderPath = ?",
                 {newFolder + path.substr(k), path});
  std::vector<std::pair<std::string, std::string>> aliases;
  db.forEachRow("SELECT folderPath, name FROM folder_alias", {},
                [&](const Row& r) { aliases.emplace_back(r.text(0), r.text(1)); });
  for (const auto& [path, name] : aliases) {
    if (!isAtOrBelow(path, oldFolder)) continue;
    db.execute("DELETE FROM folder_alias WHERE folderPath = ?", {path});
    db.execute("INSERT OR IGNORE INTO folder_alias (folderPath, name) VALUES (?, ?)",
               {newFolder + path.substr(k), name});
  }
  return static_cast<std::int64_t>(rows.size());
}

std::int64_t CatalogStore::relinkFolder(const std::string& oldFolder, const std::string& newFolder) {
  const std::string from = withoutOneTrailingSlash(oldFolder);
  const std::string to = withoutOneTrailingSlash(newFolder);
  if (from.empty() || to.empty() || from == to) return 0;
  const std::int64_t moved =
      writer_->write([&](Database& db) { return relocateFolder(db, from, to); });
  verifyFiles();
  return moved;
}

std::vector<std::string> CatalogStore::checkIntegrity() const {
  auto rows = writer_->read([](Database& db) { return db.fetchTexts("PRAGMA integrity_check"); });
  if (rows.size() == 1 && rows.front() == "ok") return {};
  return rows;
}

namespace {

// SQLite asks this every few thousand instructions of a statement on the
// copy; non-zero interrupts it.
int stopRequested(void* token) {
  return static_cast<const std::stop_token*>(token)->stop_requested() ? 1 : 0;
}

}  // namespace

void CatalogStore::writeBackup(const std::filesystem::path& destination, std::stop_token stop) const {
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(destination, ec)))
    throw FsError::fromErrno(EEXIST, "write the backup", destination);
  const std::filesystem::path folder = destination.parent_path();
  if (!folder.empty()) {
    std::filesystem::create_directories(folder, ec);
    if (ec) throw FsError::fromErrno(ec.value(), "create the folder", folder);
  }
  const std::filesystem::path partial = destination.string() + ".partial";
  removeQuietly(partial);
  std::vector<std::string> rows;
  try {
    DatabaseQueue copy(partial.string());
    writer_->backup(copy.connection(), stop);
    copy.connection().executeScript("PRAGMA wal_checkpoint(TRUNCATE)");
    copy.connection().fetchText("PRAGMA journal_mode = DELETE");
    sqlite3_progress_handler(copy.connection().handle(), 10000, stopRequested, &stop);
    try {
      rows = copy.connection().fetchTexts("PRAGMA integrity_check");
    } catch (...) {
      if (stop.stop_requested()) throw BackupCancelled();
      throw;
    }
    sqlite3_progress_handler(copy.connection().handle(), 0, nullptr, nullptr);
  } catch (...) {
    removeQuietly(partial);
    throw;
  }
  if (rows.size() != 1 || rows.front() != "ok") {
    removeQuietly(partial);
    throw CatalogMaintenanceError::integrityCheckFailed(rows);
  }
  std::filesystem::rename(partial, destination, ec);
  removeQuietly(partial);
  if (ec) throw FsError::fromErrno(ec.value(), "rename the backup to", destination);
}

namespace CatalogBackups {

namespace {

constexpr std::string_view kBackupTimePattern = "yyyyMMdd-HHmmss";
// "catalog-" and the time: the stem of the first backup of a second.
constexpr std::size_t kTimedStemSize = 23;
// A second's later backups add "-2", "-3", … to that stem; past this many
// in one second, the backup fails as a taken name does.
constexpr int kBackupsPerSecond = 1000;

// When a backup's name says it was made, and its place among those of that
// second: "catalog-20261219-184005" is the first (1), "…-184005-2" the
// second. Nothing for a name without a time.
struct NamedTime {
  std::filesystem::file_time_type date;
  int number = 1;
};

std::optional<NamedTime> namedTime(const std::string& stem) {
  if (stem.size() < kTimedStemSize) return std::nullopt;
  const auto named = parseDate(std::string_view(stem).substr(8, kTimedStemSize - 8), kBackupTimePattern);
  if (!named) return std::nullopt;
  NamedTime t{std::chrono::file_clock::from_sys(*named)};
  if (stem.size() == kTimedStemSize) return t;
  // "-N", N from 2 on, without leading zeros: each number has one spelling.
  const std::string_view rest = std::string_view(stem).substr(kTimedStemSize);
  if (rest.size() < 2 || rest.size() > 5 || rest[0] != '-' || rest[1] < '1' || rest[1] > '9') return std::nullopt;
  const auto [end, error] = std::from_chars(rest.data() + 1, rest.data() + rest.size(), t.number);
  if (error != std::errc() || end != rest.data() + rest.size() || t.number < 2) return std::nullopt;
  return t;
}

// The time in a backup's name, else the file's modification time.
NamedTime backupTime(const std::filesystem::path& file) {
  if (auto named = namedTime(file.stem().string())) return *named;
  std::error_code ec;
  const auto date = std::filesystem::last_write_time(file, ec);
  return {ec ? std::filesystem::file_time_type::min() : date};
}

// When a backup was made, for whether another is due: the older of the
// time its name gives and its file's modification time, so that a name
// later than now (a clock that was ahead, another machine's) counts for no
// more than its file; nothing when that is later than `now` too, or unknown.
std::optional<TimePoint> madeAt(const Entry& e, TimePoint now) {
  std::error_code ec;
  std::filesystem::file_time_type date = std::filesystem::last_write_time(e.url, ec);
  if (ec || e.date < date) date = e.date;
  if (date == std::filesystem::file_time_type::min()) return std::nullopt;
  const TimePoint made = std::chrono::time_point_cast<TimePoint::duration>(std::chrono::file_clock::to_sys(date));
  if (made > now) return std::nullopt;
  return made;
}

// The first name of the form "catalog-<time>[-N].sqlite" in `folder` that
// nothing holds yet.
std::filesystem::path freeBackupName(const std::filesystem::path& folder, TimePoint now) {
  const std::string stem = "catalog-" + formatDate(now, kBackupTimePattern);
  std::filesystem::path url = folder / (stem + ".sqlite");
  for (int n = 2; n <= kBackupsPerSecond; ++n) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(url, ec))) break;
    url = folder / (stem + "-" + std::to_string(n) + ".sqlite");
  }
  return url;
}

}  // namespace

std::vector<Entry> list(const std::filesystem::path& folder) {
  std::vector<std::pair<Entry, int>> found;  // with its number among its second's
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("catalog-", 0) != 0 || name.size() < 15 ||
        name.compare(name.size() - 7, 7, ".sqlite") != 0)
      continue;
    const NamedTime t = backupTime(it->path());
    found.push_back({{it->path(), t.date}, t.number});
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.first.date != b.first.date ? a.first.date > b.first.date : a.second > b.second;
  });
  std::vector<Entry> entries;
  for (auto& [entry, number] : found) entries.push_back(std::move(entry));
  return entries;
}

namespace {

// The SQLite header of the database `file` (its first 100 bytes) with the
// file's size, read through a descriptor that never waits on a pipe put in
// its place; nothing when the file holds no such header.
struct Header {
  std::string bytes;
  std::uint64_t fileSize = 0;
};

std::optional<Header> readHeader(const RegularFile& f) {
  Header h;
  h.bytes.resize(100);
  const ssize_t n = ::pread(f.fd(), h.bytes.data(), h.bytes.size(), 0);
  if (n != static_cast<ssize_t>(h.bytes.size())) return std::nullopt;
  if (h.bytes.compare(0, 16, std::string("SQLite format 3\0", 16)) != 0) return std::nullopt;
  struct stat st {};
  if (::fstat(f.fd(), &st) != 0) return std::nullopt;
  h.fileSize = static_cast<std::uint64_t>(st.st_size);
  return h;
}

std::uint32_t bigEndian(const std::string& bytes, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = at; i < at + size; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

// Whether the file is as long as its header says: a copy cut short is not.
// The page count is trusted only where the header says it is current (its
// change counter equals the number it was written with).
bool isWhole(const Header& h) {
  const std::uint32_t pageSize = bigEndian(h.bytes, 16, 2) == 1 ? 65536 : bigEndian(h.bytes, 16, 2);
  if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0) return false;
  const std::uint32_t pages = bigEndian(h.bytes, 28, 4);
  if (pages != 0 && bigEndian(h.bytes, 24, 4) == bigEndian(h.bytes, 92, 4))
    return h.fileSize >= std::uint64_t(pages) * pageSize;
  return h.fileSize > 0 && h.fileSize % pageSize == 0;
}

// Whether `file` itself (not a link to one) is a regular file that holds a
// whole catalog: its header, its length, its tables and the record of its
// first migration; with `wholeCheck`, also SQLite's quick check, which
// reads every page. Without it, only the header and the schema's pages are
// read.
bool opensAsCatalog(const std::filesystem::path& file, bool wholeCheck) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec)) || ec) return false;
  try {
    const RegularFile f(file);
    const std::optional<Header> header = readHeader(f);
    if (!header || !isWhole(*header)) return false;
    // Opened through the descriptor's own name: what was looked at is what is read.
    Database db(f.name(), OpenMode::immutableReadOnly);
    const bool isCatalog =
        db.fetchInt("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN ('image', 'file', "
                    "'schema_migrations')")
                .value_or(0) == 3 &&
        db.fetchInt("SELECT COUNT(*) FROM schema_migrations WHERE identifier = 'v1'").value_or(0) == 1;
    if (!isCatalog || !wholeCheck) return isCatalog;
    const std::vector<std::string> rows = db.fetchTexts("PRAGMA quick_check");
    return rows.size() == 1 && rows.front() == "ok";
  } catch (const std::exception&) {
    return false;  // not a database, damaged, or unreadable
  }
}

}  // namespace

bool holdsCatalog(const std::filesystem::path& file) { return opensAsCatalog(file, false); }

bool isUsable(const std::filesystem::path& file) { return opensAsCatalog(file, true); }

std::vector<Entry> listCatalogs(const std::filesystem::path& folder) {
  std::vector<Entry> entries = list(folder);
  std::erase_if(entries, [](const Entry& e) { return !holdsCatalog(e.url); });
  return entries;
}

std::optional<std::int32_t> catalogIdentity(const std::filesystem::path& file) {
  // The user version, a big-endian number at offset 60 of the header.
  try {
    const RegularFile f(file);
    const std::optional<Header> header = readHeader(f);
    if (!header) return std::nullopt;
    return static_cast<std::int32_t>(bigEndian(header->bytes, 60, 4));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<Offer> newestUsable(const std::filesystem::path& folder, std::optional<std::int32_t> identity) {
  const auto known = [](std::optional<std::int32_t> id) { return id && *id != 0; };
  std::optional<Offer> unmatched;
  for (const Entry& e : list(folder)) {
    const std::optional<std::int32_t> its = catalogIdentity(e.url);
    const bool matched = known(identity) && its == identity;
    if (!matched && (unmatched || (known(identity) && known(its)))) continue;
    if (!isUsable(e.url)) continue;
    if (matched) return Offer{e, true};
    unmatched = Offer{e, false};
  }
  return unmatched;
}

std::optional<std::filesystem::path> backUpIfDue(const CatalogStore& store,
                                                 const std::filesystem::path& folder,
                                                 std::int64_t keep, TimePoint now,
                                                 double intervalSeconds, std::stop_token stop) {
  // Only what holds a catalog counts: a pipe or an empty file named as a
  // backup is no backup made, and takes no kept place.
  for (const Entry& e : listCatalogs(folder)) {
    const std::optional<TimePoint> made = madeAt(e, now);
    if (made && intervalSeconds > std::chrono::duration<double>(now - *made).count()) return std::nullopt;
  }
  const std::filesystem::path url = freeBackupName(folder, now);
  store.writeBackup(url, stop);
  // The one just made is kept whatever the others' names say (those named
  // later than now would come first); of the others, the newest.
  std::vector<Entry> others = listCatalogs(folder);
  std::erase_if(others, [&](const Entry& e) { return e.url == url; });
  const std::size_t kept = static_cast<std::size_t>(std::max<std::int64_t>(keep, 1)) - 1;
  for (std::size_t i = kept; i < others.size(); ++i) {
    std::error_code ec;
    std::filesystem::remove(others[i].url, ec);  // a failed prune is retried next time
  }
  return url;
}

}  // namespace CatalogBackups

}  // namespace zelto
