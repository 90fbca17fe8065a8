// platform/fs/lock_file.h: a lock file held through the kernel for as
// long as the process lives.
//
// The lock is an open-file-description lock (fcntl F_OFD_SETLK, a write
// lock on the whole file) on the lock file's open, taken without waiting.
// The kernel lets it go when the open is closed, and so when the process
// ends in any way: a quit, a crash, SIGKILL. A file left behind therefore
// holds nothing, whatever it contains (nothing at all after a power cut
// just after it was made); what it says of its holder is for the caller
// to write and read. Such locks are seen on network file systems that
// take locks (NFS), across machines too.
//
// A take makes the file when it is not there and checks, once it holds
// the lock, that the file it holds is still the one at the path (a holder
// that lets go removes its file first): so of two takes at the same moment
// exactly one holds it. The file's contents are written in place, not
// renamed into place: the lock is on the file itself, and half a text in
// it misleads no one, since the lock and not the text tells whether it is
// held.
//
// A file found that cannot be written (made read-only, restored from a
// copy) cannot hold the lock: an open for reading takes only a read lock,
// which keeps out a writer but not another reader. It is replaced instead
// (replace()): while the take's read lock keeps any holder of the old file
// out, a new file made at a temporary name, locked, is renamed into its
// place; a holder's lock on the old file is honoured, since the read lock
// meets it.
//
// Example:
//   LockFile lock = LockFile::take(folder / "app.lock");
//   if (lock.state() == LockFile::State::taken) lock.write(std::to_string(getpid()) + "\n");
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/dates.h"

namespace zelto {

class LockFile {
 public:
  enum class State {
    taken,        // this open holds the lock, until release() or the process's end
    held,         // another open of the file holds it, of this process or another
    unsupported,  // the file system takes no locks: the file is open, and nothing tells who uses it
    notAFile,     // a folder, a pipe, a device or a symbolic link is at the lock's place
    readOnly,     // the file cannot be written (nor made) here, and no lock holds it: see replace()
    failed,       // the file could not be opened or made (error())
  };

  /// Opens the lock file `path`, making it when it is not there (mode
  /// 0644), and takes its lock without waiting. Never throws: the state
  /// says what was found.
  static LockFile take(const std::filesystem::path& path);

  LockFile(LockFile&& other) noexcept;
  LockFile& operator=(LockFile&& other) noexcept;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  /// Lets go as release() does.
  ~LockFile();

  State state() const { return state_; }
  /// The errno behind `unsupported`, `notAFile`, `readOnly` and `failed`
  /// (0 when there was none: a folder found by its type), and of a failed
  /// write().
  int error() const { return error_; }
  /// True when this take made the file (nothing was at its place).
  bool made() const { return made_; }
  /// What the file held when it was taken (its first 4,096 bytes; empty
  /// for an empty file and where no file could be read).
  const std::string& contents() const { return contents_; }
  /// When the file was last written before it was taken (none where no
  /// file could be read).
  std::optional<TimePoint> written() const { return written_; }
  /// The lock's path.
  const std::filesystem::path& path() const { return path_; }

  /// Replaces the file's contents with `text`, in place: taken, or
  /// unsupported when the caller uses the file without a lock (it is then
  /// removed by release() as a taken one is). False, errno in error(),
  /// when it cannot be written; for other states false and nothing done.
  bool write(std::string_view text);
  /// Puts a new file, made at a temporary name beside it and locked, in
  /// place of a readOnly file that this take found and that no lock holds
  /// (the take's read lock keeps a writer of it out until then): taken
  /// when this now holds the new file (made() stays false, contents() are
  /// the old file's). Held when another take replaces it at the same
  /// moment or has replaced it (take again); readOnly, errno in error(),
  /// when it cannot be replaced: a folder that may not be written, a file
  /// marked immutable, a file system whose locks an open for reading
  /// cannot take, a file that cannot even be read. The state for others.
  State replace();
  /// Sets the time the file was last written to now, for those who judge
  /// a holder by it (taken, or unsupported and written); false, errno in error(), when it cannot.
  bool touch();
  /// Removes the file from its place when it is still the one this take
  /// found there (held or unsupported: its holder has ended); true when it
  /// was removed. The lock of the open that holds it goes with that open.
  bool removeFound();
  /// Lets go: a taken file (or an unsupported one written) is removed from
  /// its place first, when it is still there, then closed. Nothing for the
  /// others, whose file is left as found.
  void release();
  /// Lets go of the lock and leaves the file as it is (another holder's,
  /// after all).
  void leave();

 private:
  LockFile(std::filesystem::path path, State state, int error) : path_(std::move(path)), state_(state), error_(error) {}
  void close();
  State becomeHeld();
  bool stillAtItsPlace() const;
  void readFound();

  std::filesystem::path path_;
  State state_ = State::failed;
  int error_ = 0;
  int fd_ = -1;
  bool made_ = false;
  bool owned_ = false;  // release() removes the file
  std::string contents_;
  std::optional<TimePoint> written_;
};

}  // namespace zelto
