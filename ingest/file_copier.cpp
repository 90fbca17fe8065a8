#include "ingest/file_copier.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <random>
#include <set>

#include "files/partial_hash.h"
#include "photo/mount_info.h"
#include "platform/crypto/sha256.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/create_folders.h"
#include "platform/fs/fs_error.h"
#include "platform/fs/no_replace_rename.h"

namespace zelto {

namespace fs = std::filesystem;

std::string IngestFailure::description() const {
  switch (kind) {
    case Kind::sourceUnreadable: return "The source file could not be read: " + text;
    case Kind::sourceChanged:
      return "The source file changed during import (expected " + std::to_string(expected) + " bytes, found " +
             std::to_string(found) + ").";
    case Kind::destinationNotWritable: return "The destination could not be written: " + text;
    case Kind::destinationExists: return "A different file already exists at \"" + text + "\".";
    case Kind::verificationFailed: return "Verification failed: " + text;
    case Kind::sourceDisappeared: return "The source file is no longer available (was the card or drive removed?).";
    case Kind::destinationFull: return "The destination ran out of space.";
  }
  return {};
}

namespace FileCopier {
namespace {

constexpr std::string_view kPartialSuffix = ".ingest-partial";

[[noreturn]] void fail(IngestFailure::Kind kind, std::string text = {}) { throw FileCopyError({kind, std::move(text)}); }

// The source's volume is gone when the mount holding it is a volume whose
// block device has left sysfs or that is no longer in the table.
bool volumeGone(const fs::path& source) {
  MountTable table = MountTable::current();
  const Mount* m = table.mountHolding(standardizedPath(source.string()));
  if (!m) return true;
  if (!m->isVolume()) return false;
  struct stat st {};
  return m->device.rfind("0:", 0) != 0 && stat(("/sys/dev/block/" + m->device).c_str(), &st) != 0;
}

[[noreturn]] void sourceError(int e, const fs::path& source) { throw FileCopyError(sourceFailure(e, source)); }

// The source opened for reading, never waiting: a name that is no regular
// file (a card's file swapped for a named pipe after the scan) fails this
// file alone, in words, instead of holding the copy for ever.
int openSource(const fs::path& source) {
  try {
    return openRegularFile(source);
  } catch (const FsError& e) {
    if (e.kase == FsError::Case::notFound) sourceError(ENOENT, source);
    if (e.kase == FsError::Case::permissionDenied) sourceError(EACCES, source);
    // Gone with its card or share, or unreadable for a reason of its own
    // (no regular file, say), in the opener's words.
    if (IngestFailure gone = sourceFailure(EIO, source); gone.kind == IngestFailure::Kind::sourceDisappeared) {
      throw FileCopyError(std::move(gone));
    }
    fail(IngestFailure::Kind::sourceUnreadable, e.what());
  }
}

[[noreturn]] void destinationError(int e) {
  if (e == ENOSPC || e == EDQUOT) fail(IngestFailure::Kind::destinationFull);
  fail(IngestFailure::Kind::destinationNotWritable, std::strerror(e));
}


bool sameFile(const Params& p) {
  struct stat st {};
  if (stat(p.destination.c_str(), &st) != 0) return false;
  if (st.st_size != p.expectedSize) return false;
  // Compared in whole nanoseconds so that exactly 2.0 s passes.
  const std::int64_t planned =
      std::chrono::duration_cast<std::chrono::nanoseconds>(p.plannedModified.time_since_epoch()).count();
  const std::int64_t delta =
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec - planned;
  if (std::llabs(delta) > 2'000'000'000) return false;
  try {
    return PartialHash::compute(p.destination) == PartialHash::compute(p.source);
  } catch (const std::exception&) {
    return false;  // an unhashable file is a different file
  }
}

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

// The temporary file, removed unless published. While the copy owns it,
// `lock` holds an exclusive flock on it, so that a sweep at the start of
// another import leaves it alone; the lock goes only after the name did.
struct Partial {
  fs::path path;
  int lock = -1;
  bool published = false;
  ~Partial() {
    if (!path.empty() && !published) ::unlink(path.c_str());
    if (lock >= 0) ::close(lock);
  }
};

constexpr std::int64_t kUnlockableAgeSeconds = 3600;

bool sameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Locks a freshly created temporary file. False when a sweep removed the
// name between its creation and the lock: the caller starts again.
bool lockPartial(int fd, const fs::path& path) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return true;  // a share without locks: copied unlocked
  }
  struct stat byFd {}, byName {};
  return ::fstat(fd, &byFd) == 0 && ::lstat(path.c_str(), &byName) == 0 && sameInode(byFd, byName);
}

std::string randomTag() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(rng()));
  return buffer;
}

