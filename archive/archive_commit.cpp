/*
 * Deletes local originals whose archived copies still check out, and reports what was removed and
 * what was kept. commit first asks refusalOf for a reason to do nothing at all, then walks the
 * plan's entries; a failed check lists the entry under kept and moves on, so unlink is reached
 * only after the last check. For jobs that are not file lists, pruneEmptyFolders then clears
 * emptied folders from the bottom up.
 */
#include "archive/archive_commit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "archive/archive_engine.h"

namespace zelto::ArchiveCommit {

namespace {

// Empty when stat fails. An empty optional is unequal to any planned size, so a missing file is
// treated like one of the wrong size.
std::optional<std::int64_t> sizeOf(const std::filesystem::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_size);
}

std::optional<std::string> refusalOf(const ArchivePlan& plan, const ArchiveReport& report, const ArchiveIO& io) {
  if (!report.isClean()) return "The archive is not fully verified; nothing was removed.";
  if (report.verification != ArchiveVerification::sizeAndHash) {
    return "Local files are only removed after SHA-256 verification; this archive was verified by size only.";
  }
  if (!io.isVolumeConnected(plan.job.volumeRoot)) return "The archive volume is not connected; nothing was removed.";
  return std::nullopt;
}

}  // namespace

CommitReport commit(const ArchivePlan& plan, const ArchiveReport& report, const ArchiveIO& io,
                    bool verifyArchiveCopy, const std::optional<std::set<std::string>>& onlyPaths) {
  CommitReport out;
  if (auto refusal = refusalOf(plan, report, io)) {
    out.refusal = refusal;
    return out;
  }
  std::error_code ec;
  std::filesystem::path sourceRoot = std::filesystem::canonical(plan.job.source, ec);
  if (ec) sourceRoot = plan.job.source;
  std::unordered_map<std::string, const ArchivedFile*> archived;
  for (const ArchivedFile& f : report.archived) archived.emplace(f.path, &f);
  auto keep = [&](const ArchiveEntry& e, ArchiveIssueKind kind, std::string message) {
    out.kept.push_back({e.path, kind, std::move(message)});
  };
  for (const ArchiveEntry& e : plan.entries) {
    // An entry outside onlyPaths is passed over without being listed in kept. A set that is
    // present but empty therefore removes no file, while nullopt means the whole plan.
    if (onlyPaths && !onlyPaths->count(e.path)) continue;
    auto it = archived.find(e.path);
    if (it == archived.end() || it->second->sha256.empty()) {
      keep(e, ArchiveIssueKind::skipped, "Not verified; kept.");
      continue;
    }
    const std::filesystem::path archiveCopy = plan.job.destination / e.path;
    const std::filesystem::path local = sourceRoot / e.sourcePath;
    if (sizeOf(archiveCopy) != e.size) {
      keep(e, ArchiveIssueKind::verifyMismatch, "The archive copy is missing or has changed; kept.");
      continue;
    }
    if (verifyArchiveCopy) {
      // Stays false when hashFile throws, so a copy that cannot be read keeps the local file.
      bool matches = false;
      try {
        matches = io.hashFile(archiveCopy, ArchiveIOError::Side::destination, 1 << 20, nullptr) == it->second->sha256;
      } catch (const std::exception&) {
      }
      if (!matches) {
        keep(e, ArchiveIssueKind::verifyMismatch, "The archive copy no longer matches; kept.");
        continue;
      }
    }
    if (sizeOf(local) != e.size || modificationNanos(local) != e.mtimeNanos) {
      keep(e, ArchiveIssueKind::sourceChanged, "Changed since it was archived; kept.");
      continue;
    }
    if (::unlink(local.c_str()) != 0) {
      keep(e, ArchiveIssueKind::io, std::string("Could not remove: ") + std::strerror(errno));
      continue;
    }
    ++out.removed;
    out.removedBytes += e.size;
  }
  if (!plan.job.isFileList) pruneEmptyFolders(sourceRoot);
  return out;
}

bool pruneEmptyFolders(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return false;
  bool keeps = false;
  for (const auto& item : it) {
    const std::string name = item.path().filename().string();
    if (name == ".DS_Store") continue;
    std::error_code typeError;
    // A link to a folder counts as content and is not followed.
    bool isFolder = item.is_directory(typeError) && !item.is_symlink(typeError);
    if (typeError || !isFolder) {
      keeps = true;
      continue;
    }
    // There is no early exit once something has to stay: the remaining subfolders are still
    // pruned.
    if (!pruneEmptyFolders(item.path())) keeps = true;
  }
  // A folder that stays also keeps its ".DS_Store", which is deleted only past this point.
  if (keeps) return false;
  (void)::unlink((folder / ".DS_Store").c_str());
  return ::rmdir(folder.c_str()) == 0;  // fails on a folder that is no longer empty
}

}  // namespace zelto::ArchiveCommit
