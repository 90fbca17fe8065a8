// archive/archive_report.h: how a run ended and how far it has got.
//
// `ArchiveProgress` reports reach the caller's callback while a run goes;
// the run returns one `ArchiveReport` whose `state` says how it ended and
// whose `archived` list holds every file that is safely on the archive.
// Only a clean report (`isClean`) lets local originals be removed.
//
// Example:
//   ArchiveReport r = engine.run(plan, options, control, onProgress);
//   if (r.isClean()) offerRemoval(r);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_plan.h"

namespace zelto {

struct ArchiveState {
  enum class Case { pausedVolumeLost, stoppedDestinationFull, refused, completed, completedWithIssues, cancelled };

  Case kase = Case::completed;
  std::string message;  // a sentence for the user; only the first three cases carry one

  static ArchiveState pausedVolumeLost(std::string m) { return {Case::pausedVolumeLost, std::move(m)}; }
  static ArchiveState stoppedDestinationFull(std::string m) { return {Case::stoppedDestinationFull, std::move(m)}; }
  static ArchiveState refused(std::string m) { return {Case::refused, std::move(m)}; }
  static ArchiveState completed() { return {Case::completed, {}}; }
  static ArchiveState completedWithIssues() { return {Case::completedWithIssues, {}}; }
  static ArchiveState cancelled() { return {Case::cancelled, {}}; }

  bool operator==(const ArchiveState&) const = default;
};

struct ArchivedFile {
  std::string path;
  std::int64_t size = 0;
  std::string sha256;  // empty under size-only verification
  double mtime = 0;
  std::int64_t mtimeNanos = 0;
  bool copied = false;  // false when the archive already held the same file

  bool operator==(const ArchivedFile&) const = default;
};

struct ArchivedFileHash {
  std::size_t operator()(const ArchivedFile& f) const;
};

struct ArchiveReport {
  ArchiveState state;
  ArchiveJob job;
  std::vector<ArchivedFile> archived;  // by path
  std::vector<ArchiveIssue> issues;    // the plan's, then the run's
  std::int64_t remaining = 0;
  ArchiveVerification verification = ArchiveVerification::sizeAndHash;
  double duration = 0;
  std::int64_t bytesCopied = 0;
  std::optional<std::string> manifestSHA256;
  double copySeconds = 0;
  double verifySeconds = 0;
  std::int64_t bytesVerified = 0;

  bool isClean() const { return state.kase == ArchiveState::Case::completed && issues.empty() && remaining == 0; }
  std::optional<double> copyBytesPerSecond() const;
  std::optional<double> verifyBytesPerSecond() const;
  std::vector<ArchiveIssue> conflicts() const;
  std::vector<ArchiveIssue> failures() const;
};

struct ArchiveProgress {
  enum class Phase { preparing, copying, finishing };

  Phase phase = Phase::preparing;
  std::int64_t filesDone = 0;
  std::int64_t filesTotal = 0;
  std::int64_t bytesDone = 0;   // progress units: two per byte of file data
  std::int64_t bytesTotal = 0;
  std::optional<std::string> currentFile;
  double bytesPerSecond = 0;
  std::optional<double> etaSeconds;

  double fraction() const;
  bool operator==(const ArchiveProgress&) const = default;
};

std::string_view rawValue(ArchiveProgress::Phase p);
std::optional<ArchiveProgress::Phase> archivePhaseFromRaw(std::string_view raw);

}  // namespace zelto
