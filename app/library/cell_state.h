// app/library/cell_state.h: what one grid, filmstrip or viewer cell shows of its photo.
//
// One small observable object per photo a view asked for: the photo's row,
// its number of versions, whether it is the cursor or selected, the hash of
// its current edit and a tick raised when an edited preview of that edit is
// ready. Every setter notifies only on a real change, so a change to one
// photo redraws only its own cell. The library model owns and feeds the
// cells; views hold the shared pointer while they show one.
//
// Example:
//   auto cell = library.cell(id);
//   QObject::connect(cell.get(), &CellState::isSelectedChanged, view, ...);
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>

#include "catalog/catalog_types.h"

namespace zelto {

class CellState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool hasSummary READ hasSummary NOTIFY summaryChanged)
  Q_PROPERTY(QString fileName READ fileName NOTIFY summaryChanged)
  Q_PROPERTY(int rating READ rating NOTIFY summaryChanged)
  Q_PROPERTY(qint64 versionCount READ versionCount NOTIFY versionCountChanged)
  Q_PROPERTY(bool isCursor READ isCursor NOTIFY isCursorChanged)
  Q_PROPERTY(bool isSelected READ isSelected NOTIFY isSelectedChanged)
  Q_PROPERTY(quint64 editHash READ editHash NOTIFY editHashChanged)
  Q_PROPERTY(qint64 previewTick READ previewTick NOTIFY previewTickChanged)

 public:
  explicit CellState(QObject* parent = nullptr) : QObject(parent) {}

  const std::optional<ImageSummary>& summary() const { return summary_; }
  bool hasSummary() const { return summary_.has_value(); }
  QString fileName() const;
  int rating() const { return summary_ ? static_cast<int>(summary_->rating) : 0; }
  std::int64_t versionCount() const { return versionCount_; }
  bool isCursor() const { return isCursor_; }
  bool isSelected() const { return isSelected_; }
  std::uint64_t editHash() const { return editHash_; }
  std::int64_t previewTick() const { return previewTick_; }

  void updateSummary(const std::optional<ImageSummary>& summary);
  void setVersionCount(std::int64_t v);
  void setIsCursor(bool v);
  void setIsSelected(bool v);
  void setEditHash(std::uint64_t v);
  void bumpPreviewTick();

 signals:
  void summaryChanged();
  void versionCountChanged();
  void isCursorChanged();
  void isSelectedChanged();
  void editHashChanged();
  void previewTickChanged();

 private:
  std::optional<ImageSummary> summary_;
  std::int64_t versionCount_ = 1;
  bool isCursor_ = false;
  bool isSelected_ = false;
  std::uint64_t editHash_ = 0;
  std::int64_t previewTick_ = 0;
};

}  // namespace zelto
