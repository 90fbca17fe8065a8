/*
 * Derives display rows from plain records of job state and keeps nothing between calls.
 * `activities` tests the jobs one after another and appends a row for each that has something to
 * show, so the order of its tests is the order on screen. `overallFraction` then reduces such rows
 * to one number, and `launcherPercent` rounds that to whole percent.
 */
#include "app/shell/activity_rows.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "platform/core/byte_count.h"

namespace zelto {

namespace {

// Indexed by the enum's value, so the order must match `ActivityKind`. It is not the display
// order: merge is last here but comes before analysis in `activities`.
constexpr std::array<std::string_view, 8> kRaw = {"archive", "export", "ingest",   "card",
                                                  "adding",  "batch",  "analysis", "merge"};

std::string of(std::int64_t a, std::int64_t b) { return std::to_string(a) + " of " + std::to_string(b); }

std::optional<double> archiveFraction(const std::optional<ArchiveActivityJob::Progress>& p) {
  if (!p) return std::nullopt;
  // Byte counts win over file counts whenever the total size is known.
  if (p->bytesTotal < 1) {
    // With no byte total, 120 of 480 files gives 0.25. An archive of no files counts as complete,
    // which also avoids dividing zero by zero.
    return p->filesTotal == 0 ? 1.0 : static_cast<double>(p->filesDone) / static_cast<double>(p->filesTotal);
  }
  // Capped, so 105 bytes done of 100 gives 1.0.
  return std::min(static_cast<double>(p->bytesDone) / static_cast<double>(p->bytesTotal), 1.0);
}

void addArchive(const ArchiveActivityJob& a, std::vector<AppActivity>& out) {
  // Stages other than running and paused add no row.
  if (a.stage == ArchiveActivityJob::Stage::running) {
    // A pause by the user can show while the stage is still running: the row then keeps its title,
    // reads "Paused" and sets `isPaused`.
    out.push_back({ActivityKind::archive, a.statusLine.empty() ? "Archiving to NAS" : a.statusLine,
                   a.isUserPaused ? "Paused" : archiveProgressText(a.progress), archiveFraction(a.progress),
                   a.isUserPaused, true, true, true});
  } else if (a.stage == ArchiveActivityJob::Stage::paused) {
    out.push_back({ActivityKind::archive, "Archive paused", a.pausedReason, archiveFraction(a.progress), true,
                   true, true, true});
  }
}

void addExport(const ExportRunJob& job, std::vector<AppActivity>& out) {
  const auto& p = job.progress;
  if (p && p->cancelled > 0) {
    // Cancelled: the photos left undone are no progress, and the ✕ has nothing more to stop.
    const std::int64_t done = p->completed + p->skipped + p->failed;
    // With a total of 10, 5 completed, 1 skipped, 1 failed and 3 cancelled, the text is "5 of 10
    // photos exported, 3 cancelled" and the fraction 0.7. The divisor is at least 1, so a total of
    // zero does not divide by zero.
    out.push_back({ActivityKind::exportJob, job.isRunning ? "Cancelling export" : "Export cancelled",
                   of(p->completed, p->total) + " photos exported, " + std::to_string(p->cancelled) + " cancelled",
                   static_cast<double>(done) / static_cast<double>(std::max<std::int64_t>(p->total, 1)), false, true,
                   false, false});
    return;
  }
  // Skipped and failed photos count as dealt with. Before the first progress the row has no
  // fraction and is not paused.
  out.push_back({ActivityKind::exportJob, "Exporting",
                 p ? of(p->completed + p->skipped + p->failed, p->total) + " photos" : "Preparing",
                 p ? std::optional(p->fractionCompleted) : std::nullopt, p && p->isPaused, true, false, true});
}

}  // namespace

std::string_view rawValue(ActivityKind kind) { return kRaw[static_cast<std::size_t>(kind)]; }

// Matches the exact text, case included.
std::optional<ActivityKind> activityKindFromRawValue(std::string_view text) {
  for (std::size_t i = 0; i < kRaw.size(); ++i) {
    if (kRaw[i] == text) return static_cast<ActivityKind>(i);
  }
  return std::nullopt;
}

std::string archiveProgressText(const std::optional<ArchiveActivityJob::Progress>& p) {
  if (!p) return "Preparing";
  std::string text = of(p->filesDone, p->filesTotal) + " files";
  // A rate of zero, below zero, infinite or not a number is left out, since it says nothing useful
  // and the last two cannot be converted to an integer.
  if (p->bytesPerSecond > 0 && std::isfinite(p->bytesPerSecond)) {
    text += ", " + formatByteCount(static_cast<std::int64_t>(p->bytesPerSecond)) + "/s";
  }
  if (p->etaSeconds) text += ", " + durationText(*p->etaSeconds) + " left";
  return text;
}

std::vector<AppActivity> activities(const ActivityInputs& in) {
  std::vector<AppActivity> out;
  if (in.archive) addArchive(*in.archive, out);
  // `justCancelled` keeps the row after the run has ended.
  if (in.exportJob && (in.exportJob->isRunning || in.exportJob->justCancelled)) addExport(*in.exportJob, out);
  if (in.ingest && in.ingest->isRunning) {
    const auto& p = in.ingest->progress;
    out.push_back({ActivityKind::ingest, "Importing",
                   p ? of(p->completedFiles, p->totalFiles) + " files" : "Preparing",
                   p ? std::optional(p->fractionCompleted) : std::nullopt, p && p->isPaused, true, false, true});
  }
  if (in.card && in.card->importing) {
    // The cast cuts off decimals: 0.999 shows as 99%, and 100% appears only once the fraction
    // reaches 1.
    out.push_back({ActivityKind::card, "Importing from " + in.card->sourceName,
                   std::to_string(static_cast<std::int64_t>(in.card->importFraction * 100)) + "%",
                   in.card->importFraction, false, true, false, true});
  }
  if (in.adding && !in.adding->finished) {
    const ImportProgress& p = *in.adding;
    // Duplicates and failures count too: 5 imported, 2 duplicates and 1 failed of 16 scanned give
    // "8 of 16" and 0.5. Until something is scanned the fraction stays absent.
    const std::int64_t dealt = p.imported + p.duplicates + p.failed;
    std::optional<double> fraction;
    if (p.scanned >= 1) fraction = static_cast<double>(dealt) / static_cast<double>(p.scanned);
    out.push_back({ActivityKind::adding, "Adding photos", of(dealt, p.scanned), fraction, false, false, false,
                   true});
  }
  // The record's presence alone means that a batch runs; a total of zero gives the fraction 0.
  if (in.batch) {
    out.push_back({ActivityKind::batch, in.batch->title, of(in.batch->done, in.batch->total) + " photos",
                   static_cast<double>(in.batch->done) / static_cast<double>(std::max<std::int64_t>(in.batch->total, 1)),
                   false, false, false, false});
  }
  // Unlike export and ingest, a merge without progress gets no row, as its detail and fraction
  // both come from there.
  if (in.merge && in.merge->isRunning && in.merge->progress) {
    out.push_back({ActivityKind::merge, in.merge->panorama ? "Stitching panorama" : "Merging to HDR",
                   in.merge->progress->stage, in.merge->progress->fraction, false, false, false, true});
  }
  // The test of `total` also guards the division below.
  if (in.analysis && in.analysis->isRunning && in.analysis->total > 0) {
    out.push_back({ActivityKind::analysis, "Checking shots",
                   of(in.analysis->completed, in.analysis->total) + ": blur, closed eyes, look-alikes",
                   static_cast<double>(in.analysis->completed) / static_cast<double>(in.analysis->total), false,
                   false, false, false});
  }
  return out;
}

std::optional<double> overallFraction(const std::vector<AppActivity>& rows) {
  bool any = false;
  double sum = 0;
  int present = 0;
  for (const AppActivity& r : rows) {
    if (r.kind == ActivityKind::analysis) continue;
    any = true;
    // Rows without a fraction are left out of the mean, not counted as 0: 0.25, none and 0.75 give
    // 0.5.
    if (r.fraction) {
      sum += *r.fraction;
      ++present;
    }
  }
  if (!any) return std::nullopt;
  if (present == 0) return 0.0;
  double mean = sum / present;
  if (!(mean >= 0)) return 0.0;  // below 0 or not a number
  return std::min(mean, 1.0);
}

// Expects a fraction from 0 to 1, as `overallFraction` returns: 0.125 becomes 13.
std::optional<int> launcherPercent(std::optional<double> overall) {
  if (!overall) return std::nullopt;
  return static_cast<int>(std::lround(*overall * 100));
}

}  // namespace zelto
