// archive/archive_io.h: every file operation of the archive engine.
//
// `ArchiveIO` is the small interface through which runs and commits copy,
// hash and look at the archive volume; `RealArchiveIO` keeps the system
// calls in one place:
//  - `copyFile` copies one regular file to a new file (created exclusively,
//    mode 0644) while it computes the source's SHA-256, in one pass: the
//    calling thread reads and hashes, a writer thread of its own writes,
//    and they meet in a pool of four page-aligned buffers of the chunk
//    size. A file smaller than one chunk gets two buffers of its size and
//    is written on the calling thread. Each chunk's writeback starts as it
//    is written; the copy is not yet durable.
//  - `syncFile` makes a copy durable (fsync) and drops its cached pages,
//    so that a read-back reads the volume and not this machine's memory.
//    Copies are synced in groups after they are written, so that the disk
//    is waited for once per group rather than once per file.
//  - `hashFile` hashes one file; on the destination side it reads with
//    O_DIRECT where the file system allows it, else after dropping the
//    file's cached pages.
//  - `freeSpace` is what this user may still write on the volume.
//  - `isVolumeConnected` answers within 5 s: a dead hard-mounted share
//    that blocks stat() reads as not connected.
//  - `moveIntoPlace` publishes a copy without replacing anything
//    (renameat2 RENAME_NOREPLACE, or link + unlink where a share refuses it);
//    the new name is durable once its folder has been synced after it.
//  - `syncFolder` makes the names made in a folder durable, and says when
//    it could not (a share whose disk fails answers EIO).
// A failed call throws `ArchiveIOError` with its errno, side and path.
// Progress callbacks run on the reading thread; they may block (a pause)
// or throw (ArchiveInterrupted), and their error ends the operation.
//
// Example:
//   RealArchiveIO io;
//   CopyResult r = io.copyFile(src, tmp, 4 << 20, [&](std::int64_t n) { control.checkpoint(); });
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <unistd.h>

#include "platform/core/error.h"
#include "platform/fs/create_folders.h"
#include "platform/fs/no_replace_rename.h"

namespace zelto {

struct CopyResult {
  std::string sha256;  // of every byte read from the source
  std::int64_t bytes = 0;
  std::int64_t sourceSize = 0;        // fstat when the copy opened the source
  std::int64_t sourceMTimeNanos = 0;  // the same

  bool operator==(const CopyResult&) const = default;
};

class ArchiveIOError : public Error {
 public:
  enum class Side { source, destination };
  ArchiveIOError(int code, Side side, std::string path);

  static std::string_view sideText(Side side) { return side == Side::source ? "source" : "destination"; }
  /// side, " ", path, ": ", strerror(code), " (errno ", code, ")".
  static std::string describe(int code, Side side, const std::string& path);

  int code;
  Side side;
  std::string path;

  bool operator==(const ArchiveIOError& o) const {
    return code == o.code && side == o.side && path == o.path;
  }
};

using ChunkCallback = std::function<void(std::int64_t bytes)>;

class ArchiveIO {
 public:
  virtual ~ArchiveIO() = default;
  virtual CopyResult copyFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                              std::int64_t chunkSize, const ChunkCallback& progress) const = 0;
  virtual std::string hashFile(const std::filesystem::path& file, ArchiveIOError::Side side,
                               std::int64_t chunkSize, const ChunkCallback& progress) const = 0;
  /// Makes the written file durable and drops its cached pages: 0 or the
  /// errno of the sync (a share that cannot sync files counts as synced).
  virtual int syncFile(const std::filesystem::path& file) const = 0;
  virtual std::optional<std::int64_t> freeSpace(const std::filesystem::path& location) const = 0;
  virtual bool isVolumeConnected(const std::filesystem::path& volumeRoot) const = 0;
  /// Publishes a finished copy under its final name, never replacing an
  /// item there; 0 or the errno (EEXIST when something is at `to`). The
  /// name is not yet durable.
  virtual int moveIntoPlace(const std::filesystem::path& from, const std::filesystem::path& to) const {
    return renameNoReplaceErrno(from, to, {}, MoveFolderSync::byCaller);
  }
  /// Makes the moves done so far in `folder` survive a power cut: 0, or
  /// the errno of the open or the sync that failed; until it answers 0 the
  /// names made in `folder` are not known to be durable. A share that
  /// cannot sync folders at all (`folderSyncUnsupported`) answers 0.
  [[nodiscard]] virtual int syncFolder(const std::filesystem::path& folder) const;
};

class RealArchiveIO : public ArchiveIO {
 public:
  /// How long `isVolumeConnected` waits for the volume to answer.
  static constexpr int volumeCheckTimeoutMs = 5000;

  /// The system calls whose failures depend on the file system; tests
  /// replace them to give the answers of shares this machine lacks.
  struct Calls {
    int (*fsync)(int fd) = ::fsync;
    NoReplaceRenameCalls rename{};
    int (*fsyncFolder)(int fd) = ::fsync;  // of a folder's descriptor
  };

  RealArchiveIO() = default;
  explicit RealArchiveIO(Calls calls) : calls_(calls) {}

  CopyResult copyFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                      std::int64_t chunkSize, const ChunkCallback& progress) const override;
  std::string hashFile(const std::filesystem::path& file, ArchiveIOError::Side side, std::int64_t chunkSize,
                       const ChunkCallback& progress) const override;
  int syncFile(const std::filesystem::path& file) const override;
  std::optional<std::int64_t> freeSpace(const std::filesystem::path& location) const override;
  bool isVolumeConnected(const std::filesystem::path& volumeRoot) const override;
  int moveIntoPlace(const std::filesystem::path& from, const std::filesystem::path& to) const override {
    return renameNoReplaceErrno(from, to, calls_.rename, MoveFolderSync::byCaller);
  }
  int syncFolder(const std::filesystem::path& folder) const override;

 private:
  Calls calls_;
};

/// SHA-256 of a file like `hashFile` without progress; errors name the source side.
std::string fileSHA256(const std::filesystem::path& file, std::int64_t chunkSize);

/// Lower-case hex, two digits per byte.
std::string hexDigest(const unsigned char* digest, std::size_t size);

}  // namespace zelto
