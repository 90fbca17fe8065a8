// Imports into the library: starting them and following their progress.
//
// Every stream is read on a thread of its own and its values come back as
// queued calls tagged with the stream's serial. The display follows one
// stream at a time, its owner: a folder import always takes it, a tracked
// stream takes it when the display is empty or shows a finished import.
// Every value of the owner is shown, so the bar follows its import to the
// end, and the finished value is cleared 3 s after the owner's stream ends.
// The imports of one run (a card import's batches) own the display
// together: it shows their sum, finished once the run has ended and every
// one of them has.
#include "app/library/library_model.h"
#include "app/library/library_model_private.h"

namespace zelto {

namespace {
constexpr std::int64_t kRefreshEvery = 500;
}  // namespace

void LibraryModel::setImportProgress(std::optional<ImportProgress> p) {
  if (importProgress_ == p) return;
  importProgress_ = p;
  emit importProgressChanged();
}

QVariantMap LibraryModel::importProgressMap() const {
  if (!importProgress_) return {};
  return {{"scanned", QVariant::fromValue(importProgress_->scanned)},
          {"imported", QVariant::fromValue(importProgress_->imported)},
          {"duplicates", QVariant::fromValue(importProgress_->duplicates)},
          {"failed", QVariant::fromValue(importProgress_->failed)},
          {"finished", importProgress_->finished}};
}

void LibraryModel::importFolder(const QString& folder) {
  importFolder(std::filesystem::path(folder.toStdString()));
}

bool LibraryModel::refuseImport() {
  if (!catalogIsReadOnly_) return false;
  setErrorMessage("Not imported: the catalog is open read-only because " + readOnlyReason_);
  return true;
}

void LibraryModel::importFolder(const std::filesystem::path& folder) {
  if (refuseImport()) return;
  for (auto& track : imports_) {
    if (track->folder && track->serial == folderImportSerial_) {
      track->cancelled = true;
      track->stream->cancel();
    }
  }
  lastImportFolder_ = folder;
  folderImportShown_ = 0;
  followImport(importer_->importFolder(folder), true);
}

void LibraryModel::importFiles(const std::vector<std::filesystem::path>& files, ImportDone done, std::uint64_t run) {
  if (files.empty()) return;
  if (refuseImport()) {
    if (done) done(ImportProgress{.failed = static_cast<std::int64_t>(files.size()), .finished = true});
    return;
  }
  followImport(importer_->importFiles(files), false, std::move(done), importRuns_.contains(run) ? run : 0);
}

void LibraryModel::trackImport(std::unique_ptr<ImportStream> stream) {
  followImport(std::move(stream), false);
}

void LibraryModel::cancelImport() {
  if (!importProgress_ || importProgress_->finished) return;
  for (auto& track : imports_) {
    if (track->serial == progressOwner_ || (track->run && track->run == progressOwner_)) track->stream->cancel();
  }
}

std::uint64_t LibraryModel::beginImportRun() {
  const std::uint64_t run = ++nextImportSerial_;  // never the serial of an import
  importRuns_[run];
  return run;
}

void LibraryModel::endImportRun(std::uint64_t run) {
  auto it = importRuns_.find(run);
  if (it == importRuns_.end()) return;
  it->second.open = false;
  if (it->second.values.empty()) {
    importRuns_.erase(it);
    return;
  }
  showImportRun(run);
  if (!importRuns_.contains(run)) backUpOwedCatalog();  // its last import had ended already
}

void LibraryModel::followImport(std::unique_ptr<ImportStream> stream, bool folder, ImportDone done, std::uint64_t run) {
  std::erase_if(imports_, [](const std::unique_ptr<ImportTrack>& t) { return t->watch.done->load(); });
  auto track = std::make_unique<ImportTrack>();
  track->serial = ++nextImportSerial_;
  track->run = run;
  track->folder = folder;
  track->stream = std::shared_ptr<ImportStream>(std::move(stream));
  if (folder) {
    folderImportSerial_ = track->serial;
    progressOwner_ = track->serial;
  }
  const std::uint64_t serial = track->serial;
  if (run) importRuns_[run].values[serial] = ImportProgress{};  // the run waits for its finished value
  track->watch.thread = std::jthread([this, gate = gate_, stream = track->stream, serial, folder, run,
                                      ended = track->watch.done, done = std::move(done)] {
    ImportProgress last;
    while (auto p = stream->next()) {
      last = *p;
      gate->post([this, serial, folder, run, p = *p] { importValue(serial, folder, run, p); });
    }
    gate->post([this, serial, folder, run, done, last] {
      importEnded(serial, folder, run);
      if (done) done(last);
    });
    *ended = true;
  });
  imports_.push_back(std::move(track));
}

void LibraryModel::showImportValue(std::uint64_t owner, const ImportProgress& p, bool mayTake) {
  if (mayTake && progressOwner_ != owner && (!importProgress_ || importProgress_->finished)) progressOwner_ = owner;
  if (progressOwner_ != owner) return;
  importClear_.stop();
  setImportProgress(p);
}

void LibraryModel::showImportRun(std::uint64_t run) {
  auto it = importRuns_.find(run);
  if (it == importRuns_.end()) return;
  ImportProgress sum;
  sum.finished = !it->second.open;
  for (const auto& [serial, value] : it->second.values) {
    sum.add(value);
    sum.finished = sum.finished && value.finished;
    if (value.duplicateOf) sum.duplicateOf = value.duplicateOf;
  }
  showImportValue(run, sum, true);
  if (!sum.finished) return;
  importRuns_.erase(it);
  if (progressOwner_ == run) importClear_.start();
}

void LibraryModel::importValue(std::uint64_t serial, bool folder, std::uint64_t run, const ImportProgress& p) {
  if (folder && serial != folderImportSerial_) return;  // a cancelled folder import
  if (auto it = importRuns_.find(run); it != importRuns_.end()) {
    it->second.values[serial] = p;
    showImportRun(run);
  } else if (!run) {
    showImportValue(serial, p, !folder);
  }
  if (folder) {
    // The grid catches up every kRefreshEvery photos; values while the walk goes on add none.
    const std::int64_t added = p.imported + p.duplicates;
    if (p.finished || added / kRefreshEvery > folderImportShown_ / kRefreshEvery) {
      folderImportShown_ = added;
      refreshAfterExternalChange();
    }
  } else if (p.finished) {
    refreshAfterExternalChange();
    startBackgroundWork();
  }
}

void LibraryModel::importEnded(std::uint64_t serial, bool folder, std::uint64_t run) {
  const bool cancelled = folder && serial != folderImportSerial_;
  if (auto it = importRuns_.find(run); !cancelled && it != importRuns_.end()) {
    // A stream that ended without its finished value holds its run no longer.
    it->second.values[serial].finished = true;
    showImportRun(run);
  }
  // Once the whole import has ended (a card's comes in batches, one run),
  // also of what a cancelled import brought.
  if (!importRuns_.contains(run)) backUpOwedCatalog();
  if (cancelled) return;
  const bool owner = progressOwner_ == (run ? run : serial);
  if (folder && owner && importProgress_ && importProgress_->finished) {
    if (!catalogIsTemporary_) verifyFiles();
    startBackgroundWork();
    loadLastImportStart();
  }
  if (owner && importProgress_ && importProgress_->finished) importClear_.start();
}

}  // namespace zelto
