// app/shell/activity_model.h: the activity rows for the indicators.
//
// `activities()` are the rows of the job models of this build, derived
// again when one of them reports a change. The views read them as two list
// models that change their rows in place (`ActivityRowList`): `rows`, every
// row, for the sidebar block, and `buttonRows`, all but the cull analysis,
// for the toolbar button with `overallFraction`. Both are up to date when
// `rowsChanged` is emitted. Each job model that offers Show, Pause or Cancel registers its
// actions for its kind with `setActions` when it joins the application;
// an action of a kind with none registered does nothing, as does one
// whose job ended meanwhile. An export that ends cancelled keeps its row
// for six seconds, "Export cancelled" with what was exported.
//
// Example (QML):
//   Repeater { model: app.activity.rows; delegate: Item { required property string kind; ... app.activity.cancel(kind) } }
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <functional>
#include <map>
#include <vector>

#include "app/shell/activity_row_list.h"
#include "app/shell/activity_rows.h"

namespace zelto {

class ArchiveModel;
class CullModel;
class ExportModel;
class MergeModel;
class LibraryModel;

class ActivityModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(zelto::ActivityRowList* rows READ rowList CONSTANT)
  Q_PROPERTY(zelto::ActivityRowList* buttonRows READ buttonRowList CONSTANT)
  Q_PROPERTY(QVariant overallFraction READ overallFractionValue NOTIFY rowsChanged)
  /// True when a row of `buttonRows` says how far its job is (the ring is no spinner).
  Q_PROPERTY(bool anyFraction READ anyFraction NOTIFY rowsChanged)
  Q_PROPERTY(QString tooltip READ tooltip NOTIFY rowsChanged)

 public:
  struct Actions {
    std::function<void()> show, togglePause, cancel;
  };

  explicit ActivityModel(LibraryModel& library, QObject* parent = nullptr);

  const std::vector<AppActivity>& activities() const { return rows_; }
  std::optional<double> overallFraction() const { return zelto::overallFraction(rows_); }

  ActivityRowList* rowList() { return &rowList_; }
  ActivityRowList* buttonRowList() { return &buttonRowList_; }
  /// A number from 0 to 1, or null when no job counts.
  QVariant overallFractionValue() const;
  bool anyFraction() const;
  /// One line per button row: "title: detail".
  QString tooltip() const;

  void setActions(ActivityKind kind, Actions actions);
  Q_INVOKABLE void show(const QString& kind);
  Q_INVOKABLE void togglePause(const QString& kind);
  Q_INVOKABLE void cancel(const QString& kind);

  /// Derives the rows again from the job models.
  void refresh();
  /// Adds the export's row, with Show (the sheet) and Cancel.
  void attachExport(ExportModel& exporter);
  void attachCull(CullModel& cull);
  /// Adds the running merge's row, with Cancel.
  void attachMerge(MergeModel& merge);
  /// Adds the archive's row, with Show (the sheet), Pause or Resume, and Cancel.
  void attachArchive(ArchiveModel& archive);
  /// The card import's state, read at every refresh.
  void setCardSource(std::function<CardImportJob()> read) {
    card_ = std::move(read);
    refresh();
  }
  /// The ingest copy's state, read at every refresh.
  void setIngestSource(std::function<IngestJob()> read) {
    ingest_ = std::move(read);
    refresh();
  }
  /// The running batch edit, none while none runs; read at every refresh.
  void setBatchSource(std::function<std::optional<BatchJob>()> read) {
    batch_ = std::move(read);
    refresh();
  }

 signals:
  void rowsChanged();

 private:
  const AppActivity* row(const QString& kind) const;
  void act(const QString& kind, bool AppActivity::*offered, std::function<void()> Actions::*action);

  LibraryModel& library_;
  ExportModel* export_ = nullptr;
  CullModel* cull_ = nullptr;
  MergeModel* merge_ = nullptr;
  ArchiveModel* archive_ = nullptr;
  std::function<CardImportJob()> card_;
  std::function<IngestJob()> ingest_;
  std::function<std::optional<BatchJob>()> batch_;
  std::vector<AppActivity> rows_;
  ActivityRowList rowList_, buttonRowList_;
  // An export cancelled keeps its row this long after its run ends, saying so.
  QTimer exportCancelledNote_;
  bool exportWasRunning_ = false;
  std::map<ActivityKind, Actions> actions_;
};

}  // namespace zelto