int createPartial(const fs::path& destination, Partial& partial) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    fs::path candidate = destination.parent_path() /
                         ("." + destination.filename().string() + "." + randomTag() + std::string(kPartialSuffix));
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno != EEXIST) destinationError(errno);
      continue;
    }
    if (!lockPartial(fd, candidate)) {
      ::close(fd);
      continue;
    }
    partial.path = candidate;
    partial.lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);  // the lock outlives the checked close of `fd`
    return fd;
  }
  destinationError(EEXIST);
}

// A temporary file of ours that no copy owns any more: a regular file of
// this user whose flock can be taken (a live copy holds it). On a share
// without locks, only one unchanged for an hour counts as abandoned.
bool removeIfAbandoned(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
  Descriptor probe;
  probe.fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (probe.fd < 0) return false;
  if (::flock(probe.fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK || errno == EINTR) return false;
    if (::time(nullptr) - st.st_ctim.tv_sec < kUnlockableAgeSeconds) return false;
  }
  struct stat held {};
  if (::fstat(probe.fd, &held) != 0 || !sameInode(held, st)) return false;
  return ::unlink(path.c_str()) == 0;
}

void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      destinationError(errno);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Starts writing the copy back to the disk in runs of 8 MiB as the chunks
// fill them, so that the sync before the read-back waits for the last run
// only, and the disk gets few large writes rather than many small ones.
constexpr std::int64_t kWritebackRun = 8 << 20;

// `offset` and `count`: the chunk just written.
void startWriteback(int fd, std::int64_t offset, std::int64_t count) {
  const std::int64_t from = offset / kWritebackRun * kWritebackRun, to = (offset + count) / kWritebackRun * kWritebackRun;
  if (to > from) (void)::sync_file_range(fd, from, to - from, SYNC_FILE_RANGE_WRITE);
}

// The folders copies made whose names are not yet known durable: a new
// folder's name survives a power cut only once its parent has been synced
// after it was made. A folder is noted before it is made, so that a copy
// that finds it already made by another copy finds it noted too; it goes
// once a sync of its parent succeeded, and until then every copy below it
// syncs that parent again.
class NewFolders {
 public:
  /// `folder` with its missing parents; 0 or the errno of what failed.
  int create(const fs::path& folder) {
    // A note of a folder that could not be made stays: should the folder
    // come later, a copy below it syncs its parent, as it should.
    return createFolders(folder, std::nullopt, [&](const fs::path& made, const std::function<int()>& make) {
      note(made, true);
      return make();
    });
  }

  /// Syncs the parent of every noted folder at or above `folder`: 0, or the
  /// errno of the first sync that failed.
  int syncAbove(const fs::path& folder) {
    for (const fs::path& made : notedAbove(folder)) {
      if (int e = syncFolderErrno(made.parent_path())) return e;
      note(made, false);
    }
    return 0;
  }

 private:
  void note(const fs::path& folder, bool unsynced) {
    std::lock_guard lock(m_);
    if (unsynced) {
      unsynced_.insert(folder);
    } else {
      unsynced_.erase(folder);
    }
  }
  std::vector<fs::path> notedAbove(const fs::path& folder) {
    std::vector<fs::path> out;
    std::lock_guard lock(m_);
    for (fs::path p = folder; !p.empty() && p != p.parent_path(); p = p.parent_path()) {
      if (unsynced_.count(p)) out.push_back(p);
    }
    return out;
  }

  std::mutex m_;
  std::set<fs::path> unsynced_;
};

NewFolders& newFolders() {
  static NewFolders folders;
  return folders;
}

// The copy's new name made durable: its folder synced, and the parent of
// each folder made on the way to it. A sync that fails (a share whose disk
// fails) fails the copy: it is not known to survive a power cut.
void makeNameDurable(const fs::path& destination) {
  const fs::path folder = destination.parent_path();
  int e = syncFolderErrno(folder);
  if (!e) e = newFolders().syncAbove(folder);
  if (e == ENOSPC || e == EDQUOT) fail(IngestFailure::Kind::destinationFull);
  if (e) {
    fail(IngestFailure::Kind::destinationNotWritable,
         std::string("it did not confirm that the copy was saved (syncing its folder failed: ") + std::strerror(e) + ").");
  }
}

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<char, FreeDeleter>;

