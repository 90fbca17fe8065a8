// archive/archive_commit.h: removing local originals after a verified archive.
//
// The commit trusts nothing it is not shown again at the moment of
// removal. It refuses as a whole unless the run's report is clean, was
// verified by SHA-256 and the archive volume is connected now. Then, file
// by file, it removes a local original only when the run archived that
// very file with a digest, the archive copy is still there with the
// planned size (and, when asked, still has that digest), and the local
// file still has its planned size and modification time. Every file it
// keeps is listed with its reason. Afterwards the folders the removals
// left empty (or holding only ".DS_Store") are removed, for folder-tree
// jobs only.
//
// Example:
//   CommitReport r = ArchiveCommit::commit(plan, report, io, false, std::nullopt);
//   if (r.refusal) show(*r.refusal);
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive/archive_io.h"
#include "archive/archive_plan.h"
#include "archive/archive_report.h"

namespace zelto {

struct CommitReport {
  std::int64_t removed = 0;
  std::int64_t removedBytes = 0;
  std::vector<ArchiveIssue> kept;
  std::optional<std::string> refusal;

  bool operator==(const CommitReport&) const = default;
};

namespace ArchiveCommit {

CommitReport commit(const ArchivePlan& plan, const ArchiveReport& report, const ArchiveIO& io,
                    bool verifyArchiveCopy, const std::optional<std::set<std::string>>& onlyPaths);

/// Removes `folder` when nothing but empty folders and ".DS_Store" files
/// are in it; whether `folder` itself was removed.
bool pruneEmptyFolders(const std::filesystem::path& folder);

}  // namespace ArchiveCommit

}  // namespace zelto
