// app/archive/archive_model.cpp: the archive model's state, settings, volume watching and runs.
#include "app/archive/archive_model.h"

#include <QDesktopServices>
#include <QFile>
#include <QUrl>

#include "app/archive/archive_view_texts.h"
#include "app/archive/collection_archive.h"
#include "app/archive/folder_planning.h"
#include "app/archive/moved_archive_folder.h"
#include "catalog/catalog_store.h"
#include "app/library/library_model.h"
#include "perf/perf.h"
#include "photo/mount_info.h"
#include "platform/dispatch/worker_pool.h"
#include "platform/fs/mount_change_waiter.h"

namespace zelto {

namespace {

// Starts with a space because finishRun appends it directly to the message of a paused run.
const char* const reconnectHint = " Reconnect it, then choose Resume. Nothing was lost.";

// The text is taken as UTF-8 and passes through QString so that white space beyond ASCII is
// stripped too.
std::string trimmed(const std::string& text) {
  return QString::fromStdString(text).trimmed().toStdString();
}

}  // namespace

// Returns the address exactly as given, untrimmed, when it does not parse or holds no password.
// Otherwise the trimmed address is written out again with the user name, host and path kept.
std::string withoutPassword(const std::string& address) {
  QUrl url(QString::fromStdString(trimmed(address)));
  if (!url.isValid() || url.password().isEmpty()) return address;
  // A null string removes the password part altogether, including its colon.
  url.setPassword(QString());
  return url.toString().toStdString();
}

ArchiveModel::ArchiveModel(std::shared_ptr<UserDefaults> defaults, QObject* parent)
    : QObject(parent), defaults_(std::move(defaults)),
      engine_(std::make_shared<ArchiveEngine>(std::make_shared<RealArchiveIO>())) {
  // Runs before any signal is connected, so loading announces nothing.
  loadSettings();
  // Starting a running timer sets it back to its full second. A burst of mount changes therefore
  // leads to one check, one second after the last of them.
  volumeCheckTimer_.setSingleShot(true);
  volumeCheckTimer_.setInterval(1000);
  connect(&volumeCheckTimer_, &QTimer::timeout, this, [this] {
    // The library is null until attach() is called, while the timer can already be started by
    // connectArchive().
    if (library_) library_->verifyFiles();
    refreshRootConnected();
  });
  // The signal is emitted on the mount thread, but a QTimer may only be started from its own
  // thread; the queued connection carries the call over.
  connect(this, &ArchiveModel::mountTableChanged, this, &ArchiveModel::scheduleVolumeCheck, Qt::QueuedConnection);
}

// Blocks until the mount thread and every run thread have ended, because destroying a std::thread
// that is still joinable terminates the program. A run in progress is cancelled first, so the wait
// lasts until it notices.
ArchiveModel::~ArchiveModel() {
  // Must be set before the waiter is interrupted: the woken thread tests it at once, and would
  // otherwise go back to waiting. That thread uses this object directly, so it has to end before
  // the members go.
  stopping_ = true;
  if (control_) control_->cancel();
  if (mountWaiter_) mountWaiter_->interrupt();
  if (mountThread_.joinable()) mountThread_.join();
  // The list also holds the threads of runs long finished, which stay joinable until they are
  // joined here.
  for (std::thread& t : runThreads_) {
    if (t.joinable()) t.join();
  }
}

// ---- settings ----------------------------------------------------------------

void ArchiveModel::loadSettings() {
  if (std::optional<Json> stored = defaults_->value(ArchiveSettings::defaultsKey)) {
    try {
      // A stored value of the wrong shape throws, which must not keep the model from being built,
      // so the defaults are used.
      settings_ = archiveSettingsFromJSON(*stored);
    } catch (const std::exception&) {
      settings_ = ArchiveSettings();  // the stored value stays until the next save
    }
  }
  if (std::optional<Json> mount = defaults_->value(RootMount::defaultsKey)) rootMount_ = rootMountFromJSON(*mount);
  // shared_ is what the run threads are given, so its copy of the settings changes only under its
  // lock.
  std::lock_guard<std::mutex> hold(shared_->lock);
  shared_->settings = settings_;
}

// Takes over new settings, hands them to a run in progress through shared_ and stores them. The
// mount of the archive folder is looked up anew only if that folder changed, since the remembered
// mount later tells whether the same share is back.
void ArchiveModel::setSettings(ArchiveSettings settings) {
  // Done before the comparison and the save, so a typed password neither reaches the stored
  // settings nor counts as a change.
  settings.networkURL = withoutPassword(settings.networkURL);
  // Both comparisons need the old settings and so must come before the move below.
  const bool rootChanged = settings.rootPath != settings_.rootPath;
  const bool changed = settings != settings_;
  settings_ = std::move(settings);
  {
    std::lock_guard<std::mutex> hold(shared_->lock);
    shared_->settings = settings_;
  }
  if (rootChanged) {
    // No mount is remembered for an empty path or for a folder on the start-up file system. The
    // stored one is then removed, or the next start would go on looking for the old share.
    rootMount_ = settings_.rootPath.empty() ? std::nullopt : rootMountFor(settings_.rootPath, MountTable::current());
    if (rootMount_) {
      defaults_->set(RootMount::defaultsKey, toJSON(*rootMount_));
    } else {
      defaults_->remove(RootMount::defaultsKey);
    }
    if (library_) library_->setRememberedMounts(rememberedMounts(rootMount_));
  }
  // Saves even when nothing changed, so setting the same values again makes up for a save that
  // failed.
  saveSettings();
  if (changed) {
    emit settingsChanged();
    emit canStartChanged();
  }
}

void ArchiveModel::saveSettings() {
  try {
    defaults_->set(ArchiveSettings::defaultsKey, toJSON(settings_));
  } catch (const std::exception&) {
    // the in-memory value stays; the next save tries again
  }
}

// The remembered mount point if there is one: an archive in /srv/nas/Photos on a share mounted at
// /srv/nas gives /srv/nas.
std::string ArchiveModel::volumeRoot() const { return archiveVolumeRoot(settings_.rootPath, rootMount_); }

// ---- observed state ------------------------------------------------------------

#define ZELTO_SET(member, value, signal) \
  do {                                   \
    if (member == value) return;         \
    member = value;                      \
    emit signal();                       \
  } while (false)

// The return inside ZELTO_SET leaves the whole setter, so an unchanged value emits no signal and
// any line placed after the macro would be skipped. A setter that emits two signals is therefore
// written out in full.
void ArchiveModel::setPresented(bool v) { ZELTO_SET(isPresented_, v, isPresentedChanged); }
void ArchiveModel::setStage(ArchiveStage s) { ZELTO_SET(stage_, s, stageChanged); }
void ArchiveModel::setStatusLine(std::string s) { ZELTO_SET(statusLine_, s, statusLineChanged); }
void ArchiveModel::setProgress(std::optional<ArchiveProgress> p) { ZELTO_SET(progress_, p, progressChanged); }
void ArchiveModel::setUserPaused(bool v) { ZELTO_SET(isUserPaused_, v, isUserPausedChanged); }
void ArchiveModel::setRootConnected(std::optional<bool> v) { ZELTO_SET(rootConnected_, v, rootConnectedChanged); }
void ArchiveModel::setConfirmDelete(bool v) { ZELTO_SET(confirmDelete_, v, confirmDeleteChanged); }
void ArchiveModel::setShowFinishedToast(bool v) { ZELTO_SET(showFinishedToast_, v, showFinishedToastChanged); }

void ArchiveModel::setIncludeExports(bool v) {
  // Written before the macro, which may return early. A run in progress sees the new value through
  // shared_.
  shared_->includeExports = v;
  ZELTO_SET(includeExports_, v, includeExportsChanged);
}

void ArchiveModel::setBackUpExports(bool v) {
  shared_->backUpExports = v;
  ZELTO_SET(backUpExports_, v, backUpExportsChanged);
}

void ArchiveModel::setLocalChoice(std::optional<ArchiveLocalChoice> v) {
  if (localChoice_ == v) return;
  localChoice_ = v;
  emit localChoiceChanged();
  // canStart() depends on this choice, so its own signal has to follow.
  emit canStartChanged();
}

void ArchiveModel::setRejectedChoice(std::optional<ArchiveRejectedChoice> v) {
  if (rejectedChoice_ == v) return;
  rejectedChoice_ = v;
  emit rejectedChoiceChanged();
  emit canStartChanged();
}

void ArchiveModel::setRunning(bool v) { ZELTO_SET(running_, v, runningChanged); }

#undef ZELTO_SET

// Emits each time, without comparing: even replacing nothing by nothing is announced.
void ArchiveModel::setPreview(std::optional<ArchivePreview> p) {
  preview_ = std::move(p);
  emit previewChanged();
}

void ArchiveModel::setSummary(std::optional<ArchiveSummary> s) {
  summary_ = std::move(s);
  emit summaryChanged();
}

void ArchiveModel::setCollectionPreview(std::optional<CollectionArchivePreview> p) {
  collectionPreview_ = std::move(p);
  emit collectionPreviewChanged();
  // canStart() asks for a choice about rejected photos only if this preview has some, so a new
  // preview can change its answer.
  emit canStartChanged();
}

QString ArchiveModel::stageName() const {
  using C = ArchiveStage::Case;
  switch (stage_.kase) {
    case C::paused: return "paused";
    case C::idle: return "idle";
    case C::planning: return "planning";
    case C::ready: return "ready";
    case C::running: return "running";
    case C::finished: return "finished";
  }
  // Reached only for a value outside the enum; the switch has no default, so a compiler can warn
  // when a new stage is not handled.
  return "idle";
}

// An invalid QVariant stands for not known, which keeps it apart from false, meaning not
// connected.
QVariant ArchiveModel::rootConnectedValue() const {
  return rootConnected_ ? QVariant(*rootConnected_) : QVariant();
}

// ---- volumes ---------------------------------------------------------------------

void ArchiveModel::attach(LibraryModel* library) {
  library_ = library;
  // Also passes on a mount that was loaded before there was a library to tell.
  if (library_) library_->setRememberedMounts(rememberedMounts(rootMount_));
  // The waiter's existence marks that the thread is running, so attaching again, even with another
  // library, does not start a second one.
  if (!mountWaiter_) startWatchingMounts();
}

void ArchiveModel::startWatchingMounts() {
  mountWaiter_ = std::make_unique<MountChangeWaiter>();
  mountThread_ = std::thread([this] {
    while (!stopping_) {
      // The wait ends after five seconds even if nothing changed, so stopping_ is looked at
      // regularly. A timeout emits nothing.
      if (mountWaiter_->wait(std::chrono::seconds(5)) == MountChangeWaiter::Result::changed) {
        emit mountTableChanged();  // queued to the GUI thread
      }
    }
  });
}

void ArchiveModel::scheduleVolumeCheck() { volumeCheckTimer_.start(); }

// Finds out on a worker whether the archive folder is there, since a network share can be slow to
// answer. The worker gets copies of the path and the mount and never reads the model's members.
void ArchiveModel::refreshRootConnected() {
  if (settings_.rootPath.empty()) {
    setRootConnected(std::nullopt);
    return;
  }
  // Only the newest check may report. If check 1 ends after check 2 was started, it finds the
  // counter at 2 and its answer is dropped.
  const std::uint64_t generation = ++rootCheckGeneration_;
  QPointer<ArchiveModel> self(this);
  std::string root = settings_.rootPath;
  std::optional<RootMount> mount = rootMount_;
  WorkerPool::shared().submit(
      [self, generation, root, mount] {
        bool connected = isArchiveRootConnected(root, mount, MountTable::current());
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation, connected] {
              // Runs on the model's own thread, where the members may be read; the model can be
              // gone by then, hence the test of self first.
              if (self && self->rootCheckGeneration_ == generation) self->setRootConnected(connected);
            },
            Qt::QueuedConnection);
      },
      Priority::utility);
}

