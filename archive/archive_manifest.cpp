/*
 * Encodes, decodes and merges the manifest of an archive folder, and takes, refreshes and releases
 * the lock that keeps two runs out of the same folder. Manifest text passes through
 * `encodeManifest` and `decodeManifest`, and lock text through `encodeOwner` and `decodeOwner`;
 * both reject malformed dates through `requireDate`. Times are cut to whole seconds before they
 * are stored, because a holder is recognised by comparing its start time with the one read back. A
 * run acquires the lock, refreshes it with the `Owner` it was given, and releases it with that
 * same owner.
 */
#include "archive/archive_manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "archive/archive_io.h"
#include "platform/core/process_facts.h"
#include "platform/core/uuid.h"
#include "platform/crypto/sha256.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/fs_error.h"
#include "platform/fs/no_replace_rename.h"

namespace zelto {

namespace {

// An empty file gives an empty string, not none; the decoders then reject it.
std::optional<std::string> readWhole(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return s.str();
}

TimePoint requireDate(const Json& j, std::string_view key) {
  auto date = parseStrictISO8601(requireString(j, key));
  if (!date) {
    throw JsonError(JsonError::Case::wrongType, std::string(key),
                    "\"" + std::string(key) + "\" is not an ISO 8601 date in whole seconds");
  }
  return *date;
}

// Makes a time in memory equal to its text read back: 09:30:00.750 is stored as 09:30:00. Without
// this `sameHolder` would fail for a run's own lock.
TimePoint wholeSeconds(TimePoint t) { return std::chrono::floor<std::chrono::seconds>(t); }

std::string iso(TimePoint t) { return formatISO8601(t, false); }

// Returns a reference into `j`, so `j` must outlive it. `what` completes the error message, as in
// "must be a list".
const Json& requireKind(const Json& j, std::string_view key, std::function<bool(const Json&)> ok,
                        const char* what) {
  const Json& m = requireMember(j, key);
  if (!ok(m)) {
    throw JsonError(JsonError::Case::wrongType, std::string(key),
                    "\"" + std::string(key) + "\" must be " + what);
  }
  return m;
}

// The first 16 hex digits of a new UUID, without dashes and in lower case. They keep the temporary
// files of concurrent runs apart.
std::string randomHex16() {
  std::string uuid = newUUIDString();
  std::string hex;
  for (char c : uuid) {
    if (c != '-' && hex.size() < 16) hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return hex;
}

/// Writes `bytes` to a new file (exclusive create); 0 or the errno of the
/// failed call, with the file removed again on failure.
int writeNewFile(const std::filesystem::path& p, std::string_view bytes) {
  // O_EXCL turns an existing file into EEXIST, which `createLock` passes on as "a lock is there".
  // It also means the unlink on failure removes a file this call created.
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  int failure = 0;
  std::size_t done = 0;
  while (done < bytes.size() && failure == 0) {
    // A write may take just part of the bytes, so the loop goes on from `done`; an interrupted
    // call is repeated.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno != EINTR) failure = errno;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  // File systems that cannot sync answer with one of these three codes, which does not count as a
  // failure.
  if (failure == 0 && ::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP && errno != ENOSYS) failure = errno;
  // Network file systems may report a failed write only at close. An earlier error is kept, since
  // it is the cause.
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure != 0) ::unlink(p.c_str());
  return failure;
}

// Shares that take new files but no hard links answer the link with any of
// these; some say EROFS. A volume that is read-only for everything fails
// the temporary file before, so EROFS here means the link alone.
bool linkRefused(int e) {
  return e == EPERM || e == ENOTSUP || e == EOPNOTSUPP || e == EMLINK || e == ENOSYS || e == EROFS;
}

/// Creates the lock file with its whole content in one step. 0, EEXIST
/// when a lock is there, or another errno. `exclusiveCreate` tells that
/// the share refused hard links and the lock was created in place.
int createLock(const std::filesystem::path& lock, std::string_view bytes, bool& exclusiveCreate) {
  // The temporary file lies in the lock's own folder because a hard link cannot cross file
  // systems. Its prefix and ending are what `removeLockLeftovers` looks for.
  std::filesystem::path temp = lock.parent_path() / (std::string(ArchiveLock::fileName) + "-" + randomHex16() + ".zelto-part");
  if (int e = writeNewFile(temp, bytes)) return e;
  // Unlike a rename, a link fails with EEXIST when the name is taken, so it cannot overwrite
  // another run's lock.
  int linked = ::link(temp.c_str(), lock.c_str()) == 0 ? 0 : errno;
  ::unlink(temp.c_str());
  if (!linkRefused(linked)) return linked;
  // Set before the create, so that `acquire` also learns of it when the create finds a lock and
  // returns EEXIST.
  exclusiveCreate = true;
  return writeNewFile(lock, bytes);
}

/// Temporary lock files left by runs killed while taking, refreshing or
/// taking over a lock. Once the lock is held none of them is of use to anyone.
void removeLockLeftovers(const std::filesystem::path& folder) {
  // The dash keeps the lock itself from matching. Files moved aside as ".stale.zelto-part" match
  // too. Errors while listing just end the clean-up.
  const std::string prefix = std::string(ArchiveLock::fileName) + "-";
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.starts_with(prefix) && name.ends_with(".zelto-part")) ::unlink(it->path().c_str());
  }
}

// Meaningful only for a lock taken on this machine, since pids are looked up here; `isStale`
// compares the host first.
bool holderGone(const ArchiveLock::Owner& lock) {
  if (processIsGone(lock.pid)) return true;
  // A recycled pid: the process now holding it started after the lock was taken.
  auto started = processStart(lock.pid);
  // The lock time is cut to whole seconds, so a process started at 10.7 s that locks at 10.9 s
  // seems to have started 0.7 s after its lock. The two seconds absorb that. An unknown start time
  // counts as still running.
  return started && *started > lock.startedAt + std::chrono::seconds(2);
}

}  // namespace

