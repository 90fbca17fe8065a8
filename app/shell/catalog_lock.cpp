#include "app/shell/catalog_lock.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickWindow>
#include <sys/utsname.h>
#include <unistd.h>

#include <charconv>
#include <condition_variable>
#include <cstring>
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

// What the file's owner tells of a catalog whose lock no open of ours holds.
struct Judged {
  enum { free, held, doubted } verdict = free;
  CatalogLockDoubt doubt = CatalogLockDoubt::none;
};

// Whether the owner the file names holds the catalog though no lock of ours
// holds the file: a live process of this program on this host, other than
// this one, that started before the file was last written. A holder on
// another computer that wrote or touched the file lately, and a live
// process whose program cannot be read, may: nothing here can tell.
Judged judgeOwner(const std::optional<LockOwner>& owner, std::optional<TimePoint> written) {
  if (!owner || owner->pid == ::getpid()) return {};
  if (!ofThisHost(*owner)) {
    const bool fresh = !written || std::chrono::system_clock::now() - *written < kCatalogLockFreshFor;
    return fresh ? Judged{Judged::doubted, CatalogLockDoubt::otherHost} : Judged{};
  }
  if (processIsGone(owner->pid) || processHasEnded(owner->pid)) return {};
  const auto started = processStart(owner->pid);
  if (started && written && *started > *written + kStartSlack) return {};  // its id given again since
  const auto program = processProgramName(owner->pid);
  if (!program) return {Judged::doubted, CatalogLockDoubt::unknownHolder};
  return *program == ownProgramName() ? Judged{Judged::held} : Judged{};
}

bool endedOnThisHost(const std::optional<LockOwner>& owner) {
  return owner && ofThisHost(*owner) && (processIsGone(owner->pid) || processHasEnded(owner->pid));
}

// Whether nothing may be made in `folder` (it may not be written, or lies
// on a disk mounted read-only).
bool folderShut(const std::filesystem::path& folder) { return ::access(folder.c_str(), W_OK) != 0; }

}  // namespace

// The file this process holds, shared with the thread that keeps it fresh.
struct CatalogLock::Held {
  explicit Held(LockFile f) : file(std::move(f)) {}
  std::mutex mutex;
  std::condition_variable stopping;
  bool stopped = false;
  LockFile file;

  // Touches the file every kCatalogLockRefreshEvery until stop().
  static void keepFresh(const std::shared_ptr<Held>& held) {
    std::thread([held] {
      std::unique_lock guard(held->mutex);
      while (!held->stopping.wait_for(guard, kCatalogLockRefreshEvery, [&] { return held->stopped; })) {
        held->file.touch();
      }
    }).detach();  // a touch held in a share that does not answer must not hold the program's end
  }
  // Waits for a touch under way, which a share that does not answer may
  // hold: the program's end stops it within a time limit (releaseAtEnd).
  void stop() {
    {
      const std::lock_guard guard(mutex);
      stopped = true;
      file.release();
    }
    stopping.notify_all();
  }
};

CatalogLock::CatalogLock(const std::filesystem::path& catalogFolder) : path_(lockPath(catalogFolder)) {}

bool CatalogLock::acquire(std::chrono::milliseconds wait, bool overDoubts) {
  if (finding_ == Finding::taken) return true;
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    holder_.reset();
    holderHost_.clear();
    error_ = 0;
    doubt_ = CatalogLockDoubt::none;
    finding_ = takeOnce(overDoubts);
    if (finding_ != Finding::held || std::chrono::steady_clock::now() >= until) return finding_ == Finding::taken;
    std::this_thread::sleep_for(kLookAgain);
  }
}

CatalogLock::Finding CatalogLock::heldBy(std::optional<long long> pid) {
  holder_ = pid;
  return Finding::held;
}

CatalogLock::Finding CatalogLock::doubted(CatalogLockDoubt doubt) {
  doubt_ = doubt;
  return Finding::doubtful;
}

CatalogLock::Finding CatalogLock::hold(LockFile file) {
  file.write(ownerText());  // unwritten, it holds all the same: the lock is the kernel's
  holder_.reset();
  holderHost_.clear();
  held_ = std::make_shared<Held>(std::move(file));
  Held::keepFresh(held_);
  return Finding::taken;
}

