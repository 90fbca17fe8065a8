// Imports into the library: starting them and following their progress.
//
// Every stream is read on a thread of its own and its values come back as
// queued calls tagged with the stream's serial. The display follows one
// stream at a time, its owner: a folder import always takes it, a tracked
// stream takes it when the display is empty or shows a finished import.
// Every value of the owner is shown, so the bar follows its import to the
// end, and the finished value is cleared 3 s after the owner's stream ends.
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

void LibraryModel::importFiles(const std::vector<std::filesystem::path>& files, ImportDone done) {
  if (files.empty()) return;
  if (refuseImport()) {
    if (done) done(ImportProgress{.failed = static_cast<std::int64_t>(files.size()), .finished = true});
    return;
  }
  followImport(importer_->importFiles(files), false, std::move(done));
}

void LibraryModel::trackImport(std::unique_ptr<ImportStream> stream) {
  followImport(std::move(stream), false);
}

void LibraryModel::followImport(std::unique_ptr<ImportStream> stream, bool folder, ImportDone done) {
  std::erase_if(imports_, [](const std::unique_ptr<ImportTrack>& t) { return t->watch.done->load(); });
  auto track = std::make_unique<ImportTrack>();
  track->serial = ++nextImportSerial_;
  track->folder = folder;
  track->stream = std::shared_ptr<ImportStream>(std::move(stream));
  if (folder) {
    folderImportSerial_ = track->serial;
    progressOwner_ = track->serial;
  }
  const std::uint64_t serial = track->serial;
  track->watch.thread = std::jthread([this, gate = gate_, stream = track->stream, serial, folder,
                                      ended = track->watch.done, done = std::move(done)] {
    ImportProgress last;
    while (auto p = stream->next()) {
      last = *p;
      gate->post([this, serial, folder, p = *p] { importValue(serial, folder, p); });
    }
    gate->post([this, serial, folder, done, last] {
      importEnded(serial, folder);
      if (done) done(last);
    });
    *ended = true;
  });
  imports_.push_back(std::move(track));
}

void LibraryModel::importValue(std::uint64_t serial, bool folder, const ImportProgress& p) {
  if (folder && serial != folderImportSerial_) return;  // a cancelled folder import
  if (!folder && progressOwner_ != serial && (!importProgress_ || importProgress_->finished)) {
    progressOwner_ = serial;
  }
  if (progressOwner_ == serial) {
    importClear_.stop();
    setImportProgress(p);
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

void LibraryModel::importEnded(std::uint64_t serial, bool folder) {
  backUpOwedCatalog();  // also of what a cancelled import brought
  const bool cancelled = folder && serial != folderImportSerial_;
  if (cancelled) return;
  const bool owner = progressOwner_ == serial;
  if (folder && owner && importProgress_ && importProgress_->finished) {
    if (!catalogIsTemporary_) verifyFiles();
    startBackgroundWork();
    loadLastImportStart();
  }
  if (owner && importProgress_ && importProgress_->finished) importClear_.start();
}

}  // namespace zelto
