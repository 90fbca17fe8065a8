// ingest/event_importer.h: imports a card's shoot events one after another
// into their event folders.
//
// The card has been planned once; `start` gets those items, the card's
// root, the card record for the event files and one job per event. On its
// own thread, per job in order: the folders are checked (the card, the
// event folder and the backup folder may not be or hold one another, and a
// backup on the card's own volume is no backup), the event's items are
// re-planned into its folder, the selected ones copied (verified when
// asked), every landed file reported to `onLanded`, the event file written
// or merged, the event backed up (verified always) from the files that
// actually landed, each copied photo's RAW data read once as it lands,
// while the copy goes on (those that do not decode are listed and stay on
// the card), and, when asked and only after a verified, uncancelled copy
// without a failed backup, the copied photos erased from the card.
// Nothing of a job throws to the caller: every outcome is in its result.
// Pause and cancel reach the running copy through the session's box;
// closing `events` or releasing the session cancels the import.
//
// Example:
//   auto session = EventImporter{planner, settings}.start(card, items, sourceCard, jobs, onLanded);
//   while (auto e = session->events().next()) show(*e);
//   EventImportResult r = session->result();
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "ingest/ingest_planner.h"
#include "ingest/ingest_session.h"
#include "ingest/session_box.h"
#include "photo/event_info.h"

namespace zelto {

struct EventImportJob {
  EventInfo info;                   // the basis of the event file
  std::set<std::int64_t> itemIDs;   // ids of the card-wide items of this event
  std::filesystem::path destination;  // the event folder
  /// Photos of the event the catalog already holds: not copied again, but
  /// with a backup root their catalogued copies complete the event's
  /// second copy.
  std::set<std::int64_t> cataloguedIDs;
};

struct EventImportSettings {
  IngestOptions options;
  bool verify = true;  // also the precondition of any erase
  std::optional<IngestMetadata> metadata;
  int concurrency = 3;  // below 1 counts as 1
  bool writeEventFiles = true;
  std::optional<std::filesystem::path> backupRoot;  // none: no backup
  bool eraseAfterVerified = false;
  std::shared_ptr<const FreeSpaceProvider> freeSpace = std::make_shared<SystemFreeSpaceProvider>();
  /// Why a copied photo does not read as a whole RAW file (none: it does),
  /// asked of each copy as it lands, on a thread of its own; none: not
  /// looked at. The photos it names are listed in the job's result and stay
  /// on the card.
  std::function<std::optional<std::string>(const std::filesystem::path&)> damageOf;
};

struct EventJobResult {
  std::filesystem::path folder;
  int copied = 0;
  int alreadyPresent = 0;  // skipped as in the destination, plus found identical at the target
  int failed = 0;
  std::int64_t bytesCopied = 0;
  bool verified = false;
  bool wasCancelled = false;
  std::optional<std::string> error;        // the copy did not start (or the folders overlap)
  std::optional<std::string> backupError;
  int erased = 0;
  std::optional<std::string> eraseSkippedReason;
  std::vector<std::filesystem::path> landed;  // plan's already present, copied, found present
  int restored = 0;  // companion files copied beside photos that were already there
  std::vector<std::string> undecodable;  // "IMG_1.CR2: why" of copied photos that do not decode
  std::map<std::filesystem::path, std::string> damagedCopies;  // those copies, with why
  int backedUpFromCatalog = 0;  // catalogued photos whose catalogued copies are now in the backup
  bool operator==(const EventJobResult&) const = default;
};

struct EventImportResult {
  std::vector<EventJobResult> jobs;
  bool wasCancelled = false;
  int totalCopied() const;
  int totalAlreadyPresent() const;
  int totalFailed() const;
  int totalErased() const;
  int totalRestored() const;
  /// Jobs that never copied because they were refused (an `error`).
  int totalRefused() const;
  /// Not cancelled, and no job with an error, a failed file or a backup error.
  bool allSucceeded() const;
  bool operator==(const EventImportResult&) const = default;
};

struct EventImportEvent {
  // checkingStarted: the copy and any backup have ended, and the import waits
  // for the copies still being checked.
  enum class Kind { started, progress, fileFailed, backupStarted, checkingStarted, jobFinished, finished };
  Kind kind = Kind::started;
  int job = 0;               // index in the job list; all but finished
  IngestProgress progress;   // progress
  std::string name;          // fileFailed: the primary source's file name, or "file"
  std::string reason;        // fileFailed: the copy failure's text
  EventJobResult result;     // jobFinished
  EventImportResult final;   // finished
};

/// Why a backup copy did not complete.
class BackupError : public std::runtime_error {
 public:
  enum class Kind { failed, cancelled };
  static BackupError failed(int files);
  static BackupError cancelled() { return BackupError(Kind::cancelled, 0, "The backup copy was cancelled."); }
  /// The photos, by file name, that have no second copy because their catalogued copies cannot be read.
  static BackupError withoutCopy(const std::vector<std::string>& names);
  Kind kind() const { return kind_; }
  int files() const { return files_; }

