// app/archive/archive_model.h: the archive front end's one model.
//
// `ArchiveModel` lives on the GUI thread for the whole process. It holds
// the archive settings (stored under "archive.settings.v1", network
// passwords never kept), the state the archive sheet shows (stage,
// preview, progress, status line, summary, the user's choices), watches
// the mount table so the archive volume's coming and going is noticed one
// second after the last change, and runs folder archives and export
// backups. Planning runs on the worker pool; each run's engine work runs on
// a thread of its own, which reads the live choices through `RunShared` and
// posts every change back to the model through a guarded pointer, so a late
// result after the model is gone does nothing.
//
// Example:
//   ArchiveModel archive(defaults);
//   archive.attach(&library);
//   archive.beginArchive({"/photos/2026-10-10 - japan - import"}, false);
//   archive.setLocalChoice(ArchiveLocalChoice::keep); archive.start();
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/archive/archive_records.h"
#include "app/archive/archive_runs.h"
#include "app/archive/archive_volume.h"
#include "catalog/archive_records.h"
#include "archive/archive_control.h"
#include "archive/archive_engine.h"
#include "archive/archive_settings.h"
#include "platform/defaults/user_defaults.h"

namespace zelto {

class CatalogStore;
class LibraryModel;
class MountChangeWaiter;

/// `address` with a password removed (the user name stays).
std::string withoutPassword(const std::string& address);

class ArchiveModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isPresented READ isPresented WRITE setPresented NOTIFY isPresentedChanged)
  Q_PROPERTY(QString stageName READ stageName NOTIFY stageChanged)
  Q_PROPERTY(QString pausedReason READ pausedReason NOTIFY stageChanged)
  Q_PROPERTY(QString statusLine READ statusLineText NOTIFY statusLineChanged)
  Q_PROPERTY(bool isUserPaused READ isUserPaused NOTIFY isUserPausedChanged)
  Q_PROPERTY(bool includeExports READ includeExports WRITE setIncludeExports NOTIFY includeExportsChanged)
  Q_PROPERTY(bool backUpExports READ backUpExports WRITE setBackUpExports NOTIFY backUpExportsChanged)
  Q_PROPERTY(bool confirmDelete READ confirmDelete WRITE setConfirmDelete NOTIFY confirmDeleteChanged)
  Q_PROPERTY(QVariant rootConnected READ rootConnectedValue NOTIFY rootConnectedChanged)
  Q_PROPERTY(bool showFinishedToast READ showFinishedToast WRITE setShowFinishedToast NOTIFY
                 showFinishedToastChanged)
  Q_PROPERTY(bool canStart READ canStart NOTIFY canStartChanged)
  /// The export folders offered a backup in this launch, for views that follow the offer.
  Q_PROPERTY(QStringList offeredBackups READ offeredBackupList NOTIFY offeredBackupsChanged)
  /// The backup folder's last component, or "your backup" while none is set.
  Q_PROPERTY(QString exportBackupName READ exportBackupName NOTIFY settingsChanged)

 public:
  static constexpr std::string_view feature = "feature.archive";

  explicit ArchiveModel(std::shared_ptr<UserDefaults> defaults, QObject* parent = nullptr);
  ~ArchiveModel() override;

  // ---- settings ------------------------------------------------------------
  const ArchiveSettings& settings() const { return settings_; }
  /// Stores (network password removed) and writes the defaults on every call.
  void setSettings(ArchiveSettings settings);
  void saveSettings();
  const std::optional<RootMount>& rootMount() const { return rootMount_; }
  /// The volume root of every job under the current root.
  std::string volumeRoot() const;

  // ---- observed state --------------------------------------------------------
  bool isPresented() const { return isPresented_; }
  void setPresented(bool v);
  const ArchiveStage& stage() const { return stage_; }
  QString stageName() const;
  QString pausedReason() const { return QString::fromStdString(stage_.reason); }
  const std::optional<ArchivePreview>& preview() const { return preview_; }
  const std::optional<ArchiveProgress>& progress() const { return progress_; }
  const std::string& statusLine() const { return statusLine_; }
  QString statusLineText() const { return QString::fromStdString(statusLine_); }
  const std::optional<ArchiveSummary>& summary() const { return summary_; }
  bool isUserPaused() const { return isUserPaused_; }
  bool includeExports() const { return includeExports_; }
  void setIncludeExports(bool v);
  bool backUpExports() const { return backUpExports_; }
  void setBackUpExports(bool v);
  const std::optional<ArchiveLocalChoice>& localChoice() const { return localChoice_; }
  void setLocalChoice(std::optional<ArchiveLocalChoice> v);
  bool confirmDelete() const { return confirmDelete_; }
  void setConfirmDelete(bool v);
  const std::optional<ArchiveRejectedChoice>& rejectedChoice() const { return rejectedChoice_; }
  void setRejectedChoice(std::optional<ArchiveRejectedChoice> v);
  const std::optional<CollectionArchivePreview>& collectionPreview() const { return collectionPreview_; }
  const std::optional<bool>& rootConnected() const { return rootConnected_; }
  QVariant rootConnectedValue() const;
  const std::vector<std::filesystem::path>& folders() const { return folders_; }
  bool showFinishedToast() const { return showFinishedToast_; }
  void setShowFinishedToast(bool v);
  const std::set<std::string>& offeredBackups() const { return offeredBackups_; }
  const std::shared_ptr<ArchiveControl>& control() const { return control_; }
  bool isRunning() const { return running_; }

  // ---- operations --------------------------------------------------------------
  void attach(LibraryModel* library);
  Q_INVOKABLE void beginArchive(const QStringList& paths, bool move);
  void beginArchive(const std::vector<std::string>& paths, bool move);
  /// Opens the sheet on the photos of `collection`; the latest begun wins.
  void beginCollectionArchive(const CollectionInfo& collection);
  /// The collection with row id `id`, as the sidebar's menu names it.
  Q_INVOKABLE void beginCollectionArchive(qint64 id);
  /// Makes `folder` (empty: none) the collection's export folder and recounts it.
  Q_INVOKABLE void chooseExportFolder(const QString& folder);
  bool canStart() const;
  Q_INVOKABLE void requestStart();
  Q_INVOKABLE void start();
  Q_INVOKABLE void pause();
  Q_INVOKABLE void resume();
  Q_INVOKABLE void cancel();
  Q_INVOKABLE void close();
  /// Opens the network address, else the folder at `path`, and schedules a
  /// volume check. What it could not do, to show beside the button (an
  /// address that names no share and no folder, or nothing here that opens
  /// it); empty when something was opened.
  Q_INVOKABLE QString connectArchive(const QString& path = {});
  void refreshRootConnected();
  void scheduleVolumeCheck();
  /// The new place of an archive folder that no longer exists: the sibling
  /// folder whose manifest proves it (by the manifest's hash, else by
  /// holding every catalogued file with its size); none when not exactly
  /// one does. Reads only; called off the GUI thread.
  static std::optional<std::string> locateMovedFolder(const std::string& folderPath, const std::string& manifestHash,
                                                      const std::vector<FolderFile>& files);
  /// Source paths of the folders being archived (running or paused); empty
  /// while a collection is archived.
  std::set<std::string> archivingFolderPaths() const;
  /// The collection being archived (running or paused), if any.
  std::optional<CollectionID> archivingCollection() const;
  /// The running archive's fraction done (`progressFraction` of
  /// `progress`); none without progress.
  std::optional<double> archiveFraction() const;

  bool shouldOfferExportBackup(const std::filesystem::path& exportFolder) const;
  void declineExportBackup(const std::filesystem::path& exportFolder);
  void startExportBackup(const std::filesystem::path& exportFolder);
  // The export sheet's offer, by the folder's path.
  Q_INVOKABLE bool shouldOfferExportBackup(const QString& exportFolder) const;
  Q_INVOKABLE void declineExportBackup(const QString& exportFolder);
  Q_INVOKABLE void startExportBackup(const QString& exportFolder);
  QStringList offeredBackupList() const;
  QString exportBackupName() const;

  /// The debounce of the volume re-check (1 s; tests shorten it).
  QTimer& volumeCheckTimer() { return volumeCheckTimer_; }

 signals:
  void isPresentedChanged();
  void stageChanged();
  void previewChanged();
  void progressChanged();
  void statusLineChanged();
  void summaryChanged();
  void isUserPausedChanged();
  void includeExportsChanged();
  void backUpExportsChanged();
  void localChoiceChanged();
  void confirmDeleteChanged();
  void collectionPreviewChanged();
  void rejectedChoiceChanged();
  void rootConnectedChanged();
  void foldersChanged();
  void showFinishedToastChanged();
  void offeredBackupsChanged();
  void settingsChanged();
  void canStartChanged();
  /// The run slot was taken or freed.
  void runningChanged();
  /// Posted by the mount-table watcher's thread.
  void mountTableChanged();

 private:
  void setStage(ArchiveStage s);
  void setStatusLine(std::string s);
  void setProgress(std::optional<ArchiveProgress> p);
  void setSummary(std::optional<ArchiveSummary> s);
  void setUserPaused(bool v);
  void setRootConnected(std::optional<bool> v);
  void setPreview(std::optional<ArchivePreview> p);
  void setCollectionPreview(std::optional<CollectionArchivePreview> p);
  void setRunning(bool v);
  void loadSettings();
  void startWatchingMounts();
  void startFolderRun();
  void startCollectionRun();
  void startBackupRun(const std::filesystem::path& exportFolder);
  void finishRun(const RunEnd& end, bool backup);
  void refreshLibrary();
  /// The folder in view lost its originals to the archive: show them there.
  void followMovedFolder(const std::map<std::string, std::filesystem::path>& moved);
  /// Runs `body` on the GUI thread with the model, unless the model is gone.
  std::function<void(std::function<void(ArchiveModel&)>)> poster();
  void launch(std::function<void()> body);

  std::shared_ptr<UserDefaults> defaults_;
  ArchiveSettings settings_;
  std::optional<RootMount> rootMount_;
  bool isPresented_ = false;
  ArchiveStage stage_;
  std::optional<ArchivePreview> preview_;
  std::optional<ArchiveProgress> progress_;
  std::string statusLine_;
  std::optional<ArchiveSummary> summary_;
  bool isUserPaused_ = false;
  bool includeExports_ = true;
  bool backUpExports_ = false;
  std::optional<ArchiveLocalChoice> localChoice_;
  bool confirmDelete_ = false;
  std::optional<CollectionArchivePreview> collectionPreview_;
  std::optional<ArchiveRejectedChoice> rejectedChoice_;
  std::optional<bool> rootConnected_;
  std::vector<std::filesystem::path> folders_;
  bool showFinishedToast_ = false;
  QPointer<LibraryModel> library_;
  std::shared_ptr<ArchiveEngine> engine_;
  std::shared_ptr<ArchiveControl> control_;
  std::set<std::string> finishedItems_;
  std::map<std::string, ArchiveItemResult> partial_;
  std::set<std::string> offeredBackups_;
  /// What Resume runs again after a volume-lost pause.
  std::optional<std::filesystem::path> pausedBackup_;
  std::shared_ptr<RunShared> shared_ = std::make_shared<RunShared>();
  bool running_ = false;
  std::uint64_t planningGeneration_ = 0;
  std::uint64_t collectionGeneration_ = 0;
  std::uint64_t exportChoiceGeneration_ = 0;
  std::uint64_t rootCheckGeneration_ = 0;
  QTimer volumeCheckTimer_;
  std::unique_ptr<MountChangeWaiter> mountWaiter_;
  std::thread mountThread_;
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> runThreads_;
};

}  // namespace zelto
