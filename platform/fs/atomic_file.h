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
// Example:
//   writeFileAtomically(folder / "catalogs.json", text);
//
//   AtomicFile out(dest);         // streamed: chunks, then commit
//   out.write(chunk1); out.write(chunk2);
//   out.commit();                 // without commit the destination is untouched
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace zelto {

class AtomicFile {
 public:
  /// Opens a temporary file beside `destination`. Throws FsError when the
  /// folder does not exist or cannot be written. The new file gets mode
  /// 0644 (less the umask), or the old file's mode when it replaces one.
  explicit AtomicFile(std::filesystem::path destination);
  /// Removes the temporary file unless `commit` succeeded.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  /// Appends `bytes`. Throws FsError (noSpace on a full disk).
  void write(std::string_view bytes);
  /// Flushes, renames into place and syncs the folder. Throws FsError; the
  /// destination is then unchanged.
  void commit();

  const std::filesystem::path& temporaryPath() const { return temp_; }

 private:
  std::filesystem::path destination_;
  std::filesystem::path temp_;
  int fd_ = -1;
  bool committed_ = false;
};

/// Writes `bytes` to `destination` atomically (see above).
void writeFileAtomically(const std::filesystem::path& destination, std::string_view bytes);

/// The whole content of `path`. Throws FsError (notFound, permissionDenied, ...).
std::string readFile(const std::filesystem::path& path);

/// Reads `path` from start to end in pieces of at most `pieceSize` bytes,
/// handing each to `piece`, so memory stays flat for any file size. Throws
/// FsError as `readFile` does.
void readFileInPieces(const std::filesystem::path& path, std::size_t pieceSize,
                      const std::function<void(std::string_view)>& piece);

}  // namespace zelto
