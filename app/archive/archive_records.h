// app/archive/archive_records.h: the values the archive model publishes.
//
// Plain records passed between the archive model's steps and its views:
// the sheet's stage, what one job came to, the review of a folder or a
// collection archive, each item's result with its titled groups of files,
// and the summary of a run (the offline notice is the library model's). No Qt: the library model and the activity indicator use them
// off the GUI thread too.
//
// Example:
//   ArchiveItemResult r = ArchiveItemResult::starting("2026-10-10 - japan - import", dest);
//   addGroup(r, ArchiveDetailGroup::Kind::copied, copiedTitle, std::nullopt, detailFiles(report.archived));
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "archive/archive_layout.h"
#include "archive/archive_plan.h"
#include "archive/archive_report.h"
#include "catalog/archive_records.h"
#include "catalog/catalog_types.h"

namespace zelto {

/// Where the archive sheet's work stands; `paused` carries the engine's reason.
struct ArchiveStage {
  enum class Case { paused, idle, planning, ready, running, finished };
  Case kase = Case::idle;
  std::string reason;  // only for `paused`

  static ArchiveStage paused(std::string reason) { return {Case::paused, std::move(reason)}; }
  static ArchiveStage of(Case c) { return {c, {}}; }
  bool is(Case c) const { return kase == c; }
  bool operator==(const ArchiveStage&) const = default;
};

/// What one job of an item came to.
struct JobOutcome {
  enum class Case { proceed, paused, stop };
  Case kase = Case::proceed;
  std::string message;  // the pause reason or the stop message
  ArchivePlan plan;     // for `proceed`
  ArchiveReport report;
};

enum class ArchiveLocalChoice { keep, move };
enum class ArchiveRejectedChoice { leave, archive, remove };

struct ArchiveItemPreview {
  std::filesystem::path source;
  std::filesystem::path destination;
  std::optional<ArchiveEventInfo> event;
  std::int64_t fileCount = 0;
  std::int64_t bytes = 0;
  std::int64_t issues = 0;
  std::int64_t alreadyThere = 0;
  std::optional<std::filesystem::path> exportSource;
  std::optional<std::filesystem::path> exportDestination;
  std::int64_t exportCount = 0;
  std::int64_t exportBytes = 0;
  std::optional<std::filesystem::path> backupDestination;
  std::optional<ArchiveLocation> record;

  std::string id() const { return source.string(); }
};

struct ArchivePreview {
  std::vector<ArchiveItemPreview> items;
  std::optional<std::int64_t> freeSpace;
  bool volumeConnected = false;

  /// Free space known and smaller than every item's bytes plus export bytes.
  bool lacksSpace() const;
};

struct CollectionArchivePreview {
  CollectionID id;
  std::string name;
  CollectionKind kind = CollectionKind::manual;
  std::filesystem::path destination;
  std::string importFolderName;
  std::string exportFolderName;
  ArchiveEventInfo event;
  std::vector<ArchiveCandidate> main;
  std::vector<ArchiveCandidate> shared;
  std::vector<ArchiveCandidate> rejected;
  std::vector<ArchiveCandidate> archivedBefore;
  std::vector<ArchiveCandidate> unavailableFiles;
  std::optional<CollectionArchive> existing;
  std::optional<std::filesystem::path> exportSource;
  std::optional<std::filesystem::path> exportDestination;
  std::int64_t exportCount = 0;
  std::int64_t exportBytes = 0;

  /// `main`, then `shared`, then `rejected` when asked.
  std::vector<ArchiveCandidate> candidates(bool includingRejected) const;
  std::int64_t candidateBytes(bool includingRejected) const;
};

struct ArchiveDetailFile {
  std::string name;
  std::int64_t size = 0;
  std::optional<std::string> note;

  const std::string& id() const { return name; }
  bool operator==(const ArchiveDetailFile&) const = default;
};

struct ArchiveDetailGroup {
  enum class Kind { moved, copied, exports, trashed, left, skipped, kept };
  std::string id;
  Kind kind = Kind::copied;
  std::string title;
  std::optional<std::string> caption;
  std::vector<ArchiveDetailFile> files;

  std::int64_t bytes() const;
};

struct LabelledReport {
  std::string label;  // "Originals", "Exports" or "Export backup"
  ArchiveReport report;
};

struct ArchiveItemResult {
  std::string id;
  std::string name;
  std::vector<LabelledReport> reports;
  std::vector<std::string> notes;
  std::int64_t freedBytes = 0;
  std::optional<std::filesystem::path> destination;
  std::optional<std::filesystem::path> exportDestination;
  std::vector<ArchiveDetailGroup> groups;

  /// A fresh result (new identity) named `name`.
  static ArchiveItemResult starting(std::string name, std::optional<std::filesystem::path> destination);
  /// Every report clean; a result without reports is clean.
  bool isClean() const;
  double duration() const;
};

struct NamedIssue {
  std::string itemName;
  ArchiveIssue issue;
};

struct ArchiveSummary {
  std::vector<ArchiveItemResult> items;
  std::string headline;
  bool isClean = false;

  std::vector<NamedIssue> conflicts() const;
  std::vector<NamedIssue> problems() const;
};


/// One detail file per archived file, in order; files found already on the
/// archive get the note "already on the NAS, verified".
std::vector<ArchiveDetailFile> detailFiles(const std::vector<ArchivedFile>& archived);

/// Sorts `files` by name in the file browser's order and, when any remain,
/// appends a group with a fresh identity to `result`.
void addGroup(ArchiveItemResult& result, ArchiveDetailGroup::Kind kind, std::string title,
              std::optional<std::string> caption, std::vector<ArchiveDetailFile> files);

/// "" when `count` is 1, else "s".
const char* pluralS(std::int64_t count);

}  // namespace zelto