CatalogLock::Finding CatalogLock::takeOnce(bool overDoubts) {
  for (int take = 0; take <= kTakeOvers; ++take) {
    LockFile file = LockFile::take(path_);
    const std::optional<LockOwner> owner = ownerIn(file.contents());
    if (owner) {
      holder_ = owner->pid;
      holderHost_ = owner->host;
    }
    const std::optional<long long> pid = owner ? std::optional(owner->pid) : std::nullopt;
    // Where no lock of ours holds the file, its owner may still hold the
    // catalog (see judgeOwner).
    const auto judged = [&] { return file.made() ? Judged{} : judgeOwner(owner, file.written()); };
    switch (file.state()) {
      case LockFile::State::taken: {
        const Judged j = judged();
        if (j.verdict == Judged::held || (j.verdict == Judged::doubted && !overDoubts)) {
          file.leave();  // its owner's file stays
          return j.verdict == Judged::held ? heldBy(pid) : doubted(j.doubt);
        }
        return hold(std::move(file));
      }
      case LockFile::State::held:
        // Its holder has ended but lingers in the kernel, its lock still held.
        if (owner && ofThisHost(*owner) && processHasEnded(owner->pid) && file.removeFound()) continue;
        return heldBy(pid);
      case LockFile::State::unsupported: {
        if (file.made()) return hold(std::move(file));  // nobody else had it: held as older versions held it, by its file alone
        const Judged j = judged();
        if (j.verdict == Judged::held) return heldBy(pid);
        if (endedOnThisHost(owner) && file.removeFound()) continue;
        return doubted(j.verdict == Judged::doubted ? j.doubt : CatalogLockDoubt::noLocks);
      }
      case LockFile::State::notAFile:
        return doubted(CatalogLockDoubt::notAFile);
      case LockFile::State::readOnly: {
        const Judged j = judged();
        if (j.verdict == Judged::held) return heldBy(pid);
        if (j.verdict == Judged::doubted && !overDoubts) return doubted(j.doubt);
        switch (file.replace()) {
          case LockFile::State::taken: return hold(std::move(file));
          case LockFile::State::held: continue;  // another start replaced it first: take again
          default: break;
        }
        if (folderShut(path_.parent_path())) return Finding::unusable;
        error_ = file.error();
        return doubted(CatalogLockDoubt::notWritable);
      }
      case LockFile::State::failed:
        if (folderShut(path_.parent_path())) return Finding::unusable;
        error_ = file.error();
        return doubted(CatalogLockDoubt::notWritable);
    }
  }
  return heldBy(std::nullopt);  // each file taken over was replaced by another start's at once
}

CatalogLock::~CatalogLock() { release(); }

void CatalogLock::release() {
  const std::lock_guard guard(releasing_);
  if (held_) held_->stop();
  held_.reset();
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

std::string catalogDoubtText(const std::string& name, const std::filesystem::path& lockFile, CatalogLockDoubt doubt,
                             std::optional<long long> pid, const std::string& host, int error) {
  const std::string file = "its lock file " + lockFile.string();
  const std::string process = pid ? "process " + std::to_string(*pid) : "a process";
  std::string why;
  switch (doubt) {
    case CatalogLockDoubt::notAFile: why = file + " is not a file (a folder is at its place)"; break;
    case CatalogLockDoubt::notWritable:
      why = file + " cannot be written, and no new one can be put in its place" +
            (error != 0 ? " (" + std::string(std::strerror(error)) + ")" : "");
      break;
    case CatalogLockDoubt::otherHost:
      why = file + " says that Zelto on the computer \u201c" + host + "\u201d (" + process +
            ") has it open, and that computer was still using it within the last " +
            std::to_string(kCatalogLockFreshFor.count()) + " minutes";
      break;
    case CatalogLockDoubt::unknownHolder:
      why = file + " names " + process +
            ", which is running, but Zelto may not see which program it is (a process of another user or of a "
            "sandbox)";
      break;
    case CatalogLockDoubt::none:
    case CatalogLockDoubt::noLocks:
      why = "the disk holding " + file + " takes no locks, and an earlier start left that file";
      break;
  }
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
