// app/archive/folder_planning.cpp: planning a folder archive.
#include "app/archive/folder_planning.h"

#include <algorithm>
#include <sys/stat.h>

#include "archive/archive_layout.h"
#include "archive/archive_planner.h"
#include "catalog/archive_records.h"

namespace zelto {

namespace {

// Built on first use and shared by later calls; the language makes that first construction
// thread-safe.
const DefaultEventFolderNaming& naming() {
  static const DefaultEventFolderNaming n;
  return n;
}

// Length of destination, a slash and rel in bytes, not characters: /nas/a with IMG_1.CR3 gives 6 +
// 1 + 9 = 16.
std::int64_t destinationBytes(const std::filesystem::path& destination, const std::string& rel) {
  return static_cast<std::int64_t>(destination.string().size() + 1 + rel.size());
}

// The oldest file time in the plan, or nullopt when it has no entries. The double holds seconds
// since the epoch; the cast cuts it to whole ticks of the clock.
std::optional<TimePoint> earliestModification(const ArchivePlan& plan) {
  std::optional<double> earliest;
  for (const ArchiveEntry& e : plan.entries) {
    if (!earliest || e.mtime < *earliest) earliest = e.mtime;
  }
  if (!earliest) return std::nullopt;
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(*earliest)));
}

// Counts entries whose place holds a regular file of the same size. Contents are not compared, so
// this is a figure for the preview, not proof of a good copy. It asks the volume once per entry,
// which is why the caller skips it for a disconnected one.
std::int64_t countAlreadyThere(const ArchivePlan& plan, const std::filesystem::path& destination) {
  std::int64_t count = 0;
  for (const ArchiveEntry& e : plan.entries) {
    struct stat st {};
    if (::stat((destination / e.path).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == e.size) {
      ++count;
    }
  }
  return count;
}

// Needs source, destination and event of the item to be set already, as the export place is worked
// out from them. Without an export folder, or when it cannot be planned or is empty, the item
// keeps its export fields as they were.
void addExports(ArchiveItemPreview& item, const FolderPlanInput& input, std::optional<TimePoint> date) {
  std::optional<std::filesystem::path> exportFolder = EventFolders::exportFolder(item.source, naming());
  if (!exportFolder) return;
  ArchivePlan plan;
  try {
    plan = ArchivePlanner::plan(ArchiveJob(*exportFolder, *exportFolder, std::nullopt,
                                           ArchiveJob::Kind::exports, std::nullopt));
  } catch (const std::exception&) {
    return;
  }
  if (plan.entries.empty()) return;
  item.exportSource = *exportFolder;
  item.exportDestination = ArchiveLayout::exportDestination(
      input.root, input.settings.exportLayoutTemplate, exportFolder->filename().string(), item.destination,
      item.source.filename().string(), item.event, date);
  item.exportCount = plan.fileCount();
  item.exportBytes = plan.totalBytes();
  if (!input.settings.exportBackupRootPath.empty()) {
    item.backupDestination = backupDestinationFor(input.settings.exportBackupRootPath, *exportFolder);
  }
}

}  // namespace

std::vector<std::filesystem::path> archiveFolders(const std::vector<std::string>& paths) {
  std::vector<std::filesystem::path> list;
  for (const std::string& p : paths) {
    std::filesystem::path url(normalizedArchivePath(p));
    std::filesystem::path folder = EventFolders::eventFolder(url, naming()).value_or(url);
    if (std::find(list.begin(), list.end(), folder) == list.end()) list.push_back(folder);
  }
  std::vector<std::filesystem::path> kept;
  // Tests against the full list, since an outer folder may come after the inner one. The added
  // slash makes the match stop at a folder boundary: /p/a drops /p/a/b but not /p/ab.
  for (const std::filesystem::path& candidate : list) {
    const std::string path = candidate.string();
    bool nested = std::any_of(list.begin(), list.end(), [&](const std::filesystem::path& other) {
      return other != candidate && path.starts_with(normalizedArchivePath(other.string()) + "/");
    });
    if (!nested) kept.push_back(candidate);
  }
  return kept;
}