// Tries the network address first if its scheme is one of the four for shares, then the folder
// given. Another address is only complained about when there is no folder to open. Returns the
// message to show, empty if there is nothing to report, which includes the case of no address and
// no folder.
QString ArchiveModel::connectArchive(const QString& path) {
  const QString address = QString::fromStdString(settings_.networkURL).trimmed();
  QUrl url(address);
  const QString scheme = url.scheme().toLower();
  QString problem;
  if (url.isValid() && (scheme == "smb" || scheme == "afp" || scheme == "nfs" || scheme == "cifs")) {
    // True means only that the request was handed to the desktop, not that the share is mounted.
    if (!QDesktopServices::openUrl(url)) {
      problem = QStringLiteral("Nothing on this computer opens \u201c%1\u201d. Connect the NAS in your file manager, "
                               "then choose a folder on it.").arg(address);
    }
  } else if (!path.isEmpty()) {
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
      problem = QStringLiteral("The folder \u201c%1\u201d could not be opened.").arg(path);
    }
  } else if (!address.isEmpty()) {
    problem = QStringLiteral("\u201c%1\u201d is not the address of a shared folder: it starts with smb://, nfs://, "
                             "afp:// or cifs://.").arg(address);
  }
  // Opening returns before the share is mounted, so the state is checked a second later; with a
  // library attached, the mount watcher catches a mount that takes longer.
  scheduleVolumeCheck();
  return problem;
}

