// app/shell/activity_rows.h: the running jobs as the indicators show them.
//
// Jobs register nowhere: `activities` derives at most one row per kind from
// the state of the job models, in a fixed order (archive, export, copy
// from card or folder, card import, adding photos, batch edit, merge, cull
// analysis). A model this build lacks, or an idle one, gives no row. A
// row's fraction is absent while the job cannot say how far it is (the
// indicators then spin); `overallFraction` is the mean of the present
// fractions of every row but the cull analysis: absent with no such row, 0
// when none of them has a fraction, clamped to [0, 1]. `launcherPercent`
// is that fraction in whole percent, halves away from zero; the launcher's
// progress changes only when it does.
//
// Example:
//   auto rows = activities({.adding = ImportProgress{.scanned = 8, .imported = 2}});
//   // rows[0]: "Adding photos", "2 of 8", fraction 0.25
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/archive/duration_text.h"
#include "files/importer.h"

namespace zelto {

enum class ActivityKind { archive, exportJob, ingest, card, adding, batch, analysis, merge };

/// "archive", "export", "ingest", "card", "adding", "batch", "analysis", "merge".
std::string_view rawValue(ActivityKind kind);
/// The kind whose raw value is `text`, else none.
std::optional<ActivityKind> activityKindFromRawValue(std::string_view text);

struct AppActivity {
  ActivityKind kind = ActivityKind::adding;
  std::string title;
  std::string detail;
  std::optional<double> fraction;  // 0...1; none: indeterminate
  bool isPaused = false;
  bool canShow = false;
  bool canPause = false;
  bool canCancel = false;
  bool operator==(const AppActivity&) const = default;
};

// The state the rows are derived from, one record per job model.

struct ArchiveActivityJob {
  enum class Stage { idle, planning, ready, running, paused, finished };
  struct Progress {
    std::int64_t filesDone = 0, filesTotal = 0;
    std::int64_t bytesDone = 0, bytesTotal = 0;
    double bytesPerSecond = 0;
    std::optional<double> etaSeconds;
  };
  Stage stage = Stage::idle;
  std::string pausedReason;  // with Stage::paused
  std::string statusLine;
  bool isUserPaused = false;
  std::optional<Progress> progress;
};

struct ExportRunJob {
  struct Progress {
    std::int64_t total = 0, completed = 0, skipped = 0, failed = 0, cancelled = 0;
    bool isPaused = false;
    double fractionCompleted = 0;
  };
  bool isRunning = false;
  std::optional<Progress> progress;
  // The run ended cancelled a moment ago: its row stays a while to say so.
  bool justCancelled = false;
};

struct IngestJob {
  struct Progress {
    std::int64_t totalFiles = 0, completedFiles = 0;
    double fractionCompleted = 0;
    bool isPaused = false;
  };
  bool isRunning = false;
  std::optional<Progress> progress;
};

struct CardImportJob {
  bool importing = false;
  std::string sourceName;
  double importFraction = 0;
};

struct BatchJob {
  std::string title;
  std::int64_t done = 0, total = 0;
};

struct MergeJob {
  bool isRunning = false;
  bool panorama = false;
  struct Progress {
    double fraction = 0;
    std::string stage;
  };
  std::optional<Progress> progress;
};

struct CullRunJob {  // the cull analysis
  bool isRunning = false;
  std::int64_t completed = 0, total = 0;
};

/// One field per job model; none where the model is not built.
struct ActivityInputs {
  std::optional<ArchiveActivityJob> archive;
  std::optional<ExportRunJob> exportJob;
  std::optional<IngestJob> ingest;
  std::optional<CardImportJob> card;
  std::optional<ImportProgress> adding;  // the library's folder import
  std::optional<BatchJob> batch;         // present while a batch runs
  std::optional<MergeJob> merge;
  std::optional<CullRunJob> analysis;
};

std::vector<AppActivity> activities(const ActivityInputs& in);

std::optional<double> overallFraction(const std::vector<AppActivity>& rows);

std::optional<int> launcherPercent(std::optional<double> overall);

/// The archive row's detail: "120 of 480 files, 85.2 MB/s, 3 min left".
std::string archiveProgressText(const std::optional<ArchiveActivityJob::Progress>& progress);

}  // namespace zelto
