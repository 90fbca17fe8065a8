// app/archive/folder_planning.h: what a folder archive would copy where.
//
// `archiveFolders` turns the paths a user picked into the event folders
// that hold them (each once, nested folders dropped); `previewFolders`
// plans each folder off the GUI thread into an `ArchiveItemPreview`: its
// files, where they go under the archive root, how many are already there,
// its export folder and the export backup place. The name and path limits
// of the archive volume are checked against the rendered destination, as
// the run will check them.
//
// Example:
//   auto folders = archiveFolders({"/photos/2026-10-10 - japan - import/IMG_1.CR3"});
//   ArchivePreview p = previewFolders({folders, root, root, settings, locations}, io);
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/archive/archive_records.h"
#include "archive/archive_io.h"
#include "archive/archive_settings.h"
#include "catalog/archive_records.h"

namespace zelto {

/// The event folders of `paths` in order, each once, without folders that
/// lie inside another of the list; a path in no event folder stands for itself.
std::vector<std::filesystem::path> archiveFolders(const std::vector<std::string>& paths);

/// The backup place of `exportFolder` under `backupRoot`: its cleaned name,
/// or "-" when the name cleans to nothing.
std::filesystem::path backupDestinationFor(const std::filesystem::path& backupRoot,
                                           const std::filesystem::path& exportFolder);

struct FolderPlanInput {
  std::vector<std::filesystem::path> folders;
  std::filesystem::path root;        // the archive root
  std::filesystem::path volumeRoot;  // tested for `volumeConnected`
  ArchiveSettings settings;
  std::vector<ArchiveLocation> locations;
};

/// The preview of every folder that can be planned, with the free space at
/// the root and whether its volume is connected.
ArchivePreview previewFolders(const FolderPlanInput& input, const ArchiveIO& io);

/// The plan of `job` with its path limits measured against `job.destination`
/// (`first` was planned with another destination).
ArchivePlan replannedFor(const ArchiveJob& job, ArchivePlan first);

}  // namespace zelto