// ---- planning and starting -------------------------------------------------------

void ArchiveModel::beginArchive(const QStringList& paths, bool move) {
  std::vector<std::string> list;
  for (const QString& p : paths) list.push_back(p.toStdString());
  beginArchive(list, move);
}

// Opens the sheet for a new set of folders: clears what the last archive left, then plans on a
// worker and turns ready when the preview arrives. Does nothing if the paths come down to no
// folder.
void ArchiveModel::beginArchive(const std::vector<std::string>& paths, bool move) {
  std::vector<std::filesystem::path> folders = archiveFolders(paths);
  if (folders.empty()) return;
  if (folders_ != folders) {
    folders_ = folders;
    emit foldersChanged();
  }
  setIncludeExports(settings_.includeExports);
  // Backing up needs a place to back up to, so the setting alone does not switch it on.
  setBackUpExports(settings_.backUpExports && !settings_.exportBackupRootPath.empty());
  // Without move no choice is made in advance, and canStart() stays false until the user makes
  // one.
  setLocalChoice(move ? std::optional(ArchiveLocalChoice::move) : std::nullopt);
  setCollectionPreview(std::nullopt);
  ++collectionGeneration_;  // a collection still being looked at is dropped
  setRejectedChoice(std::nullopt);
  setSummary(std::nullopt);
  setProgress(std::nullopt);
  setPreview(std::nullopt);
  // Both carry a paused run over to its resumption; left in place, they would be handed to the run
  // of these new folders.
  finishedItems_.clear();
  partial_.clear();
  setStage(ArchiveStage::of(ArchiveStage::Case::planning));
  setPresented(true);
  refreshRootConnected();
  // The sheet is already open at this point and stays so, idle, as there is no destination to plan
  // for.
  if (settings_.rootPath.empty()) {
    setStage(ArchiveStage::of(ArchiveStage::Case::idle));
    return;
  }
  // Everything the worker needs is copied here, because the settings and the library may change
  // while it plans.
  FolderPlanInput input{folders, settings_.rootPath, volumeRoot(), settings_,
                        library_ ? library_->archiveLocations() : std::vector<ArchiveLocation>()};
  QPointer<ArchiveModel> self(this);
  std::shared_ptr<ArchiveEngine> engine = engine_;
  WorkerPool::shared().submit(
      [self, input = std::move(input), engine] {
        // Held by a shared pointer so that the closure can be copied on its way back without
        // copying the whole preview.
        auto preview = std::make_shared<ArchivePreview>(previewFolders(input, engine->io()));
        QMetaObject::invokeMethod(
            self.data(),
            [self, preview] {
              if (!self) return;
              self->setPreview(std::move(*preview));
              self->setStage(ArchiveStage::of(ArchiveStage::Case::ready));
            },
            Qt::QueuedConnection);
      },
      Priority::userInitiated);
}

