// app/archive/archive_status_model.h: the archive's views outside the sheet.
//
// A thin QObject over `ArchiveModel` and `LibraryModel` for the archive
// settings pane (every field written to the model's settings at once), the
// free-up-space rows, the offline alert (the library's offline notice,
// cleared when the alert closes) and the archive toasts.
//
// Example (QML):
//   Switch { checked: archiveStatus.settings.enabled; onToggled: archiveStatus.setSetting("enabled", checked) }
#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

namespace zelto {

class ArchiveModel;
class LibraryModel;

class ArchiveStatusModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantMap settings READ settings NOTIFY settingsChanged)
  Q_PROPERTY(QString layoutExample READ layoutExample NOTIFY settingsChanged)
  Q_PROPERTY(QVariant rootConnected READ rootConnected NOTIFY settingsChanged)
  Q_PROPERTY(QVariantMap space READ space NOTIFY libraryChanged)
  Q_PROPERTY(QVariantMap alert READ alert NOTIFY libraryChanged)
  Q_PROPERTY(QVariantMap toast READ toast NOTIFY toastChanged)
  Q_PROPERTY(QString connectProblem READ connectProblem NOTIFY connectProblemChanged)

 public:
  ArchiveStatusModel(ArchiveModel& archive, LibraryModel& library, QObject* parent = nullptr);

  QVariantMap settings() const;
  QString layoutExample() const;
  QVariant rootConnected() const;
  /// Sets one settings field by its stored key and stores the settings.
  Q_INVOKABLE void setSetting(const QString& key, const QVariant& value);
  /// "byYear" or "importExport".
  Q_INVOKABLE void applyPreset(const QString& preset);
  /// A folder chosen for "root" or "backup"; an empty folder changes nothing.
  Q_INVOKABLE void folderPicked(const QString& target, const QUrl& folder);
  Q_INVOKABLE void refreshRootConnected();
  Q_INVOKABLE void connectArchive();
  /// What the last "Connect" could not do; cleared when the address or the folder changes.
  QString connectProblem() const { return connectProblem_; }

  QVariantMap space() const;
  Q_INVOKABLE void freeUp(const QString& folderPath);

  QVariantMap alert() const;
  Q_INVOKABLE void alertConnect();
  Q_INVOKABLE void alertClosed();

  QVariantMap toast() const;
  Q_INVOKABLE void viewResults();
  Q_INVOKABLE void dismissFinished();
  Q_INVOKABLE void connectOffline();

  /// The icon-theme name of a symbol of the archive views.
  Q_INVOKABLE QString icon(const QString& symbol) const;

 signals:
  void settingsChanged();
  void libraryChanged();
  void toastChanged();
  void connectProblemChanged();

 private:
  void setConnectProblem(const QString& problem);
  ArchiveModel& archive_;
  LibraryModel& library_;
  QString connectProblem_;
};

}  // namespace zelto
