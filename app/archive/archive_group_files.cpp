// app/archive/archive_group_files.cpp: the file rows of one opened result group.
#include "app/archive/archive_group_files.h"

#include "platform/core/byte_count.h"

namespace zelto {

ArchiveGroupFiles::ArchiveGroupFiles(std::vector<ArchiveDetailFile> files, QObject* parent)
    : QAbstractListModel(parent), files_(std::move(files)) {}

// The list is flat, so a valid parent, which would be one of the rows, has no children.
int ArchiveGroupFiles::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

// An invalid index, a row past the end and an unlisted role all yield an empty QVariant.
QVariant ArchiveGroupFiles::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const ArchiveDetailFile& f = files_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case nameRole: return QString::fromStdString(f.name);
    case detailRole: {
      std::string detail = f.note.value_or("");
      // The two spaces go in only when a note precedes them, so a file without one shows just its
      // byte count, and 0 bytes adds nothing.
      if (f.size >= 1) detail += (detail.empty() ? "" : "  ") + formatByteCount(f.size);
      return QString::fromStdString(detail);
    }
    default: return {};
  }
}

QHash<int, QByteArray> ArchiveGroupFiles::roleNames() const {
  return {{nameRole, "name"}, {detailRole, "detail"}};
}

}  // namespace zelto

#include "moc_archive_group_files.cpp"