// An id that matches no collection, or a library without an open store, does nothing.
void ArchiveModel::beginCollectionArchive(qint64 id) {
  if (!library_ || !library_->store()) return;
  for (const CollectionInfo& c : library_->store()->collections()) {
    if (c.id.rawValue == id) {
      beginCollectionArchive(c);
      return;
    }
  }
}

void ArchiveModel::beginCollectionArchive(const CollectionInfo& collection) {
  // Unlike for folders, the sheet is not opened at all without an archive folder.
  if (!library_ || settings_.rootPath.empty()) return;
  if (!folders_.empty()) {
    folders_.clear();
    emit foldersChanged();
  }
  setIncludeExports(settings_.includeExports);
  setBackUpExports(false);
  setLocalChoice(std::nullopt);
  setRejectedChoice(std::nullopt);
  setSummary(std::nullopt);
  setProgress(std::nullopt);
  setPreview(std::nullopt);
  setCollectionPreview(std::nullopt);
  finishedItems_.clear();
  partial_.clear();
  setStage(ArchiveStage::of(ArchiveStage::Case::planning));
  setPresented(true);
  refreshRootConnected();
  // Raised by each new archive, of folders as well, so a preview still being built for an earlier
  // collection is dropped when it arrives.
  const std::uint64_t generation = ++collectionGeneration_;
  std::shared_ptr<CatalogStore> store = library_->store();
  // The photos and the earlier archive are left empty here and read from the store on the worker.
  CollectionPreviewInput input{collection, {}, std::nullopt, settings_.rootPath, volumeRoot(), settings_};
  QPointer<ArchiveModel> self(this);
  std::shared_ptr<ArchiveEngine> engine = engine_;
  WorkerPool::shared().submit(
      [self, generation, store, input = std::move(input), engine]() mutable {
        try {
          input.candidates = store->archiveCandidates(input.collection.id);
        } catch (const std::exception&) {
          input.candidates.clear();  // the collection looks empty
        }
        // Kept apart from the reading of the photos, so that a failure in one still leaves the
        // result of the other.
        try {
          for (const CollectionArchive& a : store->collectionArchives()) {
            if (a.collectionID == input.collection.id) {
              input.existing = a;
              break;
            }
          }
        } catch (const std::exception&) {
          input.existing.reset();
        }
        auto built = std::make_shared<CollectionPreviewResult>(previewCollection(input, engine->io()));
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation, built] {
              if (!self || self->collectionGeneration_ != generation) return;
              // The archive folder may have been cleared in the settings while the worker was
              // busy.
              if (self->settings_.rootPath.empty()) {
                self->setStage(ArchiveStage::of(ArchiveStage::Case::idle));
                return;
              }
              // The stage turns ready last, so whoever reacts to it finds both previews in place.
              self->setCollectionPreview(std::move(built->collection));
              self->setPreview(std::move(built->preview));
              self->setStage(ArchiveStage::of(ArchiveStage::Case::ready));
            },
            Qt::QueuedConnection);
      },
      Priority::userInitiated);
}