// One buffer of `chunk` bytes, aligned to 16 KiB.
Buffer allocateBuffer(std::size_t chunk) {
  Buffer buffer(static_cast<char*>(std::aligned_alloc(16384, (chunk + 16383) / 16384 * 16384)));
  if (!buffer) fail(IngestFailure::Kind::destinationNotWritable, std::strerror(ENOMEM));
  return buffer;
}

void readBack(const Partial& partial, char* buffer, std::size_t chunk, std::int64_t copySize,
              const std::array<std::uint8_t, 32>& sourceDigest, IngestControl& control, const Progress& progress) {
  // From storage, not from memory: the copy's pages were dropped once it
  // was synced (clean pages go at POSIX_FADV_DONTNEED), so these reads go
  // to the device, with the kernel's readahead running ahead of the hash.
  Descriptor in;
  in.fd = ::open(partial.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in.fd < 0) fail(IngestFailure::Kind::verificationFailed, std::string("cannot reopen the copy: ") + std::strerror(errno));
  (void)posix_fadvise(in.fd, 0, 0, POSIX_FADV_DONTNEED);
  (void)posix_fadvise(in.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  Sha256 digest;
  std::int64_t readBackBytes = 0;
  for (;;) {
    if (control.checkpoint()) throw FileCopyError::cancelled();
    ssize_t n = ::read(in.fd, buffer, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(IngestFailure::Kind::verificationFailed, std::string("cannot read the copy: ") + std::strerror(errno));
    }
    if (n == 0) break;
    digest.update(buffer, static_cast<std::size_t>(n));
    readBackBytes += n;
    if (progress) progress(n, true);
  }
  if (readBackBytes != copySize) {
    fail(IngestFailure::Kind::verificationFailed, "size mismatch (" + std::to_string(readBackBytes) +
                                                      " bytes written, expected " + std::to_string(copySize) + ")");
  }
  (void)posix_fadvise(in.fd, 0, 0, POSIX_FADV_DONTNEED);  // an import does not fill the cache with its copies
  if (digest.finalBytes() != sourceDigest) {
    fail(IngestFailure::Kind::verificationFailed, "content differs from the source (SHA-256 mismatch)");
  }
}

}  // namespace

IngestFailure sourceFailure(int e, const fs::path& source) {
  // What a card pulled out or a share gone away gives: the file or its
  // device is gone, a FUSE driver's connection was aborted, or the read
  // failed on a volume that is no longer there.
  struct stat st {};
  if (e == ENOENT || e == ENXIO || e == ENODEV || e == ENOTDIR || e == EBADF || e == ENOTCONN || e == ESTALE ||
      e == ECONNABORTED || e == ENOMEDIUM || stat(source.c_str(), &st) != 0 || (e == EIO && volumeGone(source))) {
    return {IngestFailure::Kind::sourceDisappeared, {}};
  }
  return {IngestFailure::Kind::sourceUnreadable, std::strerror(e)};
}

bool isPartialName(const std::string& name) {
  // "." + at least one character + "." + 16 lower-case hex digits + suffix
  constexpr std::size_t kTag = 16;
  if (name.size() < 3 + kTag + kPartialSuffix.size() || name[0] != '.' || !name.ends_with(kPartialSuffix)) return false;
  const std::size_t tag = name.size() - kPartialSuffix.size() - kTag;
  if (name[tag - 1] != '.') return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(tag), name.begin() + static_cast<std::ptrdiff_t>(tag + kTag),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::int64_t sweepPartials(const fs::path& folder) {
  std::int64_t removed = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (isPartialName(it->path().filename().string()) && removeIfAbandoned(it->path())) ++removed;
  }
  return removed;
}

std::int64_t sweepPartialsBeside(const std::vector<fs::path>& destinations) {
  std::set<fs::path> folders;
  for (const auto& d : destinations) folders.insert(d.parent_path());
  std::int64_t removed = 0;
  for (const auto& folder : folders) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (isPartialName(it->path().filename().string()) && removeIfAbandoned(it->path())) ++removed;
    }
  }
  return removed;
}

struct StagedCopy::State {
  fs::path destination;
  CollisionPolicyLite policy = CollisionPolicyLite::neverReplace;
  bool verify = true;
  std::size_t chunk = 0;
  Partial partial;
  Descriptor out;  // the temporary file, open until it is synced
  std::int64_t size = 0;
  timespec sourceModified{};
  std::array<std::uint8_t, 32> digest{};
  std::function<void(const fs::path&)> afterWrite;
};

