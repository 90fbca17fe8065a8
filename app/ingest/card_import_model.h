// app/ingest/card_import_model.h: the state behind the import window.
//
// `start` scans a card or folder against a scratch folder (nothing is
// copied), splits the photos into shoot events and keeps one draft per
// event for the user to name, include, merge and split. `startImport`
// copies the drafts as event jobs through the event importer, each job
// catalogued by its sink (the open catalog, or an event catalog of its
// own), and follows the importer's events into the job rows, failure lines
// and the result. Every text the window shows is composed here.
//
// Threads: GUI thread only. The scan runs on the worker pool and the run's
// event stream is read on a thread of its own; both come back through the
// gate, and a scan result whose generation has passed is dropped.
//
// Example:
//   model.attach(&library, &workflow, &monitor);
//   model.prepareCard(std::nullopt);   // reset, mark opened, show the source step
//   model.start(folder, std::nullopt);
#pragma once

#include <QImage>
#include <QObject>
#include <QUrl>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/ingest/card_drafts.h"
#include "app/ingest/import_journal.h"
#include "ingest/event_importer.h"
#include "platform/dispatch/cancellation.h"
#include "ingest/volume_info.h"
#include "photo/event_workflow_settings.h"
#include "platform/defaults/user_defaults.h"

namespace zelto {

class CardMonitor;
class EventWorkflow;
class GuiGate;
class LibraryModel;
struct CardRun;

/// Where a folder picker for a source starts: the desktop's media folder of
/// this user ("/run/media/$USER" or "/media/$USER"); empty when there is
/// none, so the picker opens where it last chose a folder.
QUrl mediaFolderStart();

/// What tells the plan which files the library's catalog already holds;
/// none without an open catalog.
std::shared_ptr<DuplicateChecker> checkerFor(LibraryModel* library);

class CardImportModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString phase READ phaseName NOTIFY changed)
  Q_PROPERTY(bool hasCard READ hasCard NOTIFY changed)
  Q_PROPERTY(QString sourceName READ sourceNameText NOTIFY changed)
  Q_PROPERTY(QString headerSubtitle READ headerSubtitleText NOTIFY changed)
  Q_PROPERTY(QString scanStatus READ scanStatusText NOTIFY changed)
  Q_PROPERTY(QString scanError READ scanErrorText NOTIFY changed)
  Q_PROPERTY(QVariantMap summary READ summaryMap NOTIFY changed)
  Q_PROPERTY(QVariantList drafts READ draftList NOTIFY changed)
  Q_PROPERTY(QStringList nameSuggestions READ suggestionList NOTIFY changed)
  Q_PROPERTY(bool splitIntoEvents READ splitIntoEvents WRITE setSplitIntoEvents NOTIFY changed)
  Q_PROPERTY(bool ownCatalogs READ ownCatalogs WRITE setOwnCatalogs NOTIFY changed)
  Q_PROPERTY(bool ejectWhenDone READ ejectWhenDone WRITE setEjectWhenDone NOTIFY changed)
  Q_PROPERTY(bool openWhenDone READ openWhenDone WRITE setOpenWhenDone NOTIFY changed)
  Q_PROPERTY(QVariantMap destination READ destinationMap NOTIFY changed)
  Q_PROPERTY(QVariantMap options READ optionsMap NOTIFY changed)
  Q_PROPERTY(QString importButtonTitle READ importButtonTitle NOTIFY changed)
  Q_PROPERTY(bool canImport READ canImport NOTIFY changed)
  Q_PROPERTY(double overallFraction READ overallFraction NOTIFY changed)
  Q_PROPERTY(QVariantList jobs READ jobList NOTIFY changed)
  Q_PROPERTY(bool isBackingUp READ isBackingUp NOTIFY changed)
  Q_PROPERTY(bool isChecking READ isChecking NOTIFY changed)
  Q_PROPERTY(QStringList failures READ failureList NOTIFY changed)
  Q_PROPERTY(QString importingNote READ importingNoteText NOTIFY changed)
  Q_PROPERTY(QVariantMap outcome READ outcomeMap NOTIFY changed)
  Q_PROPERTY(bool canDismissCard READ canDismissCard NOTIFY changed)

 public:
  enum class Phase { idle, scanning, ready, importing, finished };

  /// `defaults` keeps the last plain destination; `dataFolder` holds the catalogs.
  CardImportModel(std::shared_ptr<UserDefaults> defaults, std::filesystem::path dataFolder, QObject* parent = nullptr);
  ~CardImportModel() override;

  /// The shared objects the window works with; any may be null in tests.
  void attach(LibraryModel* library, EventWorkflow* workflow, CardMonitor* monitor);
  /// How a card's volume is ejected; the default asks udisks2.
  using Ejector = std::function<std::optional<std::string>(const std::filesystem::path& mount)>;
  void setEjector(Ejector e) { ejector_ = std::move(e); }

  // The import flow.
  void start(const std::filesystem::path& source, std::optional<VolumeInfo> card);
  /// Opens the window's flow for `card` (none: the source step): reset,
  /// mark it opened on the monitor, start its scan. During an import nothing changes.
  void prepareCard(const std::optional<VolumeInfo>& card);
  Q_INVOKABLE void openCard(int index);
  Q_INVOKABLE void openFolder(const QUrl& folder);
  Q_INVOKABLE void cancelTasks();
  Q_INVOKABLE void windowClosed();
  Q_INVOKABLE void reset();
  Q_INVOKABLE void startImport();
  Q_INVOKABLE void cancelImport();
  Q_INVOKABLE void ejectCard();
  Q_INVOKABLE void showFirstEvent();
  Q_INVOKABLE void dismissCard();
  /// From a refused import back to the ready screen, its choices kept, to
  /// choose another destination; nothing happens otherwise.
  Q_INVOKABLE void backToReady();
  void markCardRemoved();
  /// Looks for an import the last run of the program left unfinished: says
  /// so on the library's message line (source, photos copied), clears its
  /// unfinished copies and keeps its event names for when its card is
  /// scanned again. Off the GUI thread; called once at start-up. An import
  /// started before it has run says the interruption itself.
  void recoverInterruptedImport();
  /// The start-up's words on an interrupted import; empty when there was none.
  const std::string& interruptedNote() const { return interruptedNote_; }

  // Draft edits, by event id.
  Q_INVOKABLE void renameEvent(qint64 id, const QString& name);
  Q_INVOKABLE void setEventIncluded(bool included, qint64 id);
  Q_INVOKABLE void mergeWithNext(qint64 id);
  Q_INVOKABLE void splitEvent(qint64 id, qint64 photoID);
  Q_INVOKABLE void setPlainDestination(const QUrl& folder);
  Q_INVOKABLE QUrl folderDialogStart() const;

  // State, for the window and tests.
  Phase phase() const { return phase_; }
  const std::optional<VolumeInfo>& card() const { return card_; }
  const std::optional<IngestPlan>& plan() const { return plan_; }
  const std::vector<EventDraft>& drafts() const { return drafts_; }
  const std::vector<PlannedJob>& plannedJobs() const { return plannedJobs_; }
  const std::optional<EventImportResult>& result() const { return result_; }
  const std::vector<std::string>& failures() const { return failures_; }
  const std::vector<std::string>& catalogNotes() const { return catalogNotes_; }
  const std::optional<std::string>& ejectNote() const { return ejectNote_; }
  const std::optional<std::string>& scanError() const { return scanError_; }
  const std::map<std::int64_t, QImage>& thumbnails() const { return thumbnails_; }
  bool cardRemoved() const { return cardRemoved_; }
  std::string sourceName() const;
  std::string cameraName() const;
  /// Every camera the card's photos name, in the order first met.
  std::vector<std::string> cameraNames() const;
  /// "IMG_1.CR2: why" of each photo of the card that does not decode and
  /// was catalogued before, in plan order.
  QStringList damagedLines() const;
  CardSummary cardSummary() const;
  /// What the finished erase import left on the card and why; "" for none.
  std::string keptOnCard() const;
  /// What the library's notice of the finished import warns of; "" for none.
  std::string importWarning() const;
  std::vector<EventDraft> draftsToImport() const;
  std::int64_t photosToImport() const;
  std::filesystem::path destinationRoot() const;
  std::filesystem::path destination(const EventDraft& draft, std::int64_t index) const;
  /// The index the run gives `draft` (its place among the drafts it
  /// imports); the folder previews use it too.
  std::int64_t runIndex(std::size_t draftPosition) const;
  /// The folders of the drafts the run imports, in order, made distinct.
  std::vector<std::filesystem::path> runFolders() const;
  EventWorkflowSettings settings() const;
  double overallFraction() const;

  bool splitIntoEvents() const { return splitIntoEvents_; }
  void setSplitIntoEvents(bool v);
  bool ownCatalogs() const { return ownCatalogs_; }
  void setOwnCatalogs(bool v);
  bool ejectWhenDone() const { return ejectWhenDone_; }
  void setEjectWhenDone(bool v);
  bool openWhenDone() const { return openWhenDone_; }
  void setOpenWhenDone(bool v);

  // QML views of the state.
  QString phaseName() const;
  bool hasCard() const { return card_.has_value(); }
  QString sourceNameText() const;
  QString headerSubtitleText() const;
  QString scanStatusText() const;
  QString scanErrorText() const;
  QVariantMap summaryMap() const;
  QVariantList draftList() const;
  QStringList suggestionList() const;
  QVariantMap destinationMap() const;
  QVariantMap optionsMap() const;
  QString importButtonTitle() const;
  bool canImport() const;
  QVariantList jobList() const;
  bool isBackingUp() const { return isBackingUp_; }
  /// The copies are in place and the last of them are being read back to see that they open.
  bool isChecking() const { return isChecking_; }
  QStringList failureList() const;
  QString importingNoteText() const;
  QVariantMap outcomeMap() const;
  /// What the scan left out: "text" and one line a file in "files".
  QVariantMap leftOutMap() const;
  bool canDismissCard() const;

  /// The thumbnail of `photoID`, for the window's image provider.
  QImage thumbnail(std::int64_t photoID) const;
  /// A JPEG preview of `raw` scaled to at most `size` pixels; null when none.
  static QImage makeThumbnail(const std::filesystem::path& raw, int size = 220);

 signals:
  void changed();
  /// The phase moved; `phase` is its new name.
  void phaseChanged();

 private:
  friend struct CardRun;
  void setPhase(Phase p);
  /// `damaged`: of the photos already catalogued, those whose catalogued
  /// copy does not decode, each with "IMG_1.CR2: why".
  void scanFinished(IngestPlan plan, EventDetectionOptions options, std::map<std::int64_t, std::string> damaged);
  void loadThumbnails();
  void applyRunEvent(const EventImportEvent& e);
  JournalRecord journalRecord(const std::vector<EventDraft>& drafts, const std::vector<EventImportJob>& jobs,
                              const std::optional<std::filesystem::path>& backupRoot) const;
  /// The primary files of `ids`, relative to the source.
  std::vector<std::string> relativePhotos(const std::vector<std::int64_t>& ids) const;
  /// Says on the library's message line that `interrupted` was interrupted.
  void sayInterrupted(const JournalRecord& interrupted);
  void applyRememberedNames();
  void runEnded(EventImportResult result, std::vector<std::string> sinkFailures);
  std::optional<std::filesystem::path> savedDestination() const;
  /// Whether `folder` exists, as last looked at off the GUI thread (false until known).
  bool folderExists(const std::filesystem::path& folder) const;
  /// Folders may have appeared or gone: look at them again.
  void forgetFolders();

  std::shared_ptr<GuiGate> gate_;
  std::shared_ptr<UserDefaults> defaults_;
  std::filesystem::path dataFolder_;
  std::shared_ptr<ImportJournal> journal_;
  std::optional<JournalRecord> remembered_;  // the last interrupted import, for its names
  std::string interruptedNote_;
  LibraryModel* library_ = nullptr;
  EventWorkflow* workflow_ = nullptr;
  CardMonitor* monitor_ = nullptr;
  Ejector ejector_;

  Phase phase_ = Phase::idle;
  std::optional<std::filesystem::path> source_;
  std::optional<VolumeInfo> card_;
  std::optional<IngestPlanProgress> scanProgress_;
  std::optional<IngestPlan> plan_;
  std::vector<EventDraft> drafts_;
  std::vector<EventPhoto> photos_;
  std::map<std::int64_t, QImage> thumbnails_;
  std::optional<std::string> scanError_;
  std::vector<std::string> nameSuggestions_;
  bool splitIntoEvents_ = false;
  std::optional<std::filesystem::path> plainDestination_;
  bool ownCatalogs_ = false, ejectWhenDone_ = false, openWhenDone_ = false;
  std::map<std::int64_t, IngestProgress> jobProgress_;
  std::set<std::int64_t> jobStarted_;
  std::map<std::int64_t, EventJobResult> jobResults_;
  std::vector<std::string> failures_;
  std::optional<EventImportResult> result_;
  bool isBackingUp_ = false;
  bool isChecking_ = false;
  std::vector<std::string> catalogNotes_;
  bool cardRemoved_ = false;
  std::optional<std::string> ejectNote_;
  std::vector<PlannedJob> plannedJobs_;
  std::map<std::int64_t, IngestItem> itemsByID_;
  std::map<std::int64_t, std::string> damagedOnCard_;  // catalogued before, and not decoding: "IMG_1.CR2: why"
  std::shared_ptr<CancellationSource> scanCancel_;
  std::shared_ptr<std::atomic<bool>> thumbCancel_;
  std::uint64_t scanGeneration_ = 0;
  bool runEject_ = false, runShow_ = false, runErases_ = false;
  std::shared_ptr<CardRun> run_;
  mutable std::map<std::filesystem::path, bool> folderExists_;
  mutable std::set<std::filesystem::path> folderAsked_;
  std::uint64_t folderGeneration_ = 0;
};

}  // namespace zelto
