// app/archive/archive_records.cpp: derived values of the archive records.
#include "app/archive/archive_records.h"

#include <algorithm>

#include "platform/core/collation.h"
#include "platform/core/uuid.h"

namespace zelto {

// Unknown free space returns false, so false does not prove that the copy fits. An exact fit
// passes too: an item of 70 bytes plus 40 export bytes returns false with 110 bytes free and true
// with 109.
bool ArchivePreview::lacksSpace() const {
  if (!freeSpace) return false;
  std::int64_t needed = 0;
  for (const ArchiveItemPreview& item : items) needed += item.bytes + item.exportBytes;
  return *freeSpace < needed;
}

// `archivedBefore` and `unavailableFiles` are left out. Nothing is deduplicated, so a file present
// in two of the lists appears twice and counts twice in candidateBytes().
std::vector<ArchiveCandidate> CollectionArchivePreview::candidates(bool includingRejected) const {
  std::vector<ArchiveCandidate> out = main;
  out.insert(out.end(), shared.begin(), shared.end());
  if (includingRejected) out.insert(out.end(), rejected.begin(), rejected.end());
  return out;
}

// Summing over candidates() keeps the total in step with that list, at the cost of building a copy
// of it on each call.
std::int64_t CollectionArchivePreview::candidateBytes(bool includingRejected) const {
  std::int64_t sum = 0;
  for (const ArchiveCandidate& c : candidates(includingRejected)) sum += c.size;
  return sum;
}

std::int64_t ArchiveDetailGroup::bytes() const {
  std::int64_t sum = 0;
  for (const ArchiveDetailFile& f : files) sum += f.size;
  return sum;
}

ArchiveItemResult ArchiveItemResult::starting(std::string name,
                                              std::optional<std::filesystem::path> destination) {
  ArchiveItemResult r;
  r.id = newUUIDString();
  r.name = std::move(name);
  r.destination = std::move(destination);
  return r;
}

bool ArchiveItemResult::isClean() const {
  return std::all_of(reports.begin(), reports.end(),
                     [](const LabelledReport& r) { return r.report.isClean(); });
}

// The sum of the job durations, which leaves out time spent between jobs.
double ArchiveItemResult::duration() const {
  double sum = 0;
  for (const LabelledReport& r : reports) sum += r.report.duration;
  return sum;
}

namespace {

// Each issue lands in exactly one of the two lists: kind `conflict` in conflicts(), any other kind
// in problems(). Both keep item, report and issue order.
std::vector<NamedIssue> issuesWhere(const std::vector<ArchiveItemResult>& items, bool wantConflicts) {
  std::vector<NamedIssue> out;
  for (const ArchiveItemResult& item : items) {
    for (const LabelledReport& r : item.reports) {
      for (const ArchiveIssue& issue : r.report.issues) {
        if ((issue.kind == ArchiveIssueKind::conflict) == wantConflicts) out.push_back({item.name, issue});
      }
    }
  }
  return out;
}

}  // namespace

std::vector<NamedIssue> ArchiveSummary::conflicts() const { return issuesWhere(items, true); }
std::vector<NamedIssue> ArchiveSummary::problems() const { return issuesWhere(items, false); }

std::vector<ArchiveDetailFile> detailFiles(const std::vector<ArchivedFile>& archived) {
  std::vector<ArchiveDetailFile> out;
  out.reserve(archived.size());
  for (const ArchivedFile& f : archived) {
    out.push_back({f.path, f.size,
                   f.copied ? std::nullopt : std::optional<std::string>("already on the NAS, verified")});
  }
  return out;
}

void addGroup(ArchiveItemResult& result, ArchiveDetailGroup::Kind kind, std::string title,
              std::optional<std::string> caption, std::vector<ArchiveDetailFile> files) {
  // Callers pass their lists unchecked and rely on this: a group in `groups` has at least one
  // file, so its presence can be tested as a fact.
  if (files.empty()) return;
  // Stable, so files whose names compare equal keep the order the caller gave them.
  std::stable_sort(files.begin(), files.end(), [](const ArchiveDetailFile& a, const ArchiveDetailFile& b) {
    return localizedStandardCompare(a.name, b.name) < 0;
  });
  result.groups.push_back({newUUIDString(), kind, std::move(title), std::move(caption), std::move(files)});
}

// Zero takes the plural, as in "0 files".
const char* pluralS(std::int64_t count) { return count == 1 ? "" : "s"; }

}  // namespace zelto
