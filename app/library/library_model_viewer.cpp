// The viewer's entry and exit, day selection and revealing files, as the
// grid, the filmstrip and their menu ask for them.
#include "app/library/library_model.h"

#include <QPointer>

#include "app/library/file_revealer.h"

namespace zelto {

void LibraryModel::openLoupe(std::optional<ImageID> id) {
  if (id) select(*id, false, false);
  if (!cursor_) return;
  if (mode_ != LibraryMode::loupe) marks_.begin(InteractionMarks::Kind::open);
  setMode(LibraryMode::loupe);
}

void LibraryModel::enterEdit(std::optional<ImageID> id, bool keepSelection, std::function<void()> entered) {
  if (!keepSelection) {
    if (auto target = id ? id : cursor_) select(*target, false, false);
  }
  if (!cursor_ || (mode_ == LibraryMode::loupe && isEditing_)) return;
  const ImageID photo = *cursor_;
  loadSummary(photo, [this, photo, entered = std::move(entered)](std::optional<ImageSummary> s) {
    if (cursor_ != photo) return;  // the cursor moved on meanwhile
    setMode(LibraryMode::loupe);
    // An original on a disconnected volume is shown, not edited; the notice says why.
    // Without a summary the editor still opens (and has nothing to load).
    if (s && ensureOriginalsAvailable({*s}, "edit")) return;
    setIsEditing(true);
    if (entered) entered();
  });
}

void LibraryModel::backToGrid() { setMode(LibraryMode::grid); }

void LibraryModel::exitEdit() { setIsEditing(false); }

void LibraryModel::switchStage(WorkflowStage stage) {
  if (stage == WorkflowStage::edit) {
    if (mode_ == LibraryMode::loupe && isEditing_) return;
    if (list_.flagFilter != FlagFilter::all) {
      enterEdit(std::nullopt, true);
      return;
    }
    flowSavedFilter_ = FlagFilter::all;
    const std::optional<ImageID> before = cursor_;
    setFlagFilter(FlagFilter::unrejected);
    // The cursor is looked up in the filtered list once it is in place, however
    // long the reload takes: a rejected cursor photo gives way to the first photo.
    whenListLoaded([this, before] {
      if ((!before || !index(*before)) && !ids_.empty()) select(ids_.front(), false, false);
      enterEdit(std::nullopt, true);
    });
    return;
  }
  if (flowSavedFilter_) {
    setFlagFilter(*flowSavedFilter_);
    flowSavedFilter_.reset();
  }
  if (mode_ != LibraryMode::grid) backToGrid();
}

void LibraryModel::selectPhotos(const std::vector<ImageID>& photos) {
  if (photos.empty()) return;
  setSelection({photos.begin(), photos.end()});
  setCursor(photos.front());
  anchor_ = photos.front();
}

void LibraryModel::showInFiles() {
  std::vector<std::filesystem::path> files;
  for (ImageID id : targetIDs()) {
    if (auto s = summary(id)) files.emplace_back(s->absolutePath);
  }
  if (files.empty()) return;
  if (revealer_) {
    revealer_(files);
  } else {
    revealFiles(files, [model = QPointer<LibraryModel>(this)](const std::string& problem) {
      if (model) model->setErrorMessage(problem);
    });
  }
}

}  // namespace zelto
