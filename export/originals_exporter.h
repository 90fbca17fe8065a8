// export/originals_exporter.h: copying the original files of photos, with
// their XMP sidecars, into a folder, unchanged.
//
// Never modifies or removes a source: a source whose folder is the
// destination folder, or whose target is the source file itself, is
// skipped under every policy. "The same" is decided by device and inode
// (st_dev, st_ino), so a destination that reaches the source folder
// through a symbolic link, a bind mount or another spelling is recognised.
// Copies go through copy_file_range into a target opened with O_EXCL (an
// existing file is never written into); a failed copy removes its partial
// target. Mode and modification time are carried over.
//
// Example:
//   auto r = OriginalsExporter::exportFiles({"/photos/a.cr2"}, "/card/out",
//                                           CollisionPolicy::rename, true, [](auto&) { return false; });
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "export/naming/collision_policy.h"

namespace zelto::OriginalsExporter {

struct Result {
  std::vector<std::filesystem::path> copied;   // destination paths, after any renaming
  std::vector<std::filesystem::path> skipped;  // source paths left uncopied
  std::vector<std::string> failures;           // "name: reason", one per failed source
  bool operator==(const Result&) const = default;
};

/// Copies `sources` in order into `destination` (created with its
/// parents). `shouldStop` is asked before each source; true ends the run
/// with what was gathered. Never throws.
Result exportFiles(const std::vector<std::filesystem::path>& sources, const std::filesystem::path& destination,
                   CollisionPolicy collision, bool includeSidecars,
                   const std::function<bool(const std::filesystem::path&)>& shouldStop);

}  // namespace zelto::OriginalsExporter
