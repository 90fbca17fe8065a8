// app/archive/archive_runs.h: the archive runs, off the GUI thread.
//
// A folder run archives the previewed event folders one after the other:
// for each, the originals (job "Originals"), then the catalog record and
// the keeping or freeing of the local originals, then its export folder
// ("Exports") and its export backup ("Export backup"). It skips folders an
// earlier, paused run finished, and ends finished, stopped or paused. An
// export backup run is one "Export backup" job. Runs block (they copy for
// hours); the model runs each on a thread of its own and hears of its steps
// through `RunCallbacks`. They read the live choices through `RunShared`.
//
// Local originals go only after a clean copy verified by SHA-256: the
// catalog rows of exactly the files the commit may remove point at their
// archive copies first (a crash then leaves duplicates, never a row without
// a file), and the rows of files the commit keeps point back afterwards.
//
// Example:
//   RunEnd end = runFolderArchive(input, {onStatus, onProgress});
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/archive/archive_records.h"
#include "archive/archive_commit.h"
#include "archive/archive_control.h"
#include "archive/archive_engine.h"
#include "archive/archive_settings.h"
#include "catalog/archive_records.h"

namespace zelto {

class CatalogStore;

/// What a run reads while it goes: the settings and the sheet's live toggles.
struct RunShared {
  mutable std::mutex lock;
  ArchiveSettings settings;
  std::atomic<bool> includeExports{true};
  std::atomic<bool> backUpExports{false};

  ArchiveSettings currentSettings() const {
    std::lock_guard<std::mutex> hold(lock);
    return settings;
  }
};

struct RunCallbacks {
  std::function<void(std::string)> status;
  ProgressCallback progress;
};

/// How a run ended, with what the model keeps for a resume.
struct RunEnd {
  enum class Kind { finished, paused, stopped };
  Kind kind = Kind::finished;
  std::string message;  // the pause reason or the stop message
  ArchiveSummary summary;  // for finished and stopped
  std::set<std::string> finishedItems;
  std::map<std::string, ArchiveItemResult> partial;
  /// Source folder (normalised) → the archive folder that now holds originals this run
  /// removed from it (the catalog points there).
  std::map<std::string, std::filesystem::path> movedFolders;
};

struct FolderRunInput {
  ArchivePreview preview;
  std::string volumeRoot;
  std::optional<ArchiveLocalChoice> localChoice;
  std::set<std::string> finishedItems;
  std::map<std::string, ArchiveItemResult> partial;
  std::shared_ptr<CatalogStore> store;  // none: nothing recorded, nothing removed
  std::shared_ptr<const ArchiveEngine> engine;
  std::shared_ptr<ArchiveControl> control;
  std::shared_ptr<const RunShared> shared;
};

/// The options of a job from `settings`: its verification, 1...8 copies, 4 MiB chunks.
ArchiveOptions jobOptions(const ArchiveSettings& settings);

/// Plans and runs one job under `label`, adds its report (and notes) to `result`.
JobOutcome runJob(const ArchiveEngine& engine, const ArchiveJob& job, const std::string& label,
                  ArchiveItemResult& result, ArchiveControl& control, const ArchiveOptions& options,
                  const ProgressCallback& progress);

/// Records a cleanly archived folder and keeps or frees its local originals.
void finishFolderArchive(const ArchiveItemPreview& item, const ArchivePlan& plan, const ArchiveReport& report,
                         std::optional<ArchiveLocalChoice> choice, CatalogStore* store, const ArchiveIO& io,
                         ArchiveItemResult& result);

RunEnd runFolderArchive(FolderRunInput input, const RunCallbacks& callbacks);

struct BackupRunInput {
  std::filesystem::path exportFolder;
  std::filesystem::path destination;
  std::string volumeRoot;
  std::shared_ptr<const ArchiveEngine> engine;
  std::shared_ptr<ArchiveControl> control;
  std::shared_ptr<const RunShared> shared;
};

RunEnd runExportBackup(const BackupRunInput& input, const RunCallbacks& callbacks);

/// "The archive is verified but the catalog could not be updated: " + error + ". Local files were kept."
std::string catalogNote(const std::string& error);

/// Runs `save` (the catalog record of a kept copy); then notes `note` and
/// lists every archived file as copied, or notes the catalog failure.
void recordKeptCopy(const std::function<void()>& save, const std::string& note, const ArchiveReport& report,
                    ArchiveItemResult& result);

/// The originals of an item archived with issues: notes that nothing was
/// removed and lists the files it did archive as copied, as they all stay here.
void noteIncompleteCopy(const ArchiveReport& report, ArchiveItemResult& result);

/// The moves that point back at their local files: all after a refused
/// commit, else those whose archive path (`paths`, beside `moves`) it kept.
std::vector<PathMove> movesBack(const std::vector<PathMove>& moves, const std::vector<std::string>& paths,
                                const CommitReport& commit);

/// The kept group of a commit and its closing notes (its refusal, how many files it kept).
void addCommitOutcome(const CommitReport& commit, ArchiveItemResult& result);

}  // namespace zelto