std::filesystem::path backupDestinationFor(const std::filesystem::path& backupRoot,
                                           const std::filesystem::path& exportFolder) {
  std::string name = ArchiveLayout::sanitize(std::filesystem::path(normalizedArchivePath(exportFolder.string()))
                                                 .filename()
                                                 .string());
  return backupRoot / (name.empty() ? std::string("-") : name);
}

// Reuses the first scan where it can. A full plan is made only when files were left out as too
// long and the destination is now shorter, so that they could fit; callers must expect the planner
// to throw. Otherwise just the entries that are now too long move to the issues. A path of exactly
// the maximum still fits.
ArchivePlan replannedFor(const ArchiveJob& job, ArchivePlan first) {
  bool hadTooLong = std::any_of(first.issues.begin(), first.issues.end(), [](const ArchiveIssue& i) {
    return i.kind == ArchiveIssueKind::pathTooLong;
  });
  if (hadTooLong && job.destination.string().size() < first.job.destination.string().size()) {
    return ArchivePlanner::plan(job);  // entries left out before may fit now
  }
  ArchivePlan plan = std::move(first);
  plan.job = job;
  std::vector<ArchiveEntry> fitting;
  fitting.reserve(plan.entries.size());
  for (ArchiveEntry& e : plan.entries) {
    if (destinationBytes(job.destination, e.path) > ArchivePlanner::maxDestinationPathBytes) {
      plan.issues.push_back({e.path, ArchiveIssueKind::pathTooLong,
                             "The destination path would exceed " +
                                 std::to_string(ArchivePlanner::maxDestinationPathBytes) + " bytes"});
    } else {
      fitting.push_back(std::move(e));
    }
  }
  plan.entries = std::move(fitting);
  return plan;
}

ArchivePreview previewFolders(const FolderPlanInput& input, const ArchiveIO& io) {
  ArchivePreview preview;
  // First, and bounded: a volume that is not there, or does not answer,
  // is not asked what it holds, which would wait as long as it does.
  preview.volumeConnected = io.isVolumeConnected(input.volumeRoot);
  for (const std::filesystem::path& folder : input.folders) {
    std::optional<ArchiveEventInfo> event = ArchiveEventInfo::forFolder(folder, naming());
    // The destination depends on the oldest file time, which is known only after a scan, so the
    // folder itself fills that place until then.
    ArchiveJob job(folder, folder, input.root, ArchiveJob::Kind::event, event);
    ArchivePlan plan;
    try {
      plan = ArchivePlanner::plan(job);
    } catch (const std::exception&) {
      continue;
    }
    std::optional<TimePoint> date = earliestModification(plan);
    ArchiveItemPreview item;
    item.source = folder;
    item.event = event;
    item.destination =
        ArchiveLayout::eventDestination(input.root, input.settings.layoutTemplate, folder, event, date);
    job.destination = item.destination;
    try {
      // Path lengths were measured against the source folder so far; the counts and bytes below
      // must come from the plan checked against the real destination.
      plan = replannedFor(job, std::move(plan));
    } catch (const std::exception&) {
      continue;
    }
    item.fileCount = plan.fileCount();
    item.bytes = plan.totalBytes();
    item.issues = static_cast<std::int64_t>(plan.issues.size());
    if (preview.volumeConnected) item.alreadyThere = countAlreadyThere(plan, item.destination);
    for (const ArchiveLocation& l : input.locations) {
      if (l.folderPath == folder.string()) {
        item.record = l;
        break;
      }
    }
    addExports(item, input, date);
    preview.items.push_back(std::move(item));
  }
  if (preview.volumeConnected) preview.freeSpace = io.freeSpace(input.root);
  return preview;
}

}  // namespace zelto
