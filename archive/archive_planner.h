// archive/archive_planner.h: turning a job into the list of files to copy.
//
// `plan` archives a folder tree as a whole: every regular file below the
// source keeps its relative path. Its walk is our own (openat, fdopendir,
// one fstatat without following links per item): links are never
// followed, skipped folders are never entered, and a folder that cannot be
// read becomes an issue while the walk goes on. `planFiles` gathers an
// explicit list of photos (a collection) flat into the archive folder by
// name, with their XMP sidecars beside them; a photo whose name is taken
// goes into a sub-folder named after the folder it came from.
//
// Every planned name is checked against the archive volume's limits: no
// name of 256 UTF-8 bytes or more, no destination path over 1000 bytes, and
// no two archive paths that differ only in letter case or normalisation
// (paths are NFC). Planning reads attributes only, never contents.
//
// Example:
//   ArchivePlan plan = ArchivePlanner::plan(job);   // throws FsError::notFound
//   for (const ArchiveIssue& i : plan.issues) show(i.path, i.message);
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "archive/archive_plan.h"

namespace zelto {

namespace ArchivePlanner {

inline constexpr std::int64_t maxDestinationPathBytes = 1000;

/// The names a folder-tree plan passes over without an entry or issue.
const std::unordered_set<std::string>& skippedNames();
/// Whether a folder-tree plan passes over `name` (the set above, "._*", "*.zelto-part").
bool isSkippedName(std::string_view name);

/// Throws FsError(notFound) carrying the resolved path when the source is
/// missing or not a folder; every other problem is an issue of the plan.
ArchivePlan plan(const ArchiveJob& job);

ArchivePlan planFiles(const std::vector<std::filesystem::path>& files,
                      const std::filesystem::path& destination,
                      const std::optional<std::filesystem::path>& volumeRoot, ArchiveJob::Kind kind,
                      const std::optional<ArchiveEventInfo>& event, bool includeSidecars);

/// The existing sidecars of `photo`: name.xmp, name.XMP, then photo.xmp,
/// without two that are the same path apart from letter case.
std::vector<std::filesystem::path> xmpSidecars(const std::filesystem::path& photo);

}  // namespace ArchivePlanner

}  // namespace zelto
