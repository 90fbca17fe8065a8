#include "app/shell/catalog_lock.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickWindow>
#include <sys/utsname.h>
#include <unistd.h>

#include <charconv>
#include <system_error>
#include <thread>

#include "app/shell/quit_key.h"
#include "app/shell/start_alert.h"
#include "photo/catalog_locator.h"
#include "platform/core/process_facts.h"

namespace zelto {

namespace {

constexpr const char* kLockName = "zelto.lock";
// How often a start that waits for an ending holder looks again.
constexpr std::chrono::milliseconds kLookAgain{50};
// Takes made after a file was removed from its place (its holder ended).
constexpr int kTakeOvers = 2;
// The start of a process is known to the boot time's second, the file's
// time to the file system's: a holder started this much after its file
// was written may still have written it.
constexpr std::chrono::seconds kStartSlack{2};

std::filesystem::path lockPath(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);  // the catalog creates it anyway; a failure shows in the take
  return folder / kLockName;
}

std::string hostName() {
  struct utsname u {};
  return ::uname(&u) == 0 ? u.nodename : "";
}

const std::string& ownProgramName() {
  static const std::string name = processProgramName(::getpid()).value_or("zelto");
  return name;
}

// What a lock file says of its holder: its lines as older versions wrote
// them (pid, program, host; QLockFile adds ids of the machine and boot,
// which nothing here reads).
struct LockOwner {
  long long pid = 0;
  std::string program;
  std::string host;
};

std::optional<LockOwner> ownerIn(const std::string& text) {
  const auto line = [&text](std::size_t& at) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string found = text.substr(at, end - at);
    at = end + 1;
    return found;
  };
  std::size_t at = 0;
  const std::string pid = line(at);
  LockOwner owner;
  const auto [end, ec] = std::from_chars(pid.data(), pid.data() + pid.size(), owner.pid);
  if (ec != std::errc() || end != pid.data() + pid.size() || owner.pid <= 0) return std::nullopt;
  if (at < text.size()) owner.program = line(at);
  if (at < text.size()) owner.host = line(at);
  return owner;
}

std::string ownerText() {
  return std::to_string(::getpid()) + "\n" + ownProgramName() + "\n" + hostName() + "\n";
}

bool ofThisHost(const LockOwner& owner) { return owner.host.empty() || owner.host == hostName(); }

// True when the owner the file names may hold the catalog though no lock
// of ours holds the file: a live process of this program on this host,
// other than this one, that started before the file was last written.
// Where its program or start cannot be read, it may.
bool mayHoldWithoutLock(const std::optional<LockOwner>& owner, std::optional<TimePoint> written) {
  if (!owner || owner->pid == ::getpid() || !ofThisHost(*owner)) return false;
  if (processIsGone(owner->pid) || processHasEnded(owner->pid)) return false;
  if (const auto program = processProgramName(owner->pid); program && *program != ownProgramName()) return false;
  const auto started = processStart(owner->pid);
  return !started || !written || *started <= *written + kStartSlack;
}

bool endedOnThisHost(const std::optional<LockOwner>& owner) {
  return owner && ofThisHost(*owner) && (processIsGone(owner->pid) || processHasEnded(owner->pid));
}

}  // namespace

CatalogLock::CatalogLock(const std::filesystem::path& catalogFolder) : path_(lockPath(catalogFolder)) {}

bool CatalogLock::acquire(std::chrono::milliseconds wait) {
  if (finding_ == Finding::taken) return true;
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    holder_.reset();
    doubt_ = CatalogLockDoubt::none;
    finding_ = takeOnce();
    if (finding_ != Finding::held || std::chrono::steady_clock::now() >= until) return finding_ == Finding::taken;
    std::this_thread::sleep_for(kLookAgain);
  }
}

CatalogLock::Finding CatalogLock::heldBy(std::optional<long long> pid) {
  holder_ = pid;
  return Finding::held;
}

