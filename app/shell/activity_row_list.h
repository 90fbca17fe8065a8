// app/shell/activity_row_list.h: activity rows as a list model whose rows keep their identity.
//
// A row stands for one kind of job. `update` takes the rows of this moment
// and changes the list in place: a row whose kind stays keeps its place in
// the model and only the roles whose values changed are reported
// (dataChanged); rows are inserted, removed or moved only when jobs start,
// end or change order. The model is never reset, so a view's delegate for a
// row lives as long as the job does: a button under the pointer is not
// destroyed and made again by a progress report, and a press on it is not
// lost. Role names match the fields of `AppActivity`; `fraction` is null
// while the job is indeterminate.
//
// Example:
//   ActivityRowList list;
//   list.update(activities(inputs));   // rows inserted
//   list.update(activities(later));    // the same rows, their `detail` changed
#pragma once

#include <QAbstractListModel>
#include <vector>

#include "app/shell/activity_rows.h"

namespace zelto {

class ActivityRowList : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role {
    kindRole = Qt::UserRole + 1,
    titleRole,
    detailRole,
    fractionRole,
    isPausedRole,
    canShowRole,
    canPauseRole,
    canCancelRole
  };

  explicit ActivityRowList(QObject* parent = nullptr) : QAbstractListModel(parent) {}

  int count() const { return static_cast<int>(rows_.size()); }
  const std::vector<AppActivity>& rows() const { return rows_; }
  /// Makes the list hold `rows` (at most one row per kind), in their order.
  void update(const std::vector<AppActivity>& rows);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 signals:
  void countChanged();

 private:
  void removeGone(const std::vector<AppActivity>& rows);
  void place(int at, const AppActivity& row);
  void change(int at, const AppActivity& row);
  int find(ActivityKind kind, int from) const;

  std::vector<AppActivity> rows_;
};

}  // namespace zelto
