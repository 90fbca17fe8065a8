// app/shell/catalog_lock.h: one process at a time on a catalog.
//
// A catalog is opened by one live process only. The program takes the lock
// file "zelto.lock" in the catalog's folder before it opens the catalog and
// holds it until it ends; a second start on the same catalog finds it held,
// tells the user which process has it and ends without opening it. A lock
// left by a process that died (same host, no such process) is taken over,
// and so is one of a process that has ended but is still listed (its main
// thread ended, or it was killed, while the kernel holds a thread of it in
// a share that does not answer, its lock file still open): it can do
// nothing more, and a new start must not wait for the share. A lock is
// never given up for its age alone. A start right after a quit (a catalog
// switch relaunches the program) waits a few seconds for the ending
// process to let go.
//
// Example:
//   CatalogLock lock(catalogFolder);
//   if (!lock.acquire(std::chrono::seconds(3))) tell(catalogHeldText(name, *lock.holder()));
#pragma once

#include <QLockFile>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class QObject;
class QQmlEngine;
class QString;

namespace zelto {

class UserDefaults;

class CatalogLock {
 public:
  explicit CatalogLock(const std::filesystem::path& catalogFolder);
  CatalogLock(const CatalogLock&) = delete;
  CatalogLock& operator=(const CatalogLock&) = delete;

  /// True once this process holds the catalog; waits up to `wait` for a holder that is ending.
  bool acquire(std::chrono::milliseconds wait);
  /// The process id of the other holder after `acquire` failed (none when unknown).
  std::optional<long long> holder() const;
  /// True when the lock could not be taken for another reason than a live
  /// holder (a folder that cannot be written, also when it keeps the lock
  /// of a process that is gone).
  bool unusable() const;
  /// Lets go of the catalog (the destructor does too).
  void release() { file_.unlock(); }
  /// The lock file.
  const std::filesystem::path& path() const { return path_; }

 private:
  /// Removes the lock file when its holder, of this host, has ended (the
  /// lock was just found held); true when it was removed.
  bool takeOverFromEnded();
  std::filesystem::path path_;
  QLockFile file_;
};

/// True when process `pid` has ended though it is still listed: its main
/// thread ended (a zombie whose other threads the kernel still holds), or
/// it was killed and waits only for the kernel to let it go.
bool processHasEnded(long long pid);

/// The name the user gave the catalog in `catalogFolder` (the registry of
/// `dataFolder`), else the folder's name.
std::string catalogDisplayName(const std::filesystem::path& dataFolder, const std::filesystem::path& catalogFolder);

/// The sentence shown when catalog `name` is held by process `pid`.
std::string catalogHeldText(const std::string& name, std::optional<long long> pid);

/// The small window that shows `text` in place of the library window, in
/// the appearance the user chose in `defaults` (null when it cannot be made).
std::unique_ptr<QObject> catalogHeldAlert(QQmlEngine& engine, const QString& text,
                                          std::shared_ptr<UserDefaults> defaults);

}  // namespace zelto
