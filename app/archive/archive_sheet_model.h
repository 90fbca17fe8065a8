// app/archive/archive_sheet_model.h: what the archive sheet shows.
//
// A thin QObject over `ArchiveModel` for the sheet's QML: the review lines
// of folders or a collection, the start button's label and rules, the
// confirmation texts, the progress line and the finished results with
// their groups. Each part has its own change signal, so a progress value
// redraws only the progress (bench/archive_views) and the results, with
// the groups the user opened, are rebuilt only for a new summary. The rows
// of a result group are built only when the group is opened. Which of the
// folders the results name are there (`foundFolders`) is looked at once,
// off the GUI thread, when the summary comes: the archive root may be a
// share that stopped answering, and the sheet never waits on it.
//
// Example (QML):
//   Repeater { model: archiveSheet.folderItems; delegate: Label { text: modelData.counts } }
#pragma once

#include <QObject>
#include <QStringList>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>

namespace zelto {

class ArchiveModel;

class ArchiveSheetModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString stage READ stage NOTIFY stageChanged)
  Q_PROPERTY(QString reviewKind READ reviewKind NOTIFY reviewChanged)
  Q_PROPERTY(QVariantMap review READ review NOTIFY reviewChanged)
  Q_PROPERTY(QString localChoice READ localChoice WRITE setLocalChoice NOTIFY reviewChanged)
  Q_PROPERTY(QString rejectedChoice READ rejectedChoice WRITE setRejectedChoice NOTIFY reviewChanged)
  Q_PROPERTY(QVariantMap running READ running NOTIFY runningChanged)
  Q_PROPERTY(QVariantMap finished READ finished NOTIFY finishedChanged)
  Q_PROPERTY(QStringList foundFolders READ foundFolders NOTIFY foundFoldersChanged)

 public:
  explicit ArchiveSheetModel(ArchiveModel& archive, QObject* parent = nullptr);

  QString stage() const;
  /// "folder", "collection" or "" (nothing to review).
  QString reviewKind() const;
  QVariantMap review() const;
  /// "", "keep" or "move".
  QString localChoice() const;
  void setLocalChoice(const QString& choice);
  /// "", "leave", "archive" or "delete".
  QString rejectedChoice() const;
  void setRejectedChoice(const QString& choice);
  QVariantMap running() const;
  QVariantMap finished() const;
  /// The folders named by the results (the "path" of their destinations)
  /// that were found there when the summary came; empty until that look
  /// ends, and for a volume that did not answer it within 2 s.
  QStringList foundFolders() const { return foundFolders_; }

  /// A new list of the files of group `group` of result item `item` (an
  /// `ArchiveGroupFiles`, owned by the caller; QML collects it); an empty
  /// list for a group that is not there.
  Q_INVOKABLE QObject* groupFiles(int item, int group) const;
  /// "Archive and Keep Local Copy": keep, then start.
  Q_INVOKABLE void keepAndStart();
  /// The export folder picked for a collection; anything but a local folder changes nothing.
  Q_INVOKABLE void chooseExportFolder(const QUrl& folder);
  /// Shows `folder` in the file manager, selected.
  Q_INVOKABLE void reveal(const QString& folder) const;

  /// The icon-theme name of a symbol of the archive views.
  Q_INVOKABLE QString icon(const QString& symbol) const;

 signals:
  void stageChanged();
  void reviewChanged();
  void runningChanged();
  void finishedChanged();
  void foundFoldersChanged();

 private:
  QVariantMap folderReview() const;
  QVariantMap collectionReview() const;
  void lookAtResultFolders();

  ArchiveModel& archive_;
  // A newer summary's look replaces an older one's.
  QStringList foundFolders_;
  std::uint64_t foldersGeneration_ = 0;
};

}  // namespace zelto
