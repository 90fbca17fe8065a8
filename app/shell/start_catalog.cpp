#include "app/shell/start_catalog.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickWindow>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "app/library/opened_catalog.h"
#include "app/shell/catalog_lock.h"
#include "app/shell/slow_start_window.h"
#include "catalog/db/file_answers.h"
#include "photo/catalog_locator.h"
#include "raw/raw_file_opener.h"

namespace zelto {

namespace {

// How long a start that found its lock held waits for a holder that is
// ending (a catalog switch relaunches the program as the old one ends).
constexpr std::chrono::seconds kLockWait{3};
// Lets go of `lock` on one of the opener's threads, as a look at the
// catalog's `folder`, waiting up to `limit`: true when it was let go by then.
bool releaseThroughOpener(std::shared_ptr<CatalogLock> lock, const std::filesystem::path& folder,
                          std::chrono::milliseconds limit) {
  return RawFileOpener::shared().run(folder, [lock = std::move(lock)] { lock->release(); },
                                     RawFileOpener::Clock::now() + limit);
}

}  // namespace

struct StartCatalogOpening::State {
  std::mutex mutex;
  std::condition_variable changed;
  const std::filesystem::path dataFolder;
  CatalogRegistry catalogs;        // as read, before the lock
  std::filesystem::path folder;    // the catalog's, once read from the registry
  std::filesystem::path touching;  // the file the open waits on now
  RawFileOpener::Clock::time_point touchedSince = RawFileOpener::Clock::now();
  FileAnswers catalogAnswers;  // of the catalog's files, as the opening's thread opens and reads them
  std::shared_ptr<CatalogLock> lock;
  const bool anyway;  // the catalog opens though nothing can tell whether another process has it
  bool abandoned = false;
  bool ended = false;
  std::optional<std::string> heldText;
  std::optional<std::string> doubtText;
  std::shared_ptr<const OpenedCatalog> opened;

