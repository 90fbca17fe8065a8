// app/shell/catalog_lock.h: one process at a time on a catalog.
//
// A catalog is opened by one live process only. The program takes the lock
// file "zelto.lock" in the catalog's folder before it opens the catalog and
// holds it until it ends (platform/fs/lock_file.h: a lock of the kernel's
// on the file, which goes with the process however it ends). A second
// start on the same catalog finds it held, tells the user which process
// has it and ends without opening it. A lock file that no live process
// holds is taken over, whatever it contains: empty (a power cut just
// after a start), garbled, or days old.
//
// The file names its holder in the lines older versions wrote and read
// (process id, program, host), and an older version's holder takes no
// lock this one meets: so a file that names a live process of this
// program on this host, started before the file was written, counts as
// held, lock or none. (The one such process that takes no lock of ours
// is an older version's; a process id given again after a restart names
// a process that started after the file.)
//
// A process that has ended but is still listed (its main thread ended, or
// it was killed, while the kernel holds a thread of it in a share that
// does not answer, its lock still held) can do nothing more: its file is
// removed from its place and the lock taken on a new one, so that a new
// start need not wait for the share. A start right after a quit (a
// catalog switch relaunches the program) waits a few seconds for the
// ending process to let go.
//
// A lock file that cannot be written (made read-only, restored from a
// copy) is replaced by one that can, where its folder allows it
// (LockFile::replace): a lock that cannot be taken for writing is never
// leave to write the catalog.
//
// The locks of a share may be each machine's own (sshfs; NFS without its
// lock service; CIFS without byte-range locks): the kernel then grants
// every lock. So a file that names a holder on another computer and was
// written there lately counts as that holder's: the holder keeps its file
// fresh, touching it every kCatalogLockRefreshEvery while it runs.
//
// Where nothing can tell whether another process has the catalog (a folder
// at the lock's place; a disk that takes no locks, holding a file another
// start left; a lock file that can be neither written nor replaced; a file
// naming a holder on another computer, or a live process whose program
// cannot be read, of another user or of a sandbox), the start says so,
// naming the file, and lets the user open the catalog anyway. A folder
// that cannot be written holds no lock either: the catalog opens
// read-only, as the library window then says.
//
// Example:
//   CatalogLock lock(catalogFolder);
//   if (!lock.acquire(std::chrono::seconds(3))) tell(catalogHeldText(name, lock.holder()));
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/fs/lock_file.h"

class QObject;
class QQmlEngine;
class QString;

namespace zelto {

class UserDefaults;

/// How often a holder touches its lock file, and for how long after its
/// last touch a file naming another computer counts as that one's.
inline constexpr std::chrono::seconds kCatalogLockRefreshEvery{60};
inline constexpr std::chrono::minutes kCatalogLockFreshFor{10};

/// Why nothing can tell whether another process holds a catalog.
enum class CatalogLockDoubt {
  none,
  notAFile,       // a folder (or a pipe, a link) is at the lock file's place
  noLocks,        // the disk takes no locks, and a file another start left is there
  notWritable,    // the lock file cannot be written, nor a new one put in its place
  otherHost,      // the lock file names a holder on another computer, written lately
  unknownHolder,  // the lock file names a live process whose program cannot be read
};

class CatalogLock {
 public:
  explicit CatalogLock(const std::filesystem::path& catalogFolder);
  CatalogLock(const CatalogLock&) = delete;
  CatalogLock& operator=(const CatalogLock&) = delete;
  /// Lets go as release() does.
  ~CatalogLock();

  /// True once this process holds the catalog; waits up to `wait` for a
  /// holder that is ending. False at once when the lock cannot be had for
  /// another reason than a holder (unusable(), doubt()). With
  /// `overDoubts` (the user chose to open the catalog anyway) a holder
  /// named by a file whose lock is free is not doubted: the lock is taken.
  bool acquire(std::chrono::milliseconds wait, bool overDoubts = false);
  /// The process id of the other holder after `acquire` failed (none when
  /// unknown: its file does not say).
  std::optional<long long> holder() const { return holder_; }
  /// The computer its file names, for the doubt otherHost.
  const std::string& holderHost() const { return holderHost_; }
  /// The errno behind the doubt notWritable (0 when none is known).
  int error() const { return error_; }
  /// True when the lock could not be taken for another reason than a
  /// holder: a folder that cannot be written (also when it keeps the lock
  /// file of a process that is gone).
  bool unusable() const { return finding_ == Finding::unusable; }
  /// Why it cannot be told whether another process holds the catalog,
  /// after `acquire` failed (none when it can).
  CatalogLockDoubt doubt() const { return doubt_; }
  /// Lets go of the catalog (the destructor does too); nothing when it is
  /// not held. Two threads may call it at once (the program's end and its
  /// deadline): one lets go, the other waits for it.
  void release();
  /// The lock file.
  const std::filesystem::path& path() const { return path_; }

 private:
  enum class Finding { none, taken, held, unusable, doubtful };
  struct Held;
  Finding takeOnce(bool overDoubts);
  Finding heldBy(std::optional<long long> pid);
  Finding doubted(CatalogLockDoubt doubt);
  Finding hold(LockFile file);
  std::filesystem::path path_;
  std::shared_ptr<Held> held_;  // the file this process holds, kept fresh by a thread of its own
  Finding finding_ = Finding::none;
  std::optional<long long> holder_;
  std::string holderHost_;
  int error_ = 0;
  CatalogLockDoubt doubt_ = CatalogLockDoubt::none;
  std::mutex releasing_;
};

/// The name the user gave the catalog in `catalogFolder` (the registry of
/// `dataFolder`), else the folder's name.
std::string catalogDisplayName(const std::filesystem::path& dataFolder, const std::filesystem::path& catalogFolder);

/// The sentence shown when catalog `name` is held by process `pid`.
std::string catalogHeldText(const std::string& name, std::optional<long long> pid);

/// The words for catalog `name`, whose lock file `lockFile` cannot tell
/// whether another process holds it, for `doubt`: the holder it names
/// (`pid` on `host`) and the errno behind notWritable (`error`) as
/// CatalogLock found them.
std::string catalogDoubtText(const std::string& name, const std::filesystem::path& lockFile, CatalogLockDoubt doubt,
                             std::optional<long long> pid = std::nullopt, const std::string& host = {}, int error = 0);

/// The small window that shows `text` in place of the library window, in
/// the appearance the user chose in `defaults` (null when it cannot be made).
std::unique_ptr<QObject> catalogHeldAlert(QQmlEngine& engine, const QString& text,
                                          std::shared_ptr<UserDefaults> defaults);

/// Shows `text` (catalogDoubtText) in place of the library window, with
/// Quit and Open Anyway, until the user chooses: true for Open Anyway.
/// False at once without a window to show it in.
bool askToOpenDoubtfulCatalog(QQmlEngine& engine, const QString& text, std::shared_ptr<UserDefaults> defaults);

}  // namespace zelto
