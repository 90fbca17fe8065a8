// Catalog upkeep: backups, file checks, relinking and folder names; the
// archive and offline state mirrored for the sidebar and the editors.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

#include "app/library/library_model.h"
#include "catalog/db/database_writer.h"
#include "platform/dispatch/idle_priority.h"
#include "photo/mount_info.h"
#include "platform/core/unicode.h"
#include "platform/core/uuid.h"
#include "raw/raw_file_opener.h"

namespace zelto {

struct LibraryModel::VerifyOutcome {
  std::int64_t relinkedFolders = 0;
  std::optional<CatalogStore::VerifyReport> report;
  std::optional<std::int64_t> missing, offline;
  std::vector<SilentVolume> silent;  // the volumes of the files that did not answer
  bool whole = true;                 // every file was checked
  std::string error;

  /// The report of `check`, then the catalog's missing and offline counts;
  /// the error in words when either throws.
  template <class Check>
  void take(CatalogStore& s, Check check) {
    try {
      report = check();
      if (!report->unanswered.empty()) silent = zelto::silentVolumes(report->unanswered, MountTable::current());
      missing = s.missingFileCount();
      offline = s.offlineFileCount();
    } catch (...) {
      error = currentErrorDescription();
    }
  }
};

namespace {

struct ArchiveSnapshot {
  std::vector<ArchiveLocation> locations;
  ArchiveUsage usage;
  std::set<std::string> disconnected, lost;
  VolumesMounted unconfirmed;
};

struct SidebarLists {
  std::optional<std::vector<FolderNode>> folders;
  std::optional<std::map<std::string, std::string>> aliases;
  std::optional<std::vector<CollectionInfo>> collections;
  std::optional<std::vector<CollectionNode>> tree;
};

template <class F>
auto readOrNone(F&& f) -> std::optional<decltype(f())> {
  try {
    return f();
  } catch (...) {
    return std::nullopt;
  }
}

// The longest a look at a silent volume waits for it.
constexpr std::chrono::seconds kSilentLookLimit{2};

std::string parentFolder(const std::string& path) {
  return std::filesystem::path(path).parent_path().string();
}

// `available` as yes or no: a volume that does not answer is not reachable now.
std::function<bool(const std::string&)> reachable(const CatalogStore::VolumeCheck& available) {
  return [&available](const std::string& root) { return available(root).value_or(false); };
}

// Each moved archive folder that is gone from its place on a connected
// volume and that `locate` finds elsewhere is pointed at its new place; a
// failure with one folder leaves the others to be handled. Returns how many
// folders were relinked. Runs on a worker.
std::int64_t relinkMovedArchiveFolders(CatalogStore& s, const LibraryModel::MovedFolderLocator& locate,
                                       const CatalogStore::VolumeCheck& available) {
  if (!locate) return 0;
  std::vector<ArchiveLocation> locations;
  try {
    locations = s.archiveLocations();
  } catch (...) {
    return 0;
  }
  std::int64_t relinked = 0;
  for (const ArchiveLocation& l : locations) {
    if (l.state != ArchiveLocationState::moved) continue;
    try {
      const std::vector<FolderFile> files = s.folderFiles(l.folderPath);
      if (files.empty()) continue;
      std::error_code ec;
      if (!l.isVolumeAvailable(reachable(available)) || std::filesystem::exists(l.folderPath, ec) || ec) continue;
      const std::optional<std::string> found = locate(l.folderPath, l.manifestHash.value_or(""), files);
      if (!found) continue;
      s.relinkArchivePaths(l.folderPath, *found);
      ++relinked;
    } catch (...) {
      continue;  // this folder stays as it is; the next one is looked at
    }
  }
  return relinked;
}

}  // namespace

// ---- maintenance ------------------------------------------------------------

void LibraryModel::setMissingCount(std::int64_t v) {
  if (missingCount_ == v) return;
  missingCount_ = v;
  emit missingCountChanged();
}

void LibraryModel::setOfflineCount(std::int64_t v) {
  if (offlineCount_ == v) return;
  offlineCount_ = v;
  emit offlineCountChanged();
}

bool LibraryModel::setSilentVolumes(std::vector<SilentVolume> v) {
  const bool changed = silentVolumes_ != v;
  silentVolumes_ = std::move(v);
  watchSilent();
  if (changed) emit silentVolumesChanged();
  return changed;
}

void LibraryModel::watchSilent() {
  if (silentVolumes_.empty() && silentFiles_.empty()) {
    silentWatch_.stop();
  } else if (!silentWatch_.isActive()) {
    silentWatch_.start();
  }
}

void LibraryModel::addSilentFiles(const std::vector<std::string>& found) {
  std::size_t before = silentFiles_.size();
  silentFiles_.insert(found.begin(), found.end());
  watchSilent();
  if (silentFiles_.size() != before) restateFiles(found);
}

void LibraryModel::dropSilentFiles(const std::vector<std::string>& answering) {
  std::size_t dropped = 0;
  for (const std::string& path : answering) dropped += silentFiles_.erase(path);
  watchSilent();
  if (dropped > 0) restateFiles(answering);
}

void LibraryModel::restateFiles(const std::vector<std::string>& files) {
  const std::set<std::string> paths(files.begin(), files.end());
  for (auto& [id, summary] : cache_) {
    if (paths.contains(summary.absolutePath)) summary = withVolumeState(std::move(summary));
  }
  for (const auto& [id, cell] : cells_) {
    if (cell->summary() && paths.contains(cell->summary()->absolutePath))
      cell->updateSummary(withVolumeState(*cell->summary()));
  }
  ++summaryRevision_;
  emit summaryRevisionChanged();
}

void LibraryModel::fileAnsweredLate(const std::string& path) {
  dropSilentFiles({path});
  askPreviewsAgain(path);
}

void LibraryModel::askPreviewsAgain(const std::string& path) {
  for (const auto& [id, cell] : cells_)
    if (cell->summary() && cell->summary()->absolutePath == path) cell->bumpPreviewTick();
}

void LibraryModel::addSilentVolumes(const std::vector<SilentVolume>& found) {
  if (setSilentVolumes(withSilentVolumes(silentVolumes_, found))) reloadCellSummaries();
}

void LibraryModel::reloadCellSummaries() {
  cache_.clear();
  summarySeq_.clear();
  reloadAllCells();
  ++summaryRevision_;
  emit summaryRevisionChanged();
}

ImageSummary LibraryModel::withVolumeState(ImageSummary s) const {
  s.isUnanswered = silentVolumeOf(s.absolutePath) != nullptr;
  s.isFileUnanswered = !s.isUnanswered && silentFiles_.contains(s.absolutePath);
  s.isBeingRead = !s.isUnanswered && !s.isFileUnanswered && unreadPreviews_.contains(s.absolutePath);
  return s;
}

bool LibraryModel::readsAhead(const ImageSummary& s) const {
  if (s.isOffline || s.isUnanswered || s.isFileUnanswered) return false;
  return (silentVolumes_.empty() || !silentVolumeOf(s.absolutePath)) &&
         (silentFiles_.empty() || !silentFiles_.contains(s.absolutePath));
}

namespace {

// What a look at the silent volumes and files found: whether a volume
// answers, and which files do.
struct SilentLook {
  bool volumeAnswers = false;
  std::vector<std::string> filesAnswering;
};

// How often a file whose previews got no answer, then answered the look
// after, has its cells ask again in a session: a share that is only slow
// (its look waited its turn past the cell's patience) shows the thumbnail,
// and a file whose preview fails each time, though it answers, does not
// have it asked for without end.
constexpr int kPreviewAsksAgain = 3;

}  // namespace

// What a look at a file whose previews got no answer found: that it
// answers now (its cells ask again), that it does not while its volume
// does, or the volume it lies on, which does not answer.
struct LibraryModel::UnreadLook {
  bool answered = false;
  std::vector<SilentVolume> volumes;
};

void LibraryModel::lookAtSilentVolumes() {
  if ((silentVolumes_.empty() && silentFiles_.empty()) || lookingAtSilent_) return;
  lookingAtSilent_ = true;
  std::vector<std::string> mountPoints;
  for (const SilentVolume& v : silentVolumes_) mountPoints.push_back(v.mountPoint);
  std::vector<std::string> files(silentFiles_.begin(), silentFiles_.end());
  inBackground(
      [mountPoints, files](CatalogStore&) {
        // On the opener's threads: a volume still stalled answers nothing
        // at once, and holds no thread of the pool; so does a file whose
        // last look still hangs, so that no file is looked at twice at once.
        SilentLook found;
        RawFileOpener& opener = RawFileOpener::shared();
        for (const std::string& at : mountPoints)
          found.volumeAnswers = opener.status(at, RawFileOpener::Clock::now() + kSilentLookLimit) || found.volumeAnswers;
        for (const std::string& path : files)
          if (opener.status(path, RawFileOpener::Clock::now() + kSilentLookLimit)) found.filesAnswering.push_back(path);
        return found;
      },
      [this](Outcome<SilentLook> o) {
        lookingAtSilent_ = false;
        if (!o.ok()) return;
        dropSilentFiles(o.value->filesAnswering);
        if (o.value->volumeAnswers) verifyFiles([this] { writeOwedSidecars(); });
      },
      Priority::utility);
}

void LibraryModel::previewNotRead(const std::string& path) {
  if (silentVolumeOf(path) || silentFiles_.contains(path)) return;
  if (!unreadPreviews_.insert(path).second) return;  // waiting for its look, or looked at now
  unreadWaiting_.push_back(path);
  restateFiles({path});  // its cells say that it is being read
  lookAtUnreadPreviews();
}

void LibraryModel::lookAtUnreadPreviews() {
  while (!unreadWaiting_.empty() && unreadLooks_ < RawFileOpener::steadyOpensPerVolume) {
    const std::string path = unreadWaiting_.front();
    // A file that is gone or is no photo answers; one that is only slow
    // answers once its open does. One whose volume is stalled does not,
    // and once that is known, its volume's further files fail at once.
    // One file that does not answer while others of its volume do leaves
    // its volume answering: it is held alone. A look at a file that hangs
    // waits seconds for its verdict, so each runs on a thread of its own
    // (never holding a worker of the shared pool) beside the others, and
    // each is told as it ends: the files that answer do not wait for the
    // verdicts on those that hang.
    try {
      std::thread([gate = gate_, this, path] {
        RawFileOpener& opener = RawFileOpener::shared();
        UnreadLook found;
        found.answered = opener.statusOrVerdict(path).has_value();
        if (!found.answered && opener.volumeKnownNotToAnswer(path))
          found.volumes = zelto::silentVolumes({path}, MountTable::current());
        gate->post([this, path, found = std::move(found)] { unreadPreviewLooked(path, found); });
      }).detach();
    } catch (const std::system_error&) {
      return;  // no thread to be had now: the next file whose preview got no answer tries again
    }
    unreadWaiting_.pop_front();
    ++unreadLooks_;
  }
}

void LibraryModel::unreadPreviewLooked(const std::string& path, const UnreadLook& found) {
  --unreadLooks_;
  unreadPreviews_.erase(path);
  restateFiles({path});
  if (found.answered) {
    if (++previewAsksAgain_[path] <= kPreviewAsksAgain) askPreviewsAgain(path);
  } else if (!found.volumes.empty()) {
    addSilentVolumes(found.volumes);
  } else {
    addSilentFiles({path});
  }
  lookAtUnreadPreviews();
}

void LibraryModel::setFolders(std::vector<FolderNode> f) {
  if (folders_ == f) return;
  folders_ = std::move(f);
  emit foldersChanged();
}

struct LibraryModel::BackupRun {
  bool hadNone = false;        // no backup in the folder held a catalog before the run
  bool nothingToKeep = false;  // the catalog held no photo: no backup was made
  std::string error;           // why the backup failed; empty when it did not
};

void LibraryModel::backUpCatalogIfDue(std::function<void()> done) {
  if (catalogIsTemporary_) {
    if (done) done();
    return;
  }
  if (catalogIsReadOnly_) {  // no room or no right to write a backup beside it
    verifyFiles([this, done] {
      startBackgroundWork();
      if (done) done();
    });
    return;
  }
  if (backupRunning_) {
    backupsWaiting_.push_back([this, done] { backUpCatalogIfDue(done); });
    return;
  }
  runBackup(86400.0, BackupPriority::idle, [this, done](const BackupRun& run) {
    backupOwed_ = run.hadNone;
    sayBackupFailure(run);
    verifyFiles([this, done] {
      startBackgroundWork();
      if (done) done();
    });
  });
}

void LibraryModel::backUpOwedCatalog() {
  if (!backupOwed_ || catalogIsTemporary_ || catalogIsReadOnly_) return;
  if (backupRunning_) {  // looked at again once that run has ended
    backupsWaiting_.push_back([this] { backUpOwedCatalog(); });
    return;
  }
  // Whatever the start made (of an import's first photos, as they came in)
  // is no reason to wait: the photos the session brought are backed up now.
  // It runs at the session's own priority: it comes while the photos are
  // looked at, not with the start's first reads, and the model's end waits
  // for it, which on a machine busy on every core a thread of the idle
  // class would hold up to the end's deadline, cutting the end's writes.
  runBackup(0.0, BackupPriority::normal, [this](const BackupRun& run) {
    backupOwed_ = run.nothingToKeep;
    sayBackupFailure(run);
  });
}

void LibraryModel::sayBackupFailure(const BackupRun& run) {
  if (run.error.empty()) return;
  const std::string text = "Automatic catalog backup failed: " + run.error;
  std::fprintf(stderr, "Zelto: %s\n", text.c_str());
  setLastingErrorMessage(text);  // said at the start, maybe before anyone looks
}

void LibraryModel::runBackup(double intervalSeconds, BackupPriority priority,
                             std::function<void(const BackupRun&)> finished) {
  backupRunning_ = true;
  auto ended = [this, finished = std::move(finished)](const BackupRun& run) {
    backupRunning_ = false;
    finished(run);
    if (backupRunning_ || backupsWaiting_.empty()) return;
    auto next = std::move(backupsWaiting_.front());
    backupsWaiting_.pop_front();
    next();
  };
  // The copy and its integrity check keep a core busy for seconds on a
  // large catalog: on a thread of the idle class they never take a core or
  // the disk from the first scroll's reads. The thread before it has
  // posted its end and is ending: joining it here waits for nothing.
  backup_ = std::jthread([store = store_, gate = gate_, folder = dataDirectory_ / "Backups", intervalSeconds, priority,
                          ended = std::move(ended)](std::stop_token stop) mutable {
    if (priority == BackupPriority::idle) lowerCallingThreadToIdle();
    auto run = std::make_shared<BackupRun>();
    try {
      run->hadNone = CatalogBackups::listCatalogs(folder).empty();
      // A catalog without photos has nothing to keep.
      run->nothingToKeep = store->imageCount() == 0;
      if (!run->nothingToKeep)
        CatalogBackups::backUpIfDue(*store, folder, 10, std::chrono::system_clock::now(), intervalSeconds, stop);
    } catch (const BackupCancelled&) {
      return;  // the model is going
    } catch (...) {
      run->error = currentErrorDescription();
    }
    gate->post([run, ended = std::move(ended)]() mutable { ended(*run); });
  });
}

void LibraryModel::verifyFiles(std::function<void()> done) {
  if (catalogIsTemporary_) {  // nothing of a temporary catalog is checked against the disk
    if (done) done();
    return;
  }
  inBackground(
      [locate = movedFolderLocator_, available = volumeCheck(), readOnly = catalogIsReadOnly_](CatalogStore& s) {
        VerifyOutcome out;
        // A catalog open read-only is shown as it was last checked.
        if (!readOnly) out.relinkedFolders = relinkMovedArchiveFolders(s, locate, available);
        out.take(s, [&] { return readOnly ? CatalogStore::VerifyReport{} : s.verifyFiles(available); });
        return out;
      },
      [this, done](Outcome<VerifyOutcome> o) { showVerifyOutcome(std::move(o), done); },
      Priority::utility);
}

void LibraryModel::recheckOriginals(std::vector<std::string> paths, std::function<void()> done) {
  // A catalog open read-only keeps the file states it was last checked with.
  if (catalogIsTemporary_ || catalogIsReadOnly_ || paths.empty()) {
    if (done) done();
    return;
  }
  inBackground(
      [paths = std::move(paths), available = volumeCheck()](CatalogStore& s) {
        VerifyOutcome out;
        out.whole = false;
        out.take(s, [&] { return s.verifyFilesAt(paths, available); });
        return out;
      },
      [this, done](Outcome<VerifyOutcome> o) { showVerifyOutcome(std::move(o), done); },
      Priority::userInitiated);
}

void LibraryModel::showVerifyOutcome(Outcome<VerifyOutcome> o, std::function<void()> done) {
  if (o.value && o.value->missing) setMissingCount(*o.value->missing);
  if (o.value && o.value->offline) setOfflineCount(*o.value->offline);
  if (!o.ok() || !o.value->error.empty()) {
    setErrorMessage("Could not verify files: " + (o.ok() ? o.value->error : o.error));
    if (done) done();
    return;
  }
  const CatalogStore::VerifyReport r = *o.value->report;
  const std::int64_t relinked = o.value->relinkedFolders;
  const bool silentChanged =
      setSilentVolumes(o.value->whole ? o.value->silent : withSilentVolumes(silentVolumes_, o.value->silent));
  refreshArchiveState([this, r, relinked, silentChanged, done] {
    if (r.nowMissing > 0 || r.restored > 0 || r.nowOffline > 0 || r.backOnline > 0 || relinked > 0 ||
        silentChanged) {
      reloadCellSummaries();
    }
    if (done) done();
  });
}

void LibraryModel::reconcileMovedArchiveFolders(std::function<void(std::int64_t)> done) {
  inBackground([locate = movedFolderLocator_, available = volumeCheck()](CatalogStore& s) {
                 return relinkMovedArchiveFolders(s, locate, available);
               },
               [done](Outcome<std::int64_t> o) {
                 if (done) done(o.ok() ? *o.value : 0);
               },
               Priority::utility);
}

void LibraryModel::relinkFolder(const std::string& oldPath, const std::filesystem::path& newLocation,
                                std::function<void()> done) {
  bool archived = false;
  for (const ArchiveLocation& l : archiveLocations_) {
    archived = archived || (l.state == ArchiveLocationState::moved && l.folderPath == oldPath);
  }
  inBackground(
      [archived, oldPath, newPath = newLocation.string()](CatalogStore& s) {
        return archived ? s.relinkArchivePaths(oldPath, newPath) : s.relinkFolder(oldPath, newPath);
      },
      [this, done](Outcome<std::int64_t> o) {
        if (!o.ok()) {
          setErrorMessage("Relink failed: " + o.error);
          if (done) done();
          return;
        }
        const std::int64_t n = *o.value;
        setErrorMessage(std::nullopt);
        refreshAfterExternalChange();
        verifyFiles([this, n, done] {
          setSuccessMessage("Relinked " + std::to_string(n) + " file" + (n == 1 ? "" : "s") + ".");
          if (done) done();
        });
      });
}

void LibraryModel::renameFolder(const std::string& path, const std::optional<std::string>& name) {
  const std::string trimmed = trimmedWhitespace(name.value_or(""));
  std::optional<std::string> alias;
  if (!trimmed.empty() && trimmed != std::filesystem::path(path).filename().string()) alias = trimmed;
  if (alias) {
    folderAliases_[path] = *alias;
  } else {
    folderAliases_.erase(path);
  }
  emit folderAliasesChanged();
  inBackground(
      [path, alias](CatalogStore& s) {
        s.setFolderAlias(path, alias);
        return true;
      },
      [this](Outcome<bool> o) {
        if (o.ok()) return;
        setErrorMessage("Could not rename the folder: " + o.error);
        refreshAfterExternalChange();
      });
}

// ---- archive and offline state -------------------------------------------------

void LibraryModel::setOfflineNotice(std::optional<OfflineNotice> n) {
  if (offlineNotice_.has_value() == n.has_value() && (!n || *offlineNotice_ == *n)) return;
  offlineNotice_ = std::move(n);
  emit offlineNoticeChanged();
}

std::optional<ArchiveLocation> LibraryModel::archiveLocation(const std::string& path) const {
  for (const ArchiveLocation& l : archiveLocations_) {
    if (path == l.folderPath || path.starts_with(l.folderPath + "/")) return l;
  }
  return std::nullopt;
}

CatalogStore::VolumeCheck LibraryModel::volumeCheck() const {
  return [remembered = rememberedMounts_](const std::string& root) -> std::optional<bool> {
    // The root is looked at on the opener's threads first: a volume that
    // does not answer is said so (not gone: nothing tells it is), and the
    // checks that follow (its folder, its file system, who it is) would wait
    // as long as it does.
    if (!RawFileOpener::shared().status(root, RawFileOpener::Clock::now() + kSilentLookLimit)) return std::nullopt;
    return MountInfo::isAvailableVolume(root, remembered, MountTable::current());
  };
}

void LibraryModel::setRememberedMounts(std::vector<RememberedMount> mounts) { rememberedMounts_ = std::move(mounts); }

void LibraryModel::refreshArchiveState(std::function<void()> done) {
  inBackground(
      [available = volumeCheck()](CatalogStore& s) {
        ArchiveSnapshot snap;
        snap.locations = s.archiveLocations();
        snap.usage = readOrNone([&] { return s.archiveUsage(); }).value_or(ArchiveUsage{});
        // Each moved folder's volume as the catalog recorded it: its root,
        // and the file system that was there.
        for (const ArchiveLocation& l : snap.locations) {
          if (l.state != ArchiveLocationState::moved || snap.disconnected.contains(l.volumeRoot)) continue;
          const ArchiveLocation::VolumeState state = l.volumeState(reachable(available));
          if (state != ArchiveLocation::VolumeState::connected) snap.disconnected.insert(l.volumeRoot);
          if (state == ArchiveLocation::VolumeState::otherVolume || state == ArchiveLocation::VolumeState::unidentified)
            snap.unconfirmed.emplace(l.volumeRoot, state);
        }
        for (const ArchiveLocation& l : snap.locations) {
          if (l.state != ArchiveLocationState::moved || snap.disconnected.contains(l.volumeRoot)) continue;
          std::error_code ec;
          if (!std::filesystem::exists(l.folderPath, ec)) snap.lost.insert(l.folderPath);
        }
        return snap;
      },
      [this, done](Outcome<ArchiveSnapshot> o) {
        if (o.ok()) {
          const bool changed = archiveLocations_ != o.value->locations ||
                               archiveUsage_ != o.value->usage ||
                               disconnectedVolumes_ != o.value->disconnected ||
                               unconfirmedVolumes_ != o.value->unconfirmed ||
                               lostArchiveFolders_ != o.value->lost;
          archiveLocations_ = std::move(o.value->locations);
          archiveUsage_ = o.value->usage;
          disconnectedVolumes_ = std::move(o.value->disconnected);
          unconfirmedVolumes_ = std::move(o.value->unconfirmed);
          lostArchiveFolders_ = std::move(o.value->lost);
          if (changed) emit archiveStateChanged();
        }
        if (!o.ok()) {
          if (done) done();
          return;
        }
        reloadCollectionArchives(done);
      },
      Priority::utility);
}

void LibraryModel::reloadCollectionArchives(std::function<void()> done) {
  inBackground([](CatalogStore& s) { return s.collectionArchives(); },
               [this, done](Outcome<std::vector<CollectionArchive>> o) {
                 if (o.ok()) {
                   std::unordered_map<CollectionID, CollectionArchive> map;
                   for (const CollectionArchive& a : *o.value) map.emplace(a.collectionID, a);  // first wins
                   if (map != collectionArchives_) {
                     collectionArchives_ = std::move(map);
                     emit collectionArchivesChanged();
                   }
                 }
                 if (done) done();
               });
}

void LibraryModel::refreshAfterExternalChange(std::function<void()> done) {
  inBackground(
      [](CatalogStore& s) {
        SidebarLists lists;
        lists.folders = readOrNone([&] { return s.folders(); });
        lists.aliases = readOrNone([&] { return s.folderAliases(); });
        lists.collections = readOrNone([&] { return s.collections(); });
        lists.tree = readOrNone([&] { return s.collectionTree(); });
        return lists;
      },
      [this, done](Outcome<SidebarLists> o) {
        if (!o.ok()) {
          if (done) done();
          return;
        }
        if (o.value->aliases && *o.value->aliases != folderAliases_) {
          folderAliases_ = std::move(*o.value->aliases);
          emit folderAliasesChanged();
        }
        if (o.value->folders) setFolders(std::move(*o.value->folders));
        auto collections = std::move(o.value->collections);
        auto tree = std::move(o.value->tree);
        refreshArchiveState([this, collections, tree, done]() mutable {
          if (collections && *collections != collections_) {
            collections_ = std::move(*collections);
            emit collectionsChanged();
          }
          if (tree && *tree != collectionTree_) {
            collectionTree_ = std::move(*tree);
            emit collectionTreeChanged();
          }
          if (done) done();
        });
      });
}

bool LibraryModel::ensureOriginalsAvailable(const std::vector<ImageSummary>& photos,
                                            const std::string& action) {
  std::vector<const ImageSummary*> offline;
  for (const ImageSummary& s : photos) {
    if (s.isOffline) offline.push_back(&s);
  }
  if (offline.empty()) return false;
  OfflineNotice notice;
  notice.id = newUUIDString();
  notice.action = action;
  notice.count = static_cast<std::int64_t>(offline.size());
  if (auto location = archiveLocation(parentFolder(offline.front()->absolutePath))) {
    notice.volumeName = location->volumeName
                            ? *location->volumeName
                            : std::filesystem::path(location->volumeRoot).filename().string();
    notice.volumeRoot = location->volumeRoot;
  }
  setOfflineNotice(std::move(notice));
  return true;
}

std::vector<std::string> LibraryModel::archiveSourceFolders() {
  std::vector<std::string> folders;
  for (ImageID id : targetIDs()) {
    auto s = cache_.find(id);
    if (s == cache_.end()) {
      requestLoad(id);
      continue;
    }
    std::string folder = parentFolder(s->second.absolutePath);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  if (folders.empty() && list_.scope.kind == LibraryScope::Kind::folder) return {list_.scope.path};
  return folders;
}

}  // namespace zelto
