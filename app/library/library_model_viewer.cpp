// The viewer's entry and exit, day selection and revealing files, as the
// grid, the filmstrip and their menu ask for them.
#include "app/library/file_revealer.h"
#include "app/library/library_model.h"

namespace zelto {

void LibraryModel::openLoupe(std::optional<ImageID> id) {
  if (id) select(*id, false, false);
  if (!cursor_) return;
  setMode(LibraryMode::loupe);
}

void LibraryModel::enterEdit(std::optional<ImageID> id, bool keepSelection) {
  if (!keepSelection) {
    if (auto target = id ? id : cursor_) select(*target, false, false);
  }
  if (!cursor_ || (mode_ == LibraryMode::loupe && isEditing_)) return;
  const ImageID photo = *cursor_;
  loadSummary(photo, [this, photo](std::optional<ImageSummary> s) {
    if (!s || cursor_ != photo) return;  // the cursor moved on meanwhile
    if (ensureOriginalsAvailable({*s}, "edit")) return;
    setMode(LibraryMode::loupe);
    setIsEditing(true);
  });
}

void LibraryModel::backToGrid() { setMode(LibraryMode::grid); }

void LibraryModel::exitEdit() { setIsEditing(false); }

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
    revealFiles(files);
  }
}

}  // namespace zelto
