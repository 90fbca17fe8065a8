// app/cull/comparison_state.h: what the compare and survey views show.
//
// The select (the compare anchor, else the cursor), the candidate, the
// survey set and the cursor of the library, as QML reads them, with the
// file name and flag of a photo and the survey's fitted grid. The
// candidate notifies only when it is another photo: the cursor moving onto
// the select, or a change of the photo list, leaves it as it was.
//
// Example (QML):
//   ComparisonState { id: state; model: library }
//   PreviewImageView { model: library; imageID: state.candidateID; tier: "fit" }
#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

#include "app/library/library_model.h"

namespace zelto {

class ComparisonState : public QObject {
  Q_OBJECT
  Q_PROPERTY(zelto::LibraryModel* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(qint64 selectID READ selectID NOTIFY photosChanged)
  Q_PROPERTY(qint64 candidateID READ candidateID NOTIFY candidateIDChanged)
  Q_PROPERTY(qint64 cursorID READ cursorID NOTIFY photosChanged)
  Q_PROPERTY(QVariantList surveyIDs READ surveyIDs NOTIFY photosChanged)
  Q_PROPERTY(qint64 summaryRevision READ summaryRevision NOTIFY summariesChanged)

 public:
  explicit ComparisonState(QObject* parent = nullptr);

  LibraryModel* model() const { return model_; }
  void setModel(LibraryModel* m);
  qint64 selectID() const;
  qint64 candidateID() const;
  qint64 cursorID() const;
  QVariantList surveyIDs() const;
  qint64 summaryRevision() const { return model_ ? model_->summaryRevision() : 0; }

  /// The photo's file name; empty without a summary.
  Q_INVOKABLE QString fileName(qint64 id) const;
  /// {flag, rating, label} as the Badges capsule takes them; unmarked without a summary.
  Q_INVOKABLE QVariantMap marks(qint64 id) const;
  /// A plain click on a survey photo.
  Q_INVOKABLE void select(qint64 id);
  /// {columns, rows, cellWidth, cellHeight} of the survey grid.
  Q_INVOKABLE QVariantMap surveyGrid(qreal width, qreal height) const;

 signals:
  void modelChanged();
  void photosChanged();
  void candidateIDChanged();
  void summariesChanged();

 private:
  std::optional<ImageSummary> summary(qint64 id) const;
  void followCandidate();

  QPointer<LibraryModel> model_;
  qint64 candidate_ = 0;  // as last notified
  std::vector<QMetaObject::Connection> connections_;
};

}  // namespace zelto