// Counts the chosen export folder on a worker, then rebuilds the collection preview with it. An
// empty name means that no export folder is wanted.
void ArchiveModel::chooseExportFolder(const QString& folder) {
  if (!collectionPreview_ || settings_.rootPath.empty()) return;
  std::optional<std::filesystem::path> chosen;
  if (!folder.isEmpty()) chosen = std::filesystem::path(folder.toStdString());
  // The collection counter is only read here, while the choice counter is raised. Choosing A and
  // then B makes A's count arrive with an outdated number, so it cannot overwrite B.
  const std::uint64_t generation = collectionGeneration_;
  const std::uint64_t choice = ++exportChoiceGeneration_;
  QPointer<ArchiveModel> self(this);
  std::filesystem::path root = settings_.rootPath;
  ArchiveSettings settings = settings_;
  WorkerPool::shared().submit(
      [self, generation, choice, chosen, root, settings] {
        auto counts = countExportFolder(chosen);
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation, choice, chosen, root, settings, counts] {
              // A later collection, or a later choice, wins.
              if (!self || self->collectionGeneration_ != generation || !self->collectionPreview_) return;
              if (self->exportChoiceGeneration_ != choice) return;
              // Builds on the preview as it is now, not as it was when the count began.
              self->setCollectionPreview(withExportFolder(*self->collectionPreview_, chosen, counts, root, settings));
            },
            Qt::QueuedConnection);
      },
      Priority::userInitiated);
}

// What happens to the local files must always be decided; what happens to rejected photos only if
// the collection contains any.
bool ArchiveModel::canStart() const {
  if (!localChoice_) return false;
  return !collectionPreview_ || collectionPreview_->rejected.empty() || rejectedChoice_.has_value();
}

void ArchiveModel::requestStart() {
  if (!canStart()) return;
  // An empty optional equals neither value, so a choice not made does not count as removing.
  const bool removes = localChoice_ == ArchiveLocalChoice::move || rejectedChoice_ == ArchiveRejectedChoice::remove;
  if (!removes || settings_.deleteLocalWithoutAsking) {
    start();
  } else {
    // Nothing starts in this case; only the request for a confirmation is raised.
    setConfirmDelete(true);
  }
}