std::optional<TimePoint> parseStrictISO8601(std::string_view text) {
  static const std::regex form(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)");
  // The pattern checks the form only: month 13 passes here and is left to `parseISO8601`.
  if (!std::regex_match(text.begin(), text.end(), form)) return std::nullopt;
  return parseISO8601(text);
}

// The result is stored as the lock's host and compared in `isStale`. If the machine is renamed,
// its older locks look foreign and go stale by age alone.
std::string currentMachineName() {
  if (auto info = readWhole("/etc/machine-info")) {
    std::istringstream lines(*info);
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.starts_with("PRETTY_HOSTNAME=")) continue;
      // 16 is the length of "PRETTY_HOSTNAME=".
      std::string value = line.substr(16);
      // The size check keeps a lone quote from counting as both the opening and the closing one.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
      }
      if (!value.empty()) return value;
    }
  }
  // The buffer starts as zeros and its last byte is not offered to the call, so the name is
  // terminated even when cut short.
  std::array<char, HOST_NAME_MAX + 1> name{};
  if (::gethostname(name.data(), name.size() - 1) == 0) return name.data();
  return "localhost";
}

std::int64_t ArchiveManifest::totalBytes() const {
  std::int64_t sum = 0;
  for (const File& f : files) sum += f.size;
  return sum;
}

