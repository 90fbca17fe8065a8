/*
 * Joins the job models to the indicators in both directions. Signals from the models, the attach
 * calls and the source setters all end in `refresh`, which reads the whole state anew into one
 * `ActivityInputs`, derives the rows and passes them to the two list models. Clicks travel the
 * other way: `act` looks up the current row of a kind and runs the callback stored for it in
 * `actions_`. Attached models are held as plain pointers and read at each refresh, so they must
 * outlive this object.
 */
#include "app/shell/activity_model.h"

#include <QStringList>
#include <algorithm>
#include <iterator>
#include <map>

#include "app/archive/archive_model.h"
#include "app/cull/cull_model.h"
#include "app/export/export_model.h"
#include "app/library/library_model.h"
#include "app/merge/merge_model.h"

namespace zelto {

namespace {

ArchiveActivityJob archiveJob(const ArchiveModel& a) {
  using S = ArchiveActivityJob::Stage;
  using C = ArchiveStage::Case;
  // `at` throws for a case that is not in this table, so a new `ArchiveStage::Case` needs an entry
  // here.
  static const std::map<C, S> stages = {{C::idle, S::idle},       {C::planning, S::planning}, {C::ready, S::ready},
                                        {C::running, S::running}, {C::paused, S::paused},     {C::finished, S::finished}};
  ArchiveActivityJob job{stages.at(a.stage().kase), a.stage().reason, a.statusLine(), a.isUserPaused(), std::nullopt};
  if (const auto& p = a.progress()) {
    // Filled by position: the order must follow the declaration of `ArchiveActivityJob::Progress`.
    job.progress = ArchiveActivityJob::Progress{p->filesDone, p->filesTotal,    p->bytesDone,
                                                p->bytesTotal, p->bytesPerSecond, p->etaSeconds};
  }
  return job;
}

}  // namespace

ActivityModel::ActivityModel(LibraryModel& library, QObject* parent)
    : QObject(parent), library_(library), rowList_(this), buttonRowList_(this) {
  // Fires once per cancelled export. The timer is no longer active when `refresh` runs from its
  // timeout, so that refresh drops the row.
  exportCancelledNote_.setSingleShot(true);
  exportCancelledNote_.setInterval(6000);
  connect(&exportCancelledNote_, &QTimer::timeout, this, &ActivityModel::refresh);
  connect(&library_, &LibraryModel::importProgressChanged, this, &ActivityModel::refresh);
  // Show and pause stay empty, matching the flags of the adding row; `act` skips an empty
  // function.
  setActions(ActivityKind::adding, {{}, {}, [l = &library_] { l->cancelImport(); }});
  refresh();
}

void ActivityModel::refresh() {
  ActivityInputs in;
  in.adding = library_.importProgress();
  if (export_) {
    ExportRunJob job{export_->isRunning(), std::nullopt};
    if (const auto& p = export_->progress()) {
      job.progress = ExportRunJob::Progress{p->total,     p->completed, p->skipped,          p->failed,
                                            p->cancelled, p->isPaused,  p->fractionCompleted};
    }
    // The note starts only on the step from running to stopped, so later refreshes that still see
    // the old cancelled count do not restart it. A new run stops it at once. The old
    // `exportWasRunning_` must be read before it is overwritten below, and `isActive` after the
    // start, so that this same refresh already keeps the row.
    if (job.isRunning) exportCancelledNote_.stop();
    else if (exportWasRunning_ && job.progress && job.progress->cancelled > 0) exportCancelledNote_.start();
    exportWasRunning_ = job.isRunning;
    job.justCancelled = exportCancelledNote_.isActive();
    in.exportJob = job;
  }
  if (cull_) in.analysis = CullRunJob{cull_->isRunning(), cull_->completed(), cull_->total()};
  if (merge_) {
    MergeJob job{merge_->isRunning(), merge_->runKind() == MergeKind::panorama, std::nullopt};
    if (const auto& p = merge_->progress()) job.progress = MergeJob::Progress{p->fraction, p->stage};
    in.merge = job;
  }
  if (archive_) in.archive = archiveJob(*archive_);
  if (card_) in.card = card_();
  if (ingest_) in.ingest = ingest_();
  if (batch_) in.batch = batch_();
  std::vector<AppActivity> rows = zelto::activities(in);
  // Rows that compare equal end here, so a signal without a visible change causes no
  // `rowsChanged`.
  if (rows == rows_) return;
  // `rows_` and both lists are brought up to date before the signal, because the getters behind it
  // read them: `overallFraction` uses `rows_`, `tooltip` and `anyFraction` use `buttonRowList_`.
  rows_ = std::move(rows);
  rowList_.update(rows_);
  std::vector<AppActivity> buttonRows;
  std::copy_if(rows_.begin(), rows_.end(), std::back_inserter(buttonRows),
               [](const AppActivity& a) { return a.kind != ActivityKind::analysis; });
  buttonRowList_.update(buttonRows);
  emit rowsChanged();
}

QVariant ActivityModel::overallFractionValue() const {
  auto f = overallFraction();
  return f ? QVariant(*f) : QVariant();
}

// `overallFraction` is 0 both for a job at its start and when no row has a fraction; this tells
// the two apart.
bool ActivityModel::anyFraction() const {
  const std::vector<AppActivity>& rows = buttonRowList_.rows();
  return std::any_of(rows.begin(), rows.end(), [](const AppActivity& a) { return a.fraction.has_value(); });
}

QString ActivityModel::tooltip() const {
  QStringList lines;
  for (const AppActivity& a : buttonRowList_.rows()) lines << QString::fromStdString(a.title + ": " + a.detail);
  return lines.join('\n');
}

// Registers no actions, as the analysis row offers none. The closing refresh picks up a run
// already under way.
void ActivityModel::attachCull(CullModel& cull) {
  cull_ = &cull;
  connect(cull_, &CullModel::progressChanged, this, &ActivityModel::refresh);
  refresh();
}

void ActivityModel::attachExport(ExportModel& exporter) {
  export_ = &exporter;
  connect(export_, &ExportModel::isRunningChanged, this, &ActivityModel::refresh);
  connect(export_, &ExportModel::progressChanged, this, &ActivityModel::refresh);
  setActions(ActivityKind::exportJob, {[e = export_] { e->setIsPresented(true); }, {}, [e = export_] { e->cancelExport(); }});
  refresh();
}

void ActivityModel::attachMerge(MergeModel& merge) {
  merge_ = &merge;
  connect(merge_, &MergeModel::isRunningChanged, this, &ActivityModel::refresh);
  connect(merge_, &MergeModel::progressChanged, this, &ActivityModel::refresh);
  setActions(ActivityKind::merge, {{}, {}, [m = merge_] { m->cancel(); }});
  refresh();
}

void ActivityModel::attachArchive(ArchiveModel& archive) {
  archive_ = &archive;
  // The loop compiles only while the four signals share one signature.
  for (auto signal : {&ArchiveModel::stageChanged, &ArchiveModel::progressChanged, &ArchiveModel::statusLineChanged,
                      &ArchiveModel::isUserPausedChanged}) {
    connect(archive_, signal, this, &ActivityModel::refresh);
  }
  setActions(ActivityKind::archive, {[a = archive_] { a->setPresented(true); },
                                     [a = archive_] { a->isUserPaused() || a->stage().is(ArchiveStage::Case::paused) ? a->resume() : a->pause(); },
                                     [a = archive_] { a->cancel(); }});
  refresh();
}

void ActivityModel::setActions(ActivityKind kind, Actions actions) { actions_[kind] = std::move(actions); }

// The pointer leads into `rows_` and is valid only until a refresh replaces them.
const AppActivity* ActivityModel::row(const QString& kind) const {
  auto k = activityKindFromRawValue(kind.toStdString());
  if (!k) return nullptr;
  for (const AppActivity& a : rows_) {
    if (a.kind == *k) return &a;
  }
  return nullptr;
}

// The two member pointers pair a row's flag with the callback it permits, so the three public
// calls share one check.
void ActivityModel::act(const QString& kind, bool AppActivity::*offered, std::function<void()> Actions::*action) {
  // The row of this moment: a job that ended since the click offers nothing.
  const AppActivity* r = row(kind);
  if (!r || !(r->*offered)) return;
  auto it = actions_.find(r->kind);
  // The action may cause a refresh that replaces `rows_`, so `r` must not be used after this call.
  if (it != actions_.end() && it->second.*action) (it->second.*action)();
}

void ActivityModel::show(const QString& kind) { act(kind, &AppActivity::canShow, &Actions::show); }

void ActivityModel::togglePause(const QString& kind) {
  act(kind, &AppActivity::canPause, &Actions::togglePause);
}

void ActivityModel::cancel(const QString& kind) { act(kind, &AppActivity::canCancel, &Actions::cancel); }

}  // namespace zelto

#include "moc_activity_model.cpp"