StagedCopy::StagedCopy(std::unique_ptr<State> state) : state_(std::move(state)) {}
StagedCopy::StagedCopy(StagedCopy&&) noexcept = default;
StagedCopy& StagedCopy::operator=(StagedCopy&&) noexcept = default;
StagedCopy::~StagedCopy() = default;
const fs::path& StagedCopy::path() const { return state_->partial.path; }

std::optional<StagedCopy> write(const Params& p, IngestControl& control, const Progress& progress) {
  struct stat destination {};
  if (stat(p.destination.c_str(), &destination) == 0) {
    if (sameFile(p)) return std::nullopt;
    if (p.policy == CollisionPolicyLite::neverReplace) fail(IngestFailure::Kind::destinationExists, p.destination.string());
  }
  if (int e = newFolders().create(p.destination.parent_path())) {
    fail(IngestFailure::Kind::destinationNotWritable, std::strerror(e));
  }

  Descriptor source;
  source.fd = openSource(p.source);
  struct stat st {};
  if (fstat(source.fd, &st) != 0) sourceError(errno, p.source);
  if (st.st_size != p.expectedSize) {
    throw FileCopyError({IngestFailure::Kind::sourceChanged, {}, p.expectedSize, static_cast<std::int64_t>(st.st_size)});
  }
  auto state = std::make_unique<StagedCopy::State>();
  state->destination = p.destination;
  state->policy = p.policy;
  state->verify = p.verify;
  state->chunk = static_cast<std::size_t>(std::max<std::int64_t>(p.chunkSize, 4096));
  state->size = st.st_size;
  state->sourceModified = st.st_mtim;
  (void)posix_fadvise(source.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  Descriptor& out = state->out;
  out.fd = createPartial(p.destination, state->partial);
  Buffer buffer = allocateBuffer(state->chunk);
  Sha256 digest;
  std::int64_t copied = 0;
  for (;;) {
    if (control.checkpoint()) throw FileCopyError::cancelled();
    ssize_t n = ::read(source.fd, buffer.get(), state->chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      sourceError(errno, p.source);
    }
    if (n == 0) break;
    if (p.verify) digest.update(buffer.get(), static_cast<std::size_t>(n));
    writeAll(out.fd, buffer.get(), static_cast<std::size_t>(n));
    startWriteback(out.fd, copied, n);
    copied += n;
    if (progress) progress(n, false);
  }
  if (copied != state->size) throw FileCopyError({IngestFailure::Kind::sourceChanged, {}, state->size, copied});
  state->digest = digest.finalBytes();
  state->afterWrite = p.afterWrite;
  return StagedCopy(std::move(state));
}

void finish(StagedCopy&& staged, IngestControl& control, const Progress& progress, SourceRecord* record) {
  const std::unique_ptr<StagedCopy::State> s = std::move(staged.state_);
  // The bytes are on their way to the disk since each chunk was written;
  // here they are waited for, and their pages (clean once synced) dropped.
  if (::fsync(s->out.fd) != 0) destinationError(errno);
  (void)posix_fadvise(s->out.fd, 0, 0, POSIX_FADV_DONTNEED);
  timespec times[2] = {s->sourceModified, s->sourceModified};
  (void)::futimens(s->out.fd, times);
  if (::close(s->out.release()) != 0) destinationError(errno);
  if (s->afterWrite) s->afterWrite(s->partial.path);
  if (s->verify) {
    Buffer buffer = allocateBuffer(s->chunk);
    readBack(s->partial, buffer.get(), s->chunk, s->size, s->digest, control, progress);
  }
  if (s->policy == CollisionPolicyLite::neverReplace) {
    int e = renameNoReplaceErrno(s->partial.path, s->destination, NoReplaceRenameCalls{}, MoveFolderSync::byCaller);
    if (e == EEXIST) fail(IngestFailure::Kind::destinationExists, s->destination.string());
    if (e) destinationError(e);
  } else {
    if (::rename(s->partial.path.c_str(), s->destination.c_str()) != 0) destinationError(errno);
  }
  s->partial.published = true;
  makeNameDurable(s->destination);
  if (record) {
    *record = {s->size, static_cast<std::int64_t>(s->sourceModified.tv_sec) * 1'000'000'000 + s->sourceModified.tv_nsec,
               s->verify ? toHex(s->digest.data(), s->digest.size()) : std::string()};
  }
}

bool copy(const Params& p, IngestControl& control, const Progress& progress, SourceRecord* record) {
  std::optional<StagedCopy> staged = write(p, control, progress);
  if (!staged) return true;
  finish(std::move(*staged), control, progress, record);
  return false;
}

}  // namespace FileCopier
}  // namespace zelto
