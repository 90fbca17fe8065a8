#include "app/shell/catalog_lock.h"

#include <QSysInfo>
#include <signal.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <system_error>

#include "app/shell/start_alert.h"
#include "photo/catalog_locator.h"

namespace zelto {

namespace {

constexpr const char* kLockName = "zelto.lock";

QString lockPath(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);  // the catalog creates it anyway; a failure shows in tryLock
  return QString::fromStdString((folder / kLockName).string());
}

}  // namespace

CatalogLock::CatalogLock(const std::filesystem::path& catalogFolder)
    : path_(catalogFolder / kLockName), file_(lockPath(catalogFolder)) {
  file_.setStaleLockTime(0);  // only a dead holder makes a lock stale
}

bool CatalogLock::acquire(std::chrono::milliseconds wait) {
  if (file_.tryLock(0) || (takeOverFromEnded() && file_.tryLock(0))) return true;
  if (wait.count() > 0 && file_.tryLock(static_cast<int>(wait.count()))) return true;
  return takeOverFromEnded() && file_.tryLock(0);
}

bool CatalogLock::takeOverFromEnded() {
  qint64 pid = 0;
  QString host, application;
  if (file_.error() != QLockFile::LockFailedError || !file_.getLockInfo(&pid, &host, &application)) return false;
  if (pid <= 0 || host != QSysInfo::machineHostName() || !processHasEnded(pid)) return false;
  std::error_code ec;
  return std::filesystem::remove(path_, ec);
}

bool processHasEnded(long long pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream stat(proc + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;  // gone is for the lock itself to find
  // The state follows the name, which is in parentheses and may hold any byte.
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return false;
  const char state = line[close + 2];
  if (state == 'Z' || state == 'X') return true;
  // Killed, its main thread still held by the kernel: SIGKILL is pending.
  std::ifstream status(proc + "/status");
  constexpr unsigned long long kKill = 1ULL << (SIGKILL - 1);
  for (std::string field; std::getline(status, field);) {
    if (field.rfind("SigPnd:", 0) != 0 && field.rfind("ShdPnd:", 0) != 0) continue;
    try {
      if (std::stoull(field.substr(7), nullptr, 16) & kKill) return true;
    } catch (const std::exception&) {
    }
  }
  return false;
}

std::optional<long long> CatalogLock::holder() const {
  qint64 pid = 0;
  QString host, application;
  if (file_.error() != QLockFile::LockFailedError || !file_.getLockInfo(&pid, &host, &application)) return std::nullopt;
  return pid;
}

bool CatalogLock::unusable() const {
  if (file_.error() == QLockFile::PermissionError || file_.error() == QLockFile::UnknownError) return true;
  // A lock left by a process of this host that is gone, which could not be
  // taken over because the folder cannot be written: nobody holds it.
  qint64 pid = 0;
  QString host, application;
  return file_.error() == QLockFile::LockFailedError && file_.getLockInfo(&pid, &host, &application) && pid > 0 &&
         host == QSysInfo::machineHostName() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

std::string catalogDisplayName(const std::filesystem::path& dataFolder, const std::filesystem::path& catalogFolder) {
  for (const CatalogEntry& e : CatalogLocator::loadRegistry(dataFolder).catalogs) {
    if (e.matchesLocation(catalogFolder) && !e.name.empty()) return e.name;
  }
  return catalogFolder.stem().string();
}

std::string catalogHeldText(const std::string& name, std::optional<long long> pid) {
  std::string who = pid ? "another Zelto window (process " + std::to_string(*pid) + ")" : "another Zelto window";
  return "The catalog \u201c" + name + "\u201d is already open in " + who +
         ". Switch to that window, or quit it and open Zelto again.";
}

std::unique_ptr<QObject> catalogHeldAlert(QQmlEngine& engine, const QString& text,
                                          std::shared_ptr<UserDefaults> defaults) {
  return startAlert(engine, {"Zelto Is Already Open", "Zelto is already open", text}, std::move(defaults));
}

}  // namespace zelto