 private:
  BackupError(Kind kind, int files, const std::string& text) : std::runtime_error(text), kind_(kind), files_(files) {}
  Kind kind_;
  int files_;
};

class EventImportSession {
 public:
  ~EventImportSession();
  EventImportSession(const EventImportSession&) = delete;
  EventImportSession& operator=(const EventImportSession&) = delete;

  EventStream<EventImportEvent>& events() { return *events_; }
  SessionBox& box() { return *box_; }
  void cancel() { box_->cancel(); }
  void pause() { box_->setPaused(true); }
  void resume() { box_->setPaused(false); }
  bool isPaused() const { return box_->isPaused(); }
  /// Waits for the import to end.
  EventImportResult result() const { return run_.result(); }

 private:
  friend struct EventImporter;
  EventImportSession() = default;
  std::shared_ptr<EventStream<EventImportEvent>> events_;
  std::shared_ptr<SessionBox> box_;
  BackgroundRun<EventImportResult> run_;
};

struct EventImporter {
  /// Awaited each time files of job `job` have landed in its folder; runs
  /// on the import's threads and must not throw.
  using OnLanded = std::function<void(int job, const std::vector<std::filesystem::path>& files)>;

  IngestPlanner planner;
  EventImportSettings settings;

  /// Runs the verified copy of `backup` and gives its summary; throws as `copyToBackup` does.
  IngestSummary runBackup(const IngestPlan& backup, SessionBox& box) const;

  std::shared_ptr<EventImportSession> start(const std::filesystem::path& source, std::vector<IngestItem> items,
                                            EventInfo::SourceCard card, std::vector<EventImportJob> jobs,
                                            OnLanded onLanded) const;

  /// Copies the event's landed files flat into `backupFolder`, verified.
  /// `summary` is the event copy's (none when nothing was copied); the
  /// plan's already-present files are backed up too. Throws BackupError or
  /// the IngestError with which the copy refused to start.
  void copyToBackup(const IngestPlan& plan, const std::set<std::int64_t>& ids, const std::optional<IngestSummary>& summary,
                    const std::filesystem::path& backupFolder, SessionBox& box) const;

  /// Completes the backup with the photos `items` the catalog already
  /// holds: each catalogued copy (found through the planner's duplicate
  /// checker) goes, verified, to the backup root's folder of the same name
  /// as the folder that holds it, with the companions beside it. Returns how
  /// many it copied (those the backup holds already count as backed up);
  /// throws BackupError naming the photos that have no second copy, or as
  /// `copyToBackup` does.
  int copyCataloguedToBackup(const std::vector<IngestItem>& items, const std::filesystem::path& backupRoot,
                             SessionBox& box) const;

  /// Writes or merges the event file of `destination`; failures are ignored.
  static void writeEventFile(const EventImportJob& job, const EventInfo::SourceCard& card, int copied,
                             std::int64_t bytesCopied);
};

}  // namespace zelto