CatalogLock::Finding CatalogLock::takeOnce() {
  for (int take = 0; take <= kTakeOvers; ++take) {
    LockFile file = LockFile::take(path_);
    const std::optional<LockOwner> owner = ownerIn(file.contents());
    const std::optional<long long> pid = owner ? std::optional(owner->pid) : std::nullopt;
    switch (file.state()) {
      case LockFile::State::taken:
        if (!file.made() && mayHoldWithoutLock(owner, file.written())) {
          file.leave();  // an older version's holder: its file stays
          return heldBy(pid);
        }
        file.write(ownerText());  // unwritten, it holds all the same: the lock is the kernel's
        file_ = std::move(file);
        return Finding::taken;
      case LockFile::State::held:
        // Its holder has ended but lingers in the kernel, its lock still held.
        if (owner && ofThisHost(*owner) && processHasEnded(owner->pid) && file.removeFound()) continue;
        return heldBy(pid);
      case LockFile::State::unsupported:
        if (file.made()) {  // nobody else had it: held as older versions held it, by its file alone
          file.write(ownerText());
          file_ = std::move(file);
          return Finding::taken;
        }
        if (mayHoldWithoutLock(owner, file.written())) return heldBy(pid);
        if (endedOnThisHost(owner) && file.removeFound()) continue;
        doubt_ = CatalogLockDoubt::noLocks;
        return Finding::doubtful;
      case LockFile::State::notAFile:
        doubt_ = CatalogLockDoubt::notAFile;
        return Finding::doubtful;
      case LockFile::State::readOnly:
        if (mayHoldWithoutLock(owner, file.written())) return heldBy(pid);
        return Finding::unusable;
      case LockFile::State::failed:
        return Finding::unusable;
    }
  }
  return heldBy(std::nullopt);  // each file taken over was replaced by another start's at once
}

void CatalogLock::release() {
  const std::lock_guard guard(releasing_);
  if (file_) file_->release();
  file_.reset();
  if (finding_ == Finding::taken) finding_ = Finding::none;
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

std::string catalogDoubtText(const std::string& name, const std::filesystem::path& lockFile, CatalogLockDoubt doubt) {
  const std::string why = doubt == CatalogLockDoubt::notAFile
                              ? "its lock file " + lockFile.string() + " is not a file (a folder is at its place)"
                              : "the disk holding its lock file " + lockFile.string() +
                                    " takes no locks, and an earlier start left that file";
  return "Zelto cannot tell whether the catalog \u201c" + name + "\u201d is open in another Zelto window: " + why +
         ". Open it anyway only if no other Zelto window has it open: two windows on one catalog can lose each "
         "other\u2019s changes.";
}

std::unique_ptr<QObject> catalogHeldAlert(QQmlEngine& engine, const QString& text,
                                          std::shared_ptr<UserDefaults> defaults) {
  return startAlert(engine, {"Zelto Is Already Open", "Zelto is already open", text}, std::move(defaults));
}

bool askToOpenDoubtfulCatalog(QQmlEngine& engine, const QString& text, std::shared_ptr<UserDefaults> defaults) {
  std::unique_ptr<QObject> alert = startAlert(
      engine, {"Zelto Cannot Tell Whether the Catalog Is Open", "Zelto cannot tell whether the catalog is open", text},
      std::move(defaults), nullptr, "Open Anyway");
  auto* window = qobject_cast<QQuickWindow*>(alert.get());
  if (!window) return false;
  // The window is put away here, not by its closing.
  QObject::connect(window, &QWindow::visibleChanged, window, [](bool shown) {
    if (!shown) QCoreApplication::exit(0);
  });
  const QuitKey quitKey([window] { window->close(); });
  const bool quitOnClose = QGuiApplication::quitOnLastWindowClosed();
  QGuiApplication::setQuitOnLastWindowClosed(false);
  QGuiApplication::exec();
  QGuiApplication::setQuitOnLastWindowClosed(quitOnClose);
  return alert->property("wentOn").toBool();
}

}  // namespace zelto