std::string encodeManifest(const ArchiveManifest& m) {
  Json files = Json::array();
  files.get_ref<Json::array_t&>().reserve(m.files.size());
  // Member by member: an initializer list would copy every value once more.
  // The files of one run share their archive time: its text is made once.
  std::optional<TimePoint> lastTime;
  std::string lastText;
  for (const auto& f : m.files) {
    // The empty `lastTime` differs from any time, so the first file always sets the text.
    if (f.archivedAt != lastTime) {
      lastTime = f.archivedAt;
      lastText = iso(f.archivedAt);
    }
    Json& file = files.emplace_back(Json::object());
    file["path"] = f.path;
    file["size"] = f.size;
    file["sha256"] = f.sha256;
    file["mtime"] = f.mtime;
    file["archivedAt"] = lastText;
    if (f.mtimeNanos) file["mtimeNanos"] = *f.mtimeNanos;
  }
  Json j = {{"version", m.version},
            {"kind", rawValue(m.kind)},
            {"hashAlgorithm", m.hashAlgorithm},
            {"createdAt", iso(m.createdAt)},
            {"updatedAt", iso(m.updatedAt)},
            {"sourceMachine", m.sourceMachine},
            {"sourcePath", m.sourcePath},
            {"complete", m.complete},
            {"files", std::move(files)}};
  if (m.event) j["event"] = toJSON(*m.event);
  // With `replace`, bytes in a path that are not UTF-8 become U+FFFD; by default the dump would
  // throw.
  return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

ArchiveManifest decodeManifest(std::string_view text) {
  Json j = parseJSON(text);
  if (!j.is_object()) throw JsonError(JsonError::Case::wrongType, "", "A manifest must be an object");
  ArchiveManifest m;
  m.version = requireInt(j, "version");
  auto kind = archiveJobKindFromRaw(requireString(j, "kind"));
  if (!kind) throw JsonError(JsonError::Case::wrongType, "kind", "Unknown archive kind");
  m.kind = *kind;
  m.hashAlgorithm = requireString(j, "hashAlgorithm");
  m.createdAt = requireDate(j, "createdAt");
  m.updatedAt = requireDate(j, "updatedAt");
  m.sourceMachine = requireString(j, "sourceMachine");
  m.sourcePath = requireString(j, "sourcePath");
  if (auto event = readMember(j, "event")) m.event = archiveEventInfoFromJSON(*event);
  m.complete = requireKind(j, "complete", [](const Json& v) { return v.is_boolean(); }, "true or false").get<bool>();
  const Json& files = requireKind(j, "files", [](const Json& v) { return v.is_array(); }, "a list");
  for (const Json& f : files) {
    if (!f.is_object()) throw JsonError(JsonError::Case::wrongType, "files", "A file must be an object");
    ArchiveManifest::File file;
    file.path = requireString(f, "path");
    file.size = requireInt(f, "size");
    file.sha256 = requireString(f, "sha256");
    file.mtime = requireDouble(f, "mtime");
    file.archivedAt = requireDate(f, "archivedAt");
    // `readInt` would give 0 for a missing member, which would look like a recorded value, so
    // presence is checked first.
    if (readMember(f, "mtimeNanos")) file.mtimeNanos = readInt(f, "mtimeNanos", 0);
    m.files.push_back(std::move(file));
  }
  return m;
}

// A missing and a damaged manifest look the same to the caller.
std::optional<ArchiveManifest> ArchiveManifest::read(const std::filesystem::path& folder) {
  auto text = readWhole(folder / fileName);
  if (!text) return std::nullopt;
  try {
    return decodeManifest(*text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string ArchiveManifest::write(const ArchiveManifest& manifest, const std::filesystem::path& folder,
                                   AtomicFile::FolderSync folderSync) {
  // The hash is taken from the very bytes written, so a later `fileHash` that differs shows that
  // the file on disk has changed.
  std::string bytes = encodeManifest(manifest);
  AtomicFile file(folder / fileName);
  file.write(bytes);
  file.commit(folderSync);
  return sha256Hex(bytes);
}

std::optional<std::string> ArchiveManifest::fileHash(const std::filesystem::path& folder) {
  try {
    return fileSHA256(folder / fileName, 1 << 20);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Builds the file list in three steps: files archived now, earlier files that still count, then
// the first archive times. `now` is the same for the whole run.
ArchiveManifest mergedManifest(const ArchivePlan& plan, const std::optional<ArchiveManifest>& previous,
                               const std::vector<ArchivedFile>& archived, bool complete, TimePoint now) {
  now = wholeSeconds(now);
  std::vector<ArchiveManifest::File> files;
  std::unordered_set<std::string> taken;
  // Planned paths are taken even when this run did not archive them. A planned file that failed
  // thus loses its earlier entry instead of being listed with old data.
  for (const ArchiveEntry& e : plan.entries) taken.insert(e.path);
  for (const ArchivedFile& a : archived) {
    files.push_back({a.path, a.size, a.sha256, a.mtime, now, a.mtimeNanos});
    taken.insert(a.path);
  }
  if (previous) {
    for (const auto& old : previous->files) {
      if (taken.count(old.path)) continue;
      struct stat st {};
      std::filesystem::path copy = plan.job.destination / old.path;
      // Only presence and size are checked; nothing is hashed again. An entry of 100 bytes whose
      // copy now has 90 is dropped.
      if (::stat(copy.c_str(), &st) == 0 && st.st_size == old.size) files.push_back(old);
    }
    // The pointers refer into `previous`, which is not changed here. If a path occurs twice, the
    // first entry counts.
    std::unordered_map<std::string, const ArchiveManifest::File*> byPath;
    for (const auto& old : previous->files) byPath.emplace(old.path, &old);
    for (auto& f : files) {
      auto it = byPath.find(f.path);
      // The same bytes archived on 1 May and again on 2 June keep 1 May; a changed hash or size
      // gets the new time.
      if (it != byPath.end() && it->second->sha256 == f.sha256 && it->second->size == f.size) {
        f.archivedAt = it->second->archivedAt;
      }
    }
  }
  std::stable_sort(files.begin(), files.end(),
                   [](const auto& a, const auto& b) { return utf8Less(a.path, b.path); });
  ArchiveManifest m;
  m.kind = plan.job.kind;
  m.createdAt = previous ? previous->createdAt : now;
  m.updatedAt = now;
  m.sourceMachine = currentMachineName();
  m.sourcePath = plan.job.source.string();
  m.event = plan.job.event ? plan.job.event : (previous ? previous->event : std::nullopt);
  // A run that copied everything is still incomplete when the plan itself had issues.
  m.complete = complete && plan.issues.empty();
  m.files = std::move(files);
  return m;
}

namespace ArchiveLock {

std::string encodeOwner(const Owner& o) {
  Json j = {{"host", o.host}, {"pid", o.pid}, {"startedAt", iso(o.startedAt)}};
  if (o.refreshedAt) j["refreshedAt"] = iso(*o.refreshedAt);
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Owner decodeOwner(std::string_view text) {
  Json j = parseJSON(text);
  if (!j.is_object()) throw JsonError(JsonError::Case::wrongType, "", "A lock must be an object");
  Owner o;
  o.host = requireString(j, "host");
  std::int64_t pid = requireInt(j, "pid");
  // Checked before narrowing: 4294967297 would otherwise turn into pid 1, a different process.
  if (pid < INT32_MIN || pid > INT32_MAX) throw JsonError(JsonError::Case::wrongType, "pid", "pid out of range");
  o.pid = static_cast<std::int32_t>(pid);
  o.startedAt = requireDate(j, "startedAt");
  if (readMember(j, "refreshedAt")) o.refreshedAt = requireDate(j, "refreshedAt");
  return o;
}

bool isStale(const Owner& lock, TimePoint now) {
  // A refresh time earlier than the start cannot make the lock look older than it is.
  TimePoint last = lock.refreshedAt ? std::max(*lock.refreshedAt, lock.startedAt) : lock.startedAt;
  // Age is the only test for locks of other machines, whose processes cannot be seen from here.
  // Exactly 86,400 seconds is not yet stale.
  if (now - last > staleAge) return true;
  // This process does not count its own pid as gone, so a second acquire within it is refused
  // while the lock is young.
  return lock.host == currentMachineName() && lock.pid != static_cast<std::int32_t>(::getpid()) && holderGone(lock);
}

// Sets either the owner or a reason. Example: a lock last refreshed 25 hours ago makes the first
// attempt fail with EEXIST, is judged stale and moved aside, and the second attempt creates the
// new lock.
Acquired acquire(const std::filesystem::path& folder, TimePoint now) {
  now = wholeSeconds(now);
  Owner owner{currentMachineName(), static_cast<std::int32_t>(::getpid()), now, now};
  std::string encoded = encodeOwner(owner);
  const std::filesystem::path lock = folder / fileName;
  // Two attempts are enough to take over one stale lock; after that the run gives up rather than
  // compete in an endless loop.
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool exclusiveCreate = false;
    int created = createLock(lock, encoded, exclusiveCreate);
    if (created == 0) {
      removeLockLeftovers(folder);
      return {owner, std::nullopt};
    }
    if (created != EEXIST) {
      return {std::nullopt, "could not mark the archive folder as in use (" + std::string(std::strerror(created)) + ")"};
    }
    auto content = readWhole(lock);
    if (!content) continue;  // gone in the meantime: try again
    // Stays empty for an undecodable lock, which is then taken over like a stale one unless the
    // check for a young lock below applies.
    std::optional<Owner> found;
    try {
      found = decodeOwner(*content);
    } catch (const std::exception&) {
    }
    if (found && !isStale(*found, now)) {
      return {std::nullopt, "an archive of this folder is already running (" + found->host + ", pid " +
                                std::to_string(found->pid) + ")"};
    }
    if (!found && exclusiveCreate) {
      // Without hard links a lock is written after it is created: a young
      // undecodable lock may still be being written.
      struct stat st {};
      if (::stat(lock.c_str(), &st) == 0 &&
          now - TimePoint(std::chrono::seconds(st.st_mtim.tv_sec)) < std::chrono::minutes(1)) {
        return {std::nullopt, "another archive of this folder is starting"};
      }
    }
    // Take the stale lock over: move it aside and make sure the file moved
    // is the one judged stale, not a fresh lock another run made meanwhile.
    std::filesystem::path aside = folder / (std::string(fileName) + "-" + randomHex16() + ".stale.zelto-part");
    // Fails when another run has moved or removed the lock first; the next attempt looks at the
    // folder afresh.
    if (::rename(lock.c_str(), aside.c_str()) != 0) continue;
    auto moved = readWhole(aside);
    if (moved != content) {
      // The lock moved was not the one judged, so it goes back, but without replacing a lock
      // created in the meantime. If that fails, the moved file is deleted.
      if (renameNoReplaceErrno(aside, lock) != 0) ::unlink(aside.c_str());
      return {std::nullopt, "could not take the archive lock"};
    }
    ::unlink(aside.c_str());
  }
  return {std::nullopt, "could not take the archive lock"};
}

// On false the caller cannot count on holding the lock: it may be gone, unreadable or another
// run's.
bool refresh(const std::filesystem::path& folder, Owner& owner, TimePoint now) {
  const std::filesystem::path lock = folder / fileName;
  auto content = readWhole(lock);
  if (!content) return false;
  try {
    if (!decodeOwner(*content).sameHolder(owner)) return false;
  } catch (const std::exception&) {
    return false;
  }
  Owner next = owner;
  next.refreshedAt = wholeSeconds(now);
  std::filesystem::path temp = folder / (std::string(fileName) + "-" + randomHex16() + ".zelto-part");
  if (writeNewFile(temp, encodeOwner(next)) != 0) return false;
  // The rename replaces the lock in one step, so other runs find either the old or the new content
  // in full.
  if (::rename(temp.c_str(), lock.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  // Updated only after the rename, so after a failure `owner` still has the earlier refresh time.
  owner = next;
  return true;
}

void release(const std::filesystem::path& folder, const Owner& owner) {
  const std::filesystem::path lock = folder / fileName;
  auto content = readWhole(lock);
  if (!content) return;
  try {
    // If the lock went stale and another run took it over, the holder differs and the file stays.
    if (decodeOwner(*content).sameHolder(owner)) ::unlink(lock.c_str());
  } catch (const std::exception&) {
    // Not ours to remove.
  }
}

}  // namespace ArchiveLock

}  // namespace zelto
