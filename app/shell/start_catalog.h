// app/shell/start_catalog.h: the catalog the start opens, under the start's
// bound.
//
// Once the start's folders answered (start_folders.h), the start takes the
// lock of the catalog chosen last (catalog_lock.h) and opens the catalog
// (opened_catalog.h: SQLite, its schema's check or migration). Either can
// wait without end when the share holding the catalog stops answering just
// then, or when the catalog's file alone does not answer; so both run on a
// thread of their own while the start waits for them under a bound. When
// the catalog's folder then does not answer, or the file they wait on (the
// lock, then the catalog and its write-ahead log and index) has given no
// answer for kStartCatalogFileLimit though the folder answers (a slow
// share answers each open and read well within it, file_answers.h), the
// start shows the window of a folder that does not answer, in words of
// what does not answer, with Quit and Try Again. (A schema migration that
// touches no file for that long is told so too; Try Again then waits for
// it.) Try Again
// waits again for the open under way: a second open of the same file would
// only wait beside it. Quit lets go of the lock (through RawFileOpener,
// under a bound) before the process ends: the thread held in the share may
// outlive the process's end, and the next start must find the catalog free
// (the lock of an ended process is taken over, catalog_lock.h, should the
// share not let it go either).
// A catalog held by another live process is said as ever (catalogHeldText).
// Where nothing can tell whether another process has it (catalogDoubtText),
// the start says so and asks; on Open Anyway it opens the catalog again,
// this time whatever the lock finds but a holder.
//
// The list of catalogs is read once, on that thread, before the lock: the
// catalog centre made afterwards on the GUI thread takes it as read
// (ZeltoApp::Options::catalogs) and reads the share for it no more.
//
// The opened catalog touches nothing of Qt: the CatalogStore made on that
// thread is used from any thread, and the library model made afterwards on
// the GUI thread takes it (LibraryEnvironment::catalog).
//
// Example:
//   auto catalog = openStartCatalog(engine, AppFolders::fromEnvironment(), environment.defaults, slow);
//   if (!catalog) std::_Exit(1);  // held by another process, or the user quit
//   environment.catalog = catalog->opened;
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/start_folders.h"
#include "photo/catalog_registry.h"

class QQmlEngine;

namespace zelto {

class CatalogLock;
struct OpenedCatalog;
class SlowStartWindow;
class UserDefaults;

/// The catalog of a start, open, its lock held (unless the folder cannot
/// hold one: the catalog is then opened read-only or the session runs on a
/// temporary one, as the library window says).
struct StartCatalog {
  std::filesystem::path folder;
  std::shared_ptr<CatalogLock> lock;
  std::shared_ptr<const OpenedCatalog> opened;
  CatalogRegistry catalogs;  // the list of catalogs as the start read it
};

/// The lock's taking and the catalog's open, under way on a thread of their
/// own; shared by that thread and the start.
class StartCatalogOpening {
 public:
  struct State;
  /// Begins with the catalog chosen last in the registry of `dataFolder`;
  /// `anyway`: the catalog opens though nothing can tell whether another
  /// process has it (the user said so).
  static std::shared_ptr<StartCatalogOpening> begin(const std::filesystem::path& dataFolder, bool anyway = false);

  /// Waits until the open ended (nullopt) or is found held (the words for
  /// what does not answer): its folder is looked at through RawFileOpener
  /// after `limit` and then each `limit` (each look waited for until the
  /// folder answers, however slowly, or is judged not to, startFolderAnswers),
  /// and while it answers the open is waited for up to `fileLimit` since it
  /// began on the file it waits on or since the catalog's files last
  /// answered, whichever came later.
  std::optional<SilentStartFolder> waitUntilEndedOrHeld(std::chrono::milliseconds limit,
                                                        std::chrono::milliseconds fileLimit = kStartCatalogFileLimit);
  /// The catalog's folder once read from the list of catalogs; the data
  /// folder before.
  std::filesystem::path folder() const;
  /// After the end: what another live process holding the catalog is told
  /// (catalogHeldText), if one does.
  std::optional<std::string> heldText() const;
  /// After the end: why nothing can tell whether another process has the
  /// catalog (catalogDoubtText), if nothing can; the catalog is not open.
  std::optional<std::string> doubtText() const;
  /// After the end: the catalog, when no other process holds it.
  std::optional<StartCatalog> catalog() const;
  /// The start ends without the catalog: its lock is let go, now (through
  /// RawFileOpener, waiting up to `limit`) or as soon as it is taken.
  void abandon(std::chrono::milliseconds limit);

  explicit StartCatalogOpening(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};

/// How long the program's end waits for the catalog's log to be copied
/// into its file (checkpointAtEnd).
inline constexpr std::chrono::seconds kEndCheckpointLimit{3};

/// At the program's end, once nothing writes any more: every commit copied
/// from the catalog's write-ahead log into its file (CatalogStore::
/// checkpoint), so that the file alone holds the session. Runs through
/// RawFileOpener as a look at the catalog's file, waiting up to `limit`: a
/// share that does not answer holds the end no longer, and what the file
/// does not hold yet stays in the log, which the next open reads. True
/// when the file holds it all (or there is nothing to copy: a temporary or
/// read-only catalog).
bool checkpointAtEnd(const StartCatalog& catalog, std::chrono::milliseconds limit);

/// How long a Quit of the start, and the program's end (releaseAtEnd), wait
/// for the catalog's lock to be let go: the catalog may lie on a share that
/// does not answer.
inline constexpr std::chrono::seconds kLockReleaseLimit{1};

/// At the program's end, once the catalog's log is copied: its lock let go
/// (the lock file removed, then closed) through RawFileOpener as a look at
/// the catalog's folder, waiting up to `limit`: a share that stops answering
/// holds the end no longer (the next start takes over the lock of a process
/// that has ended). Once, whichever of two threads calls it first (the end,
/// or its deadline): the other waits for it, within its own limit. True
/// when the lock was let go by then.
bool releaseAtEnd(const StartCatalog& catalog, std::chrono::milliseconds limit);

/// Opens the start's catalog (see the file comment), waiting through `slow`
/// (its window says so while the open waits on a slow share): the catalog,
/// or nullopt when another live process holds it (said on stderr and in a
/// window in the appearance of `defaults`) or the user quit (also where
/// nothing could tell whether another process has it).
std::optional<StartCatalog> openStartCatalog(QQmlEngine& engine, const AppFolders& folders,
                                             std::shared_ptr<UserDefaults> defaults, SlowStartWindow& slow);

}  // namespace zelto