void ArchiveModel::start() {
  // Checked again because resume() comes here without passing requestStart(), and a second run
  // must not begin beside the first.
  if (running_ || !canStart()) return;
  Perf::count(feature, 1);
  // The collection has to be tested first: planning one sets preview_ as well, so the other order
  // would run it as a folder archive.
  if (collectionPreview_) {
    startCollectionRun();
  } else if (preview_) {
    startFolderRun();
  }
}

// Returns a function that a run thread may call to have work done on the model's thread. Work from
// one thread is carried out in the order it was posted, and dropped if the model is gone.
std::function<void(std::function<void(ArchiveModel&)>)> ArchiveModel::poster() {
  QPointer<ArchiveModel> self(this);
  return [self](std::function<void(ArchiveModel&)> body) {
    QMetaObject::invokeMethod(
        self.data(), [self, body = std::move(body)] {
          if (self) body(*self);
        },
        Qt::QueuedConnection);
  };
}

// running_ is set before the thread exists, so no second start can slip in between; finishRun()
// clears it. The thread is kept for the destructor to join.
void ArchiveModel::launch(std::function<void()> body) {
  setRunning(true);
  runThreads_.emplace_back(std::move(body));
}

// Starts archiving the previewed folders, for the first time or after a pause. The run thread
// works on the copies in its input and changes the model only through posted calls.
void ArchiveModel::startFolderRun() {
  if (!preview_ || settings_.rootPath.empty()) return;
  setStage(ArchiveStage::of(ArchiveStage::Case::running));
  setSummary(std::nullopt);
  setUserPaused(false);
  // Each run gets a control of its own, so a cancel or pause meant for an earlier run cannot act
  // on it.
  control_ = std::make_shared<ArchiveControl>();
  // Otherwise a later resume() would start the old backup instead of this run.
  pausedBackup_.reset();
  FolderRunInput in;
  in.preview = *preview_;
  in.volumeRoot = volumeRoot();
  in.localChoice = localChoice_;
  // Empty on a first start; after a pause, they hold what the last run reported as done and as
  // half done.
  in.finishedItems = finishedItems_;
  in.partial = partial_;
  in.store = library_ ? library_->store() : nullptr;
  in.engine = engine_;
  in.control = control_;
  // The one link that stays live: settings and switches changed during the run reach it through
  // here.
  in.shared = shared_;
  auto post = poster();
  launch([post, in = std::move(in)]() mutable {
    RunCallbacks callbacks{[post](std::string s) { post([s](ArchiveModel& m) { m.setStatusLine(s); }); },
                           [post](const ArchiveProgress& p) { post([p](ArchiveModel& m) { m.setProgress(p); }); }};
    auto end = std::make_shared<RunEnd>(runFolderArchive(std::move(in), callbacks));
    post([end](ArchiveModel& m) {
      // Stored before finishRun() announces a pause, because a resume set off by that signal
      // already reads them.
      m.finishedItems_ = end->finishedItems;
      m.partial_ = end->partial;
      m.finishRun(*end, false);
      // After finishRun(), which refreshes the library, so the new folder is opened in a library
      // that has seen the move.
      m.followMovedFolder(end->movedFolders);
    });
  });
}

// Starts archiving the previewed collection. No finished items are kept for it, so resuming after
// a pause starts again from the same preview.
void ArchiveModel::startCollectionRun() {
  if (!collectionPreview_ || settings_.rootPath.empty() || !library_ || !localChoice_) return;
  setStage(ArchiveStage::of(ArchiveStage::Case::running));
  setSummary(std::nullopt);
  setUserPaused(false);
  control_ = std::make_shared<ArchiveControl>();
  pausedBackup_.reset();
  CollectionRunInput in;
  in.preview = *collectionPreview_;
  in.volumeRoot = volumeRoot();
  in.localChoice = localChoice_;
  in.rejectedChoice = rejectedChoice_;
  in.store = library_->store();
  in.engine = engine_;
  in.control = control_;
  in.shared = shared_;
  // Rejected files go to the desktop's trash rather than being deleted; false tells the run that a
  // file could not be moved.
  in.trash = [](const std::filesystem::path& file) { return QFile::moveToTrash(QString::fromStdString(file.string())); };
  auto post = poster();
  launch([post, in = std::move(in)] {
    RunCallbacks callbacks{[post](std::string s) { post([s](ArchiveModel& m) { m.setStatusLine(s); }); },
                           [post](const ArchiveProgress& p) { post([p](ArchiveModel& m) { m.setProgress(p); }); }};
    auto end = std::make_shared<RunEnd>(runCollectionArchive(in, callbacks));
    post([end](ArchiveModel& m) {
      // Comes first so that the library has the new archive record by the time the stage changes.
      if (m.library_) m.library_->reloadCollectionArchives();
      m.finishRun(*end, false);
    });
  });
}

