#include "app/shell/activity_model.h"

#include <QStringList>

#include "app/library/library_model.h"

namespace zelto {

namespace {

QVariantMap rowMap(const AppActivity& a) {
  return {{"kind", QString::fromUtf8(rawValue(a.kind).data())},
          {"title", QString::fromStdString(a.title)},
          {"detail", QString::fromStdString(a.detail)},
          {"fraction", a.fraction ? QVariant(*a.fraction) : QVariant()},
          {"isPaused", a.isPaused},
          {"canShow", a.canShow},
          {"canPause", a.canPause},
          {"canCancel", a.canCancel}};
}

}  // namespace

ActivityModel::ActivityModel(LibraryModel& library, QObject* parent) : QObject(parent), library_(library) {
  connect(&library_, &LibraryModel::importProgressChanged, this, &ActivityModel::refresh);
  refresh();
}

void ActivityModel::refresh() {
  ActivityInputs in;
  in.adding = library_.importProgress();
  std::vector<AppActivity> rows = zelto::activities(in);
  if (rows == rows_) return;
  rows_ = std::move(rows);
  emit rowsChanged();
}

QVariantList ActivityModel::rows() const {
  QVariantList out;
  for (const AppActivity& a : rows_) out.append(rowMap(a));
  return out;
}

QVariantList ActivityModel::buttonRows() const {
  QVariantList out;
  for (const AppActivity& a : rows_) {
    if (a.kind != ActivityKind::analysis) out.append(rowMap(a));
  }
  return out;
}

QVariant ActivityModel::overallFractionValue() const {
  auto f = overallFraction();
  return f ? QVariant(*f) : QVariant();
}

QString ActivityModel::tooltip() const {
  QStringList lines;
  for (const AppActivity& a : rows_) {
    if (a.kind != ActivityKind::analysis) lines << QString::fromStdString(a.title + ": " + a.detail);
  }
  return lines.join('\n');
}

void ActivityModel::setActions(ActivityKind kind, Actions actions) { actions_[kind] = std::move(actions); }

const AppActivity* ActivityModel::row(const QString& kind) const {
  auto k = activityKindFromRawValue(kind.toStdString());
  if (!k) return nullptr;
  for (const AppActivity& a : rows_) {
    if (a.kind == *k) return &a;
  }
  return nullptr;
}

void ActivityModel::show(const QString& kind) {
  const AppActivity* r = row(kind);
  if (!r || !r->canShow) return;
  if (auto it = actions_.find(r->kind); it != actions_.end() && it->second.show) it->second.show();
}

void ActivityModel::togglePause(const QString& kind) {
  const AppActivity* r = row(kind);
  if (!r || !r->canPause) return;
  if (auto it = actions_.find(r->kind); it != actions_.end() && it->second.togglePause) it->second.togglePause();
}

void ActivityModel::cancel(const QString& kind) {
  const AppActivity* r = row(kind);
  if (!r || !r->canCancel) return;
  if (auto it = actions_.find(r->kind); it != actions_.end() && it->second.cancel) it->second.cancel();
}

}  // namespace zelto
