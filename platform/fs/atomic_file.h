// platform/fs/atomic_file.h: files that are either wholly written or untouched.
//
// A write goes to a temporary file in the destination's own folder (so the
// rename cannot cross file systems), is flushed with fsync, renamed over
// the destination, and the folder is synced so that the rename survives a
// power cut. A reader therefore sees the old file or the new one, never
// half of either. If anything fails the temporary file is removed, the old
// file stays as it was, and an FsError says what failed (noSpace for a full
// disk). Temporaries are named ".<name>.tmp-<pid>-XXXXXX"; those a killed
// process left (older than a minute, their process gone) are removed when
// the same file is next written.
//
//
// Many files written together (a batch of sidecars) wait for the disk once
// instead of twice per file: each is written and `startFlush`ed, then each
// is committed with `FolderSync::byCaller`, and each folder is synced once
// with `syncFolder`. Every rename still follows its own file's flush, so a
// crash leaves each file old or new, never short. Such a group sweeps its
// folder's stale temporaries once, with `sweepStaleTemporaries`.
//
// Example:
//   writeFileAtomically(folder / "catalogs.json", text);
//
//   AtomicFile out(dest);         // streamed: chunks, then commit
//   out.write(chunk1); out.write(chunk2);
//   out.commit();                 // without commit the destination is untouched
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <unistd.h>

#include "platform/fs/fs_error.h"

namespace zelto {

class AtomicFile {
 public:
  /// Whether opening sweeps the folder's stale temporaries of the file.
  enum class Sweep { now, byCaller };
  /// Whether commit syncs the folder or leaves it to `syncFolder`.
  enum class FolderSync { now, byCaller };

  /// Opens a temporary file beside `destination`. Throws FsError when the
  /// folder does not exist or cannot be written. The new file gets mode
  /// 0644 (less the umask), or the old file's mode when it replaces one.
  explicit AtomicFile(std::filesystem::path destination, Sweep sweep = Sweep::now);
  /// Removes the temporary file unless `commit` succeeded.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  /// Appends `bytes`. Throws FsError (noSpace on a full disk).
  void write(std::string_view bytes);
  /// Starts putting the written bytes on disk without waiting for them, so
  /// that files flushed as a group are written, and journalled, together.
  void startFlush() noexcept;
  /// Waits until the bytes are on disk and closes the temporary. Throws
  /// FsError; the destination is then unchanged.
  void flush();
  /// Flushes (unless done), renames into place and syncs the folder (or
  /// leaves that to the caller). Throws FsError; the destination is then
  /// unchanged.
  void commit(FolderSync folder = FolderSync::now);

  const std::filesystem::path& temporaryPath() const { return temp_; }

 private:
  std::filesystem::path destination_;
  std::filesystem::path temp_;
  int fd_ = -1;
  bool committed_ = false;
};

/// Whether `code`, the errno of an fsync of a folder, says that the file
/// system cannot sync folders at all (EINVAL, EROFS, ENOTSUP, EOPNOTSUPP,
/// ENOSYS, and EBADF from systems that sync no folder opened read-only)
/// rather than that this sync failed. Such a file system has no way to make
/// a name durable other than its own, and its folders count as synced.
bool folderSyncUnsupported(int code) noexcept;

/// Syncs `folder` so that the renames done in it survive a power cut: 0, or
/// the errno of the open or the fsync that failed (a file system that cannot
/// sync folders answers 0). Tests pass their own `fsync` to give the answers
/// of a failing disk.
[[nodiscard]] int syncFolderErrno(const std::filesystem::path& folder, int (*fsync)(int) = ::fsync) noexcept;

/// `syncFolderErrno` for writes whose outcome is the same either way: a
/// failure only weakens durability (the renames are done) and is ignored.
/// Whatever must not count as saved before its name is durable (an
/// archived copy whose original goes) asks `syncFolderErrno` instead.
void syncFolder(const std::filesystem::path& folder);

/// Removes the temporaries of the files of `folder` named in `names` that
/// ended processes left (older than a minute): one pass over the folder for
/// a group of files opened with `Sweep::byCaller`.
void sweepStaleTemporaries(const std::filesystem::path& folder, const std::set<std::string>& names);

/// Writes `bytes` to `destination` atomically (see above).
void writeFileAtomically(const std::filesystem::path& destination, std::string_view bytes);

/// No bound on the bytes a reader takes.
inline constexpr std::uint64_t kAnySize = std::numeric_limits<std::uint64_t>::max();

/// The whole content of `path`, which must be a regular file (a symbolic
/// link is followed to one) of at most `maxBytes` bytes. Throws FsError:
/// notFound, permissionDenied, notRegularFile for a named pipe, device,
/// socket or folder, which is never opened for reading, so no reader waits
/// for a writer that never comes or reads a device without end; tooLarge
/// beyond `maxBytes` (also for a file that grows past it while being read).
std::string readFile(const std::filesystem::path& path, std::uint64_t maxBytes = kAnySize);

/// Reads `path` from start to end in pieces of at most `pieceSize` bytes,
/// handing each to `piece`, so memory stays flat for any file size. Throws
/// FsError as `readFile` does.
void readFileInPieces(const std::filesystem::path& path, std::size_t pieceSize,
                      const std::function<void(std::string_view)>& piece, std::uint64_t maxBytes = kAnySize);

/// `path` opened read-only (close-on-exec) after the checks of `readFile`:
/// a regular file of at most `maxBytes`, opened without waiting for a
/// writer. The caller closes the descriptor. Throws FsError as `readFile`.
int openRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes = kAnySize);

/// A regular file opened as `openRegularFile` opens it, closed when the
/// object goes. `name()` names the open file itself ("/proc/self/fd/N"),
/// for a library that opens files only by their name (exiv2): it opens the
/// very file that was checked, whatever the name in the folder stands for
/// by then. Throws FsError as `readFile`.
///
/// Example:
///   const RegularFile photo(path);
///   auto image = Exiv2::ImageFactory::open(photo.name());
class RegularFile {
 public:
  explicit RegularFile(const std::filesystem::path& path, std::uint64_t maxBytes = kAnySize);
  ~RegularFile();
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  int fd() const { return fd_; }
  std::string name() const;

 private:
  int fd_;
};

/// Why `readFile(path, maxBytes)` would refuse the file before reading it
/// (notRegularFile or tooLarge, from its status alone), or nothing. A file
/// that does not exist, or whose status cannot be read, is no refusal.
std::optional<FsError> readRefusal(const std::filesystem::path& path, std::uint64_t maxBytes = kAnySize);

}  // namespace zelto