// The common end of all three kinds of run, on the model's thread. running_ is cleared before the
// stage changes, since resume() and start() refuse while it is set.
void ArchiveModel::finishRun(const RunEnd& end, bool backup) {
  setProgress(std::nullopt);
  setRunning(false);
  refreshLibrary();
  if (end.kind == RunEnd::Kind::paused) {
    setStage(ArchiveStage::paused(end.message));
    // A paused backup shows its message alone, without the advice on reconnecting.
    setStatusLine(backup ? end.message : end.message + reconnectHint);
    return;
  }
  // Set before the stage, so the finished view has its results when it appears.
  setSummary(end.summary);
  setStage(ArchiveStage::of(ArchiveStage::Case::finished));
  setShowFinishedToast(true);
  setStatusLine(end.summary.headline);
}

// If the library shows a folder that the run has moved, shows it at its new place. Only an exact
// match counts, with both paths normalized; other views stay as they are.
void ArchiveModel::followMovedFolder(const std::map<std::string, std::filesystem::path>& moved) {
  if (!library_ || library_->scope().kind != LibraryScope::Kind::folder) return;
  const auto it = moved.find(normalizedArchivePath(library_->scope().path));
  if (it != moved.end()) library_->setScope(LibraryScope::folder(normalizedArchivePath(it->second.string())));
}

void ArchiveModel::refreshLibrary() {
  if (!library_) return;
  library_->refreshAfterExternalChange();
  library_->verifyFiles();
}

// ---- run control -------------------------------------------------------------------

void ArchiveModel::pause() {
  if (control_) control_->pause();
  setUserPaused(true);
}

// Either starts a new run, if the last one ended as paused, or lets the waiting one go on.
void ArchiveModel::resume() {
  if (stage_.is(ArchiveStage::Case::paused)) {
    // Needed here because startBackupRun(), unlike start(), does not look at running_ itself.
    if (running_) return;
    if (pausedBackup_) {
      startBackupRun(*pausedBackup_);  // the paused backup runs again; nothing else starts
    } else {
      start();
    }
    return;
  }
  if (control_) control_->resume();
  setUserPaused(false);
}

// Only asks the run to stop; the stage changes when the run reports back through finishRun().
void ArchiveModel::cancel() {
  if (control_) control_->cancel();
  setUserPaused(false);
}

// Hides the sheet. While planning, running or paused the stage is kept, so reopening the sheet
// shows the same state.
void ArchiveModel::close() {
  setPresented(false);
  if (stage_.is(ArchiveStage::Case::ready) || stage_.is(ArchiveStage::Case::finished)) {
    setStage(ArchiveStage::of(ArchiveStage::Case::idle));
  }
}

std::optional<std::string> ArchiveModel::locateMovedFolder(const std::string& folderPath,
                                                           const std::string& manifestHash,
                                                           const std::vector<FolderFile>& files) {
  std::vector<ExpectedFile> expected;
  expected.reserve(files.size());
  // Reduced to bare names and sizes, the only details the search compares.
  for (const FolderFile& f : files) expected.emplace_back(f.fileName, f.size);
  return findMovedArchiveFolder(folderPath, manifestHash, expected);
}

std::set<std::string> ArchiveModel::archivingFolderPaths() const {
  std::set<std::string> out;
  const bool active = stage_.is(ArchiveStage::Case::running) || stage_.is(ArchiveStage::Case::paused);
  // Empty also during an export backup, which pausedBackup_ marks from its start: preview_ may
  // then still list the folders of an earlier archive.
  if (!active || collectionPreview_ || !preview_ || pausedBackup_) return out;
  for (const ArchiveItemPreview& item : preview_->items) out.insert(item.source.string());
  return out;
}

