/*
 * Stores each new value before emitting its signal, so a slot that reads the property back already
 * sees the new state.
 */
#include "app/library/cell_state.h"

namespace zelto {

QString CellState::fileName() const {
  return summary_ ? QString::fromStdString(summary_->fileName) : QString();
}

void CellState::updateSummary(const std::optional<ImageSummary>& summary) {
  // Compares the whole optional row, so gaining or losing a summary counts as a change too.
  if (summary_ == summary) return;
  summary_ = summary;
  emit summaryChanged();
}

void CellState::setVersionCount(std::int64_t v) {
  if (versionCount_ == v) return;
  versionCount_ = v;
  emit versionCountChanged();
}

void CellState::setIsCursor(bool v) {
  if (isCursor_ == v) return;
  isCursor_ = v;
  emit isCursorChanged();
}

void CellState::setIsSelected(bool v) {
  if (isSelected_ == v) return;
  isSelected_ = v;
  emit isSelectedChanged();
}

void CellState::setEditHash(std::uint64_t v) {
  if (editHash_ == v) return;
  editHash_ = v;
  emit editHashChanged();
}

// Has no value to compare: each call counts up and notifies, even when the edit hash stayed the
// same.
void CellState::bumpPreviewTick() {
  ++previewTick_;
  emit previewTickChanged();
}

}  // namespace zelto

#include "moc_cell_state.cpp"
