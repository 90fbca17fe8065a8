// metadata/metadata_batch.h: one descriptive edit written into the sidecars
// of many photos.
//
// Photos are grouped by sidecar file first (a RAW and its JPEG share one
// sidecar, which is written once for both), then at most `concurrency`
// sidecars are read, merged and written at a time on the shared worker
// pool, started in list order, the next as soon as one finishes; groups of
// them share their waits for the disk (`SidecarWriter::updateAll`). A
// photo that fails does not stop the others; its sidecar stays as it was.
// Only sidecars are written, never photo files.
//
// Example:
//   auto failures = MetadataBatch::apply(edit, selectedPaths, 4);
//   for (auto& [photo, error] : failures) report(photo, error);
#pragma once

#include <exception>
#include <filesystem>
#include <map>
#include <vector>

#include "metadata/metadata_edit.h"

namespace zelto::MetadataBatch {

/// The photos whose sidecar could not be written, each with the error
/// thrown (every photo sharing that sidecar gets the same error); empty
/// when all succeeded, when `edit` is empty (nothing is read or written) or
/// when there are no photos. A photo listed twice counts once. Blocks until
/// every sidecar is done; a concurrency below 1 counts as 1.
std::map<std::filesystem::path, std::exception_ptr> apply(const MetadataEdit& edit,
                                                          const std::vector<std::filesystem::path>& photos,
                                                          int concurrency);

}  // namespace zelto::MetadataBatch