  State(std::filesystem::path data, bool openAnyway)
      : dataFolder(std::move(data)), touching(CatalogRegistry::registryURL(dataFolder)), anyway(openAnyway) {}
  // Under the mutex.
  void touch(std::filesystem::path file) {
    touching = std::move(file);
    touchedSince = RawFileOpener::Clock::now();
  }
  void end(std::optional<std::string> held, std::shared_ptr<const OpenedCatalog> catalog,
           std::optional<std::string> doubt = std::nullopt) {
    {
      const std::lock_guard guard(mutex);
      heldText = std::move(held);
      doubtText = std::move(doubt);
      opened = std::move(catalog);
      ended = true;
    }
    changed.notify_all();
  }
};

namespace {

// The lock taken, then the catalog opened: on the opening's own thread.
void openOnItsThread(const std::shared_ptr<StartCatalogOpening::State>& s) {
  CatalogRegistry catalogs = CatalogLocator::loadRegistry(s->dataFolder);
  const std::filesystem::path folder = CatalogLocator::resolveActiveCatalog(catalogs, s->dataFolder);
  auto lock = std::make_shared<CatalogLock>(folder);
  {
    const std::lock_guard guard(s->mutex);
    s->catalogs = std::move(catalogs);
    s->folder = folder;
    s->touch(lock->path());
  }
  if (!lock->acquire(kLockWait, s->anyway) && !lock->unusable()) {
    const std::string name = catalogDisplayName(s->dataFolder, folder);
    if (lock->doubt() == CatalogLockDoubt::none) {
      s->end(catalogHeldText(name, lock->holder()), nullptr);
      return;
    }
    if (!s->anyway) {
      s->end(std::nullopt, nullptr, catalogDoubtText(name, lock->path(), lock->doubt(), lock->holder(),
                                                       lock->holderHost(), lock->error()));
      return;
    }
  }
  {
    std::unique_lock guard(s->mutex);
    if (s->abandoned) {
      guard.unlock();
      lock->release();
      return;
    }
    s->lock = lock;
    s->touch(OpenedCatalog::fileIn(folder));
  }
  std::shared_ptr<const OpenedCatalog> opened;
  try {
    const FileAnswers::Noted noted(s->catalogAnswers);
    opened = std::make_shared<const OpenedCatalog>(OpenedCatalog::openIn(folder));
  } catch (const std::exception& e) {
    // The session runs on a temporary catalog, and its window says why.
    CatalogOpening failed;
    failed.problem = CatalogOpening::Problem::other;
    failed.error = e.what();
    opened = std::make_shared<const OpenedCatalog>(OpenedCatalog{folder, std::move(failed), std::nullopt});
  }
  s->end(std::nullopt, std::move(opened));
}

// Tells the user that another process has the catalog; returns when the
// message is dismissed (at once without a window to show it in).
void showCatalogHeld(QQmlEngine& engine, const std::string& text, std::shared_ptr<UserDefaults> defaults) {
  std::fprintf(stderr, "%s\n", text.c_str());
  const std::unique_ptr<QObject> alert = catalogHeldAlert(engine, QString::fromStdString(text), std::move(defaults));
  if (qobject_cast<QQuickWindow*>(alert.get())) QGuiApplication::exec();
}

}  // namespace

std::shared_ptr<StartCatalogOpening> StartCatalogOpening::begin(const std::filesystem::path& dataFolder, bool anyway) {
  auto state = std::make_shared<State>(dataFolder, anyway);
  // Not joined: a thread held in a share that does not answer may outlive
  // the start; it owns its state.
  std::thread([state] { openOnItsThread(state); }).detach();
  return std::make_shared<StartCatalogOpening>(state);
}

std::optional<SilentStartFolder> StartCatalogOpening::waitUntilEndedOrHeld(std::chrono::milliseconds limit,
                                                                           std::chrono::milliseconds fileLimit) {
  State& s = *state_;
  using Clock = RawFileOpener::Clock;
  // The first look comes after a whole bound; the file's own limit ends a
  // later wait early.
  // A slow share answers each of the catalog's files in turn: the wait
  // counts from the last answer.
  const auto touchedSince = [&s] { return std::max(s.touchedSince, s.catalogAnswers.last()); };
  for (auto until = Clock::now() + limit;;) {
    std::filesystem::path folder;
    {
      std::unique_lock guard(s.mutex);
      if (s.changed.wait_until(guard, until, [&] { return s.ended; })) return std::nullopt;
      folder = s.folder.empty() ? s.dataFolder : s.folder;
    }
    // The folder is looked at on a thread of its own until it answers,
    // however slowly, or is judged not to: the open may end meanwhile, and
    // its files answer meanwhile as they do.
    const auto look = std::make_shared<std::optional<bool>>();
    std::thread([state = state_, look, folder] {
      const bool answers = startFolderAnswers(folder);
      {
        const std::lock_guard guard(state->mutex);
        *look = answers;
      }
      state->changed.notify_all();
    }).detach();
    std::unique_lock guard(s.mutex);
    s.changed.wait(guard, [&] { return s.ended || look->has_value(); });
    if (s.ended) return std::nullopt;
    if (!**look) return silentCatalogWords(folder);
    const Clock::time_point since = touchedSince();
    if (Clock::now() - since >= fileLimit) return silentCatalogWords(folder, s.touching);
    until = std::min(Clock::now() + limit, since + fileLimit);
  }
}

std::filesystem::path StartCatalogOpening::folder() const {
  const std::lock_guard guard(state_->mutex);
  return state_->folder.empty() ? state_->dataFolder : state_->folder;
}

std::optional<std::string> StartCatalogOpening::heldText() const {
  const std::lock_guard guard(state_->mutex);
  return state_->heldText;
}

std::optional<std::string> StartCatalogOpening::doubtText() const {
  const std::lock_guard guard(state_->mutex);
  return state_->doubtText;
}

std::optional<StartCatalog> StartCatalogOpening::catalog() const {
  const std::lock_guard guard(state_->mutex);
  if (!state_->ended || state_->heldText || state_->doubtText) return std::nullopt;
  return StartCatalog{state_->folder, state_->lock, state_->opened, state_->catalogs};
}

void StartCatalogOpening::abandon(std::chrono::milliseconds limit) {
  std::shared_ptr<CatalogLock> lock;
  std::filesystem::path folder;
  {
    const std::lock_guard guard(state_->mutex);
    state_->abandoned = true;
    lock = state_->lock;
    folder = state_->folder;
  }
  if (lock) releaseThroughOpener(std::move(lock), folder, limit);
}

bool checkpointAtEnd(const StartCatalog& catalog, std::chrono::milliseconds limit) {
  const std::shared_ptr<CatalogStore> store = catalog.opened ? catalog.opened->opening.store : nullptr;
  if (!store) return true;
  // Half the limit for readers that still hold an older state (none should
  // by now), and the rest to copy past them what they do not need.
  const auto copied = std::make_shared<std::atomic<bool>>(false);
  const auto copy = [store, copied, wait = limit / 2] { copied->store(store->checkpoint(wait)); };
  return RawFileOpener::shared().run(OpenedCatalog::fileIn(catalog.folder), copy, RawFileOpener::Clock::now() + limit) &&
         copied->load();
}

bool releaseAtEnd(const StartCatalog& catalog, std::chrono::milliseconds limit) {
  return !catalog.lock || releaseThroughOpener(catalog.lock, catalog.folder, limit);
}

namespace {

// Waits for `opening`'s end, in the window of `slow` while it waits on a
// slow share, in the start's window while its folder or file does not
// answer; false when the user quit in either.
bool waitForOpening(QQmlEngine& engine, const AppFolders& folders,
                    const std::shared_ptr<StartCatalogOpening>& opening, SlowStartWindow& slow) {
  const auto held = slow.wait<std::optional<SilentStartFolder>>(
      [opening] { return opening->folder(); },
      [opening] { return opening->waitUntilEndedOrHeld(kStartFolderLookLimit); });
  if (!held) {
    opening->abandon(kLockReleaseLimit);
    return false;
  }
  if (*held) {
    slow.close();
    StartFolderLook look([opening] { return opening->waitUntilEndedOrHeld(kStartFolderLookLimit); });
    if (!waitInStartWindow(engine, folders, **held, look)) {
      opening->abandon(kLockReleaseLimit);
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<StartCatalog> openStartCatalog(QQmlEngine& engine, const AppFolders& folders,
                                             std::shared_ptr<UserDefaults> defaults, SlowStartWindow& slow) {
  // Once more, anyway, when nothing could tell whether another process has
  // the catalog and the user chose to open it all the same.
  for (const bool anyway : {false, true}) {
    const std::shared_ptr<StartCatalogOpening> opening = StartCatalogOpening::begin(folders.data, anyway);
    if (!waitForOpening(engine, folders, opening, slow)) return std::nullopt;
    if (auto text = opening->heldText()) {
      slow.close();
      showCatalogHeld(engine, *text, std::move(defaults));
      return std::nullopt;
    }
    const auto doubt = opening->doubtText();
    if (!doubt) return opening->catalog();
    std::fprintf(stderr, "%s\n", doubt->c_str());
    slow.close();
    if (!askToOpenDoubtfulCatalog(engine, QString::fromStdString(*doubt), defaults)) return std::nullopt;
  }
  return std::nullopt;  // the second opening never doubts
}

}  // namespace zelto
