/*
 * Turns the held rows into a new list by single removals, insertions, moves and data changes, with
 * a row's kind as its identity. `update` first removes the kinds that are gone, then settles the
 * positions from front to back with `place`, which relies on that order. Each structural change to
 * `rows_` sits between the matching begin and end calls, which views need to follow it.
 */
#include "app/shell/activity_row_list.h"

#include <algorithm>

namespace zelto {

namespace {

// The roles whose values differ between `a` and `b`, rows of one kind.
QList<int> changedRoles(const AppActivity& a, const AppActivity& b) {
  using R = ActivityRowList::Role;
  // A field missing from these comparisons would be neither reported nor stored, since `change`
  // returns early when no role differs.
  QList<int> roles;
  if (a.title != b.title) roles << R::titleRole;
  if (a.detail != b.detail) roles << R::detailRole;
  if (a.fraction != b.fraction) roles << R::fractionRole;
  if (a.isPaused != b.isPaused) roles << R::isPausedRole;
  if (a.canShow != b.canShow) roles << R::canShowRole;
  if (a.canPause != b.canPause) roles << R::canPauseRole;
  if (a.canCancel != b.canCancel) roles << R::canCancelRole;
  return roles;
}

}  // namespace

void ActivityRowList::update(const std::vector<AppActivity>& rows) {
  const int before = count();
  removeGone(rows);
  for (std::size_t i = 0; i < rows.size(); ++i) place(static_cast<int>(i), rows[i]);
  // One job ending as another starts leaves the count equal, so no signal is sent.
  if (count() != before) emit countChanged();
}

void ActivityRowList::removeGone(const std::vector<AppActivity>& rows) {
  // Runs backwards so that an erase does not shift the rows still to be visited.
  for (int i = count() - 1; i >= 0; --i) {
    const ActivityKind kind = rows_[static_cast<std::size_t>(i)].kind;
    if (std::any_of(rows.begin(), rows.end(), [kind](const AppActivity& r) { return r.kind == kind; })) continue;
    beginRemoveRows({}, i, i);
    rows_.erase(rows_.begin() + i);
    endRemoveRows();
  }
}

// Rows before `at` hold the kinds of the new rows before it already.
void ActivityRowList::place(int at, const AppActivity& row) {
  // With archive, analysis held and analysis, archive wanted, analysis is found at 1 and moved to
  // 0; archive then already stands at 1, so one move is enough.
  const int found = find(row.kind, at);
  if (found < 0) {
    beginInsertRows({}, at, at);
    rows_.insert(rows_.begin() + at, row);
    endInsertRows();
    return;
  }
  if (found != at) {
    // `found` is greater than `at` here, so the move is upward and the destination is simply `at`.
    // The rotation shifts the rows between down by one.
    beginMoveRows({}, found, found, {}, at);
    std::rotate(rows_.begin() + at, rows_.begin() + found, rows_.begin() + found + 1);
    endMoveRows();
  }
  change(at, row);
}

void ActivityRowList::change(int at, const AppActivity& row) {
  AppActivity& held = rows_[static_cast<std::size_t>(at)];
  const QList<int> roles = changedRoles(held, row);
  if (roles.isEmpty()) return;
  // Stored before the signal, so a view that reads back at once gets the new values.
  held = row;
  emit dataChanged(index(at), index(at), roles);
}

int ActivityRowList::find(ActivityKind kind, int from) const {
  for (int i = from; i < count(); ++i) {
    if (rows_[static_cast<std::size_t>(i)].kind == kind) return i;
  }
  return -1;
}

// A flat list: a valid parent is a row, and rows have no children.
int ActivityRowList::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant ActivityRowList::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const AppActivity& a = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    // Reading `data()` as a C string works because the raw values are views of whole string
    // literals, which end in a zero.
    case kindRole: return QString::fromUtf8(rawValue(a.kind).data());
    case titleRole: return QString::fromStdString(a.title);
    case detailRole: return QString::fromStdString(a.detail);
    // Null for QML while the job cannot say how far it is.
    case fractionRole: return a.fraction ? QVariant(*a.fraction) : QVariant::fromValue(nullptr);
    case isPausedRole: return a.isPaused;
    case canShowRole: return a.canShow;
    case canPauseRole: return a.canPause;
    case canCancelRole: return a.canCancel;
    default: return {};
  }
}

QHash<int, QByteArray> ActivityRowList::roleNames() const {
  return {{kindRole, "kind"},         {titleRole, "title"},       {detailRole, "detail"},
          {fractionRole, "fraction"}, {isPausedRole, "isPaused"}, {canShowRole, "canShow"},
          {canPauseRole, "canPause"}, {canCancelRole, "canCancel"}};
}

}  // namespace zelto

#include "moc_activity_row_list.cpp"