std::optional<CollectionID> ArchiveModel::archivingCollection() const {
  const bool active = stage_.is(ArchiveStage::Case::running) || stage_.is(ArchiveStage::Case::paused);
  if (!active || !collectionPreview_) return std::nullopt;
  return collectionPreview_->id;
}

std::optional<double> ArchiveModel::archiveFraction() const {
  if (!progress_) return std::nullopt;
  return progressFraction(*progress_);
}

// ---- export backup -----------------------------------------------------------------------

bool ArchiveModel::shouldOfferExportBackup(const std::filesystem::path& exportFolder) const {
  return settings_.isConfigured() && settings_.backUpExports && !settings_.exportBackupRootPath.empty() &&
         !stage_.is(ArchiveStage::Case::running) && !offeredBackups_.contains(exportFolder.string());
}

void ArchiveModel::declineExportBackup(const std::filesystem::path& exportFolder) {
  // insert() tells whether the folder is new, so declining twice emits one signal.
  if (offeredBackups_.insert(exportFolder.string()).second) emit offeredBackupsChanged();
}

void ArchiveModel::startExportBackup(const std::filesystem::path& exportFolder) {
  // Accepting also counts as an answer, so the offer goes away even if the backup cannot start
  // just now.
  declineExportBackup(exportFolder);
  if (settings_.exportBackupRootPath.empty() || running_) return;
  Perf::count(feature, 1);
  startBackupRun(exportFolder);
}

bool ArchiveModel::shouldOfferExportBackup(const QString& exportFolder) const {
  return !exportFolder.isEmpty() && shouldOfferExportBackup(std::filesystem::path(exportFolder.toStdString()));
}

void ArchiveModel::declineExportBackup(const QString& exportFolder) {
  if (!exportFolder.isEmpty()) declineExportBackup(std::filesystem::path(exportFolder.toStdString()));
}

void ArchiveModel::startExportBackup(const QString& exportFolder) {
  if (!exportFolder.isEmpty()) startExportBackup(std::filesystem::path(exportFolder.toStdString()));
}

QStringList ArchiveModel::offeredBackupList() const {
  QStringList out;
  for (const std::string& path : offeredBackups_) out << QString::fromStdString(path);
  return out;
}

QString ArchiveModel::exportBackupName() const {
  std::filesystem::path root(settings_.exportBackupRootPath);
  while (root.has_relative_path() && root.filename().empty()) root = root.parent_path();  // "/a/b/" names b
  // A root such as / has no name, and neither has an empty path; both give the general wording
  // below.
  const std::string name = root.filename().string();
  return name.empty() ? QStringLiteral("your backup") : QString::fromStdString(name);
}

void ArchiveModel::startBackupRun(const std::filesystem::path& exportFolder) {
  setStage(ArchiveStage::of(ArchiveStage::Case::running));
  setSummary(std::nullopt);
  setUserPaused(false);
  control_ = std::make_shared<ArchiveControl>();
  // Set for the whole run, not just once it pauses. On resumption exportFolder refers to the value
  // inside pausedBackup_ itself, so clearing that first, as the other runs do, would destroy the
  // argument.
  pausedBackup_ = exportFolder;
  BackupRunInput in{exportFolder, backupDestinationFor(settings_.exportBackupRootPath, exportFolder),
                    MountInfo::volumeRootOrPath(settings_.exportBackupRootPath), engine_, control_, shared_};
  auto post = poster();
  launch([post, in = std::move(in)] {
    RunCallbacks callbacks{[post](std::string s) { post([s](ArchiveModel& m) { m.setStatusLine(s); }); },
                           [post](const ArchiveProgress& p) { post([p](ArchiveModel& m) { m.setProgress(p); }); }};
    auto end = std::make_shared<RunEnd>(runExportBackup(in, callbacks));
    post([end](ArchiveModel& m) {
      // After a pause the folder stays remembered, so resume() repeats the backup. After any other
      // end it is forgotten, before finishRun() emits its signals.
      if (end->kind == RunEnd::Kind::paused) {
        m.partial_.clear();
      } else {
        m.pausedBackup_.reset();
      }
      m.finishRun(*end, true);
    });
  });
}

}  // namespace zelto

#include "moc_archive_model.cpp"
