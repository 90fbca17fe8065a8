#include "catalog/catalog_opening.h"

#include <SQLiteCpp/Exception.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <optional>
#include <system_error>

#include "catalog/db/file_answers.h"
#include "photo/mount_info.h"
#include "platform/fs/atomic_file.h"

namespace zelto {

namespace fs = std::filesystem;

namespace {

// Below this, SQLite cannot be counted on to make the write-ahead log and
// its index (32 KiB and more) or to grow the file.
constexpr std::int64_t kFullBelow = 1 << 20;

bool onReadOnlyFileSystem(const fs::path& folder) {
  struct statvfs s {};
  return ::statvfs(folder.c_str(), &s) == 0 && (s.f_flag & ST_RDONLY) != 0;
}

bool isFull(const fs::path& folder) {
  const auto available = MountInfo::availableCapacity(folder.string());
  return available && *available < kFullBelow;
}

bool mayWrite(const fs::path& p) { return ::access(p.c_str(), W_OK) == 0; }

// The file or folder this user may not change, if either.
std::optional<fs::path> notWritable(const fs::path& path) {
  std::error_code ec;
  if (fs::exists(path, ec) && !mayWrite(path)) return path;
  if (!mayWrite(path.parent_path())) return path.parent_path();
  return std::nullopt;
}

// Whether `p` is marked immutable (chattr +i): not even root may change it.
bool isImmutable(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  const bool immutable = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL) != 0;
  ::close(fd);
  return immutable;
}

// Why a catalog that exists may not be opened for writing at all, if so. The
// check comes first: with the log of an earlier session beside it, SQLite
// would write on in a folder where nothing can be made (one marked
// immutable), and merge the log into the file when it closes.
std::optional<CatalogOpening::Problem> writeRefused(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::nullopt;
  if (onReadOnlyFileSystem(path.parent_path())) return CatalogOpening::Problem::readOnlyDisk;
  if (notWritable(path)) return CatalogOpening::Problem::noPermission;
  return std::nullopt;
}

CatalogOpening::Problem whyNotOpened(const fs::path& path) {
  using Problem = CatalogOpening::Problem;
  const fs::path folder = path.parent_path();
  if (onReadOnlyFileSystem(folder)) return Problem::readOnlyDisk;
  if (isFull(folder)) return Problem::diskFull;
  if (notWritable(path)) return Problem::noPermission;
  return Problem::other;
}

bool isDamage(const SQLite::Exception& e) {
  const int code = e.getErrorCode() & 0xff;
  return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

// Why the catalog, its write-ahead log or its index cannot be one: a named
// pipe, a folder, a device or a socket at its place. Looked at before SQLite
// sees them, which would open a pipe and wait for a writer that never comes
// (where it may only read it) or take a folder for a damaged file.
std::optional<std::string> notAFile(const fs::path& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    if (const auto refusal = readRefusal(path.string() + suffix)) return refusal->what();
  }
  return std::nullopt;
}

fs::path mountPointHolding(const fs::path& folder) {
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(folder, ec);
  const MountTable table = MountTable::current();
  const Mount* mount = table.mountHolding(standardizedPath((ec ? folder : real).string()));
  return mount ? fs::path(mount->mountPoint) : fs::path();
}

// The write-ahead log and its index that a failed open made beside the
// file, still empty of any change: they go again, so that the folder is as
// the open found it. Files that were there before are never touched.
class Leftovers {
 public:
  explicit Leftovers(const fs::path& path) : wal_(path.string() + "-wal"), shm_(path.string() + "-shm") {
    std::error_code ec;
    hadWal_ = fs::exists(wal_, ec);
    hadShm_ = fs::exists(shm_, ec);
  }
  void remove() const {
    std::error_code ec;
    if (hadWal_ || (fs::exists(wal_, ec) && fs::file_size(wal_, ec) != 0)) return;
    fs::remove(wal_, ec);
    if (!hadShm_) fs::remove(shm_, ec);
  }

 private:
  fs::path wal_, shm_;
  bool hadWal_ = false, hadShm_ = false;
};

// The catalog opened for writing into `o.store`; when SQLite opened it for
// reading only (as it does when it may not write it) or not at all, the
// problem and the error instead.
void openForWriting(const fs::path& path, CatalogOpening& o) {
  using Problem = CatalogOpening::Problem;
  try {
    auto store = std::make_shared<CatalogStore>(path);
    if (!store->isReadOnly()) {
      o.store = std::move(store);
      return;
    }
    // The pool is given up for a store that says why on a write.
    o.problem = onReadOnlyFileSystem(path.parent_path()) ? Problem::readOnlyDisk : Problem::noPermission;
  } catch (const SQLite::Exception& e) {
    o.error = e.what();
    o.problem = isDamage(e) ? Problem::damaged : whyNotOpened(path);
  } catch (const std::exception& e) {
    o.error = e.what();
    o.problem = Problem::other;
  }
}

}  // namespace

CatalogOpening CatalogOpening::open(const fs::path& path) {
  CatalogOpening o;
  o.volume = mountPointHolding(path.parent_path());
  // The looks at the catalog's folder before SQLite opens it answer as its
  // files do, for a caller that watches the open (file_answers.h): on a
  // slow share each can take seconds.
  if (auto why = notAFile(path)) {
    o.problem = Problem::other;
    o.error = std::move(*why);
    return o;
  }
  FileAnswers::noteAnswer();
  const Leftovers leftovers(path);
  FileAnswers::noteAnswer();
  const auto refused = writeRefused(path);
  FileAnswers::noteAnswer();
  if (refused) {
    o.problem = *refused;
  } else {
    openForWriting(path, o);
    if (o.store) return o;
  }
  if (!o.error.empty()) leftovers.remove();
  if (o.problem == Problem::damaged || o.problem == Problem::other) return o;
  try {
    o.store = CatalogStore::openReadOnly(path, readOnlyCatalogRefusal(o.reason(path)));
    o.readOnly = true;
  } catch (const SQLite::Exception& e) {
    if (isDamage(e)) o.problem = Problem::damaged;
    if (o.error.empty()) o.error = e.what();
  } catch (const ReadOnlyDatabaseError& e) {
    o.error = e.what();  // says more than the pool's refused update
  } catch (const std::exception& e) {
    if (o.error.empty()) o.error = e.what();
  }
  return o;
}

std::string CatalogOpening::reason(const fs::path& path) const {
  const std::string disk = volume.empty() || volume == "/" ? "its disk" : "its disk (" + volume.string() + ")";
  switch (problem) {
    case Problem::readOnlyDisk: return disk + " is mounted read-only";
    case Problem::diskFull: return disk + " is full";
    case Problem::noPermission: {
      const fs::path blocked = notWritable(path).value_or(path);
      if (isImmutable(blocked)) return blocked.string() + " is marked immutable (chattr +i)";
      return "you do not have permission to change " + blocked.string();
    }
    case Problem::none:
    case Problem::damaged:
    case Problem::other: return "";
  }
  return "";
}

std::string readOnlyCatalogRefusal(const std::string& reason) {
  return "Not saved: the catalog is open read-only because " + reason;
}

}  // namespace zelto
