// app/archive/archive_group_files.h: the file rows of one opened result group.
//
// A list model made when the user opens a group of the archive sheet's
// results and dropped when the group closes, so a group of 10,000 files
// costs nothing until it is opened, and then only the rows on screen are
// formatted (bench/archive_views). The files keep the group's order (sorted
// by name when the group was made).
//
// Example (QML):
//   ListView { model: archiveSheet.groupFiles(item, group); delegate: Label { required property string name; text: name } }
#pragma once

#include <QAbstractListModel>

#include <vector>

#include "app/archive/archive_records.h"

namespace zelto {

class ArchiveGroupFiles : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count CONSTANT)

 public:
  /// name: the file's name; detail: its remark and its byte-count text,
  /// two spaces apart, each left out when absent (a size of 0 bytes is).
  enum Role { nameRole = Qt::UserRole + 1, detailRole };

  explicit ArchiveGroupFiles(std::vector<ArchiveDetailFile> files, QObject* parent = nullptr);

  int count() const { return static_cast<int>(files_.size()); }
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  std::vector<ArchiveDetailFile> files_;
};

}  // namespace zelto
