// app/archive/archive_volume.h: which volume an archive root lies on.
//
// A share mounted outside the removable-media folders (for example at
// /srv/nas from fstab) leaves an empty folder behind when it is not
// mounted, and that folder would read as a connected archive. So the mount
// that holds the root is remembered when the root is chosen; while that
// mount is not the start-up file system, its mount point is every job's
// volume root and the root counts as connected only while that mount point
// is mounted from the same source.
//
// Example:
//   std::optional<RootMount> m = rootMountFor("/srv/nas/Photos");   // {"/srv/nas", "nas:/photos", "nfs4"}
//   bool up = isArchiveRootConnected("/srv/nas/Photos", m, MountTable::current());
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "photo/mount_info.h"
#include "platform/core/json.h"

namespace zelto {

struct RootMount {
  static constexpr std::string_view defaultsKey = "archive.rootMount.v1";
  std::string mountPoint;
  std::string source;
  std::string type;
  bool operator==(const RootMount&) const = default;
};

Json toJSON(const RootMount& m);
/// None when `j` is not an object with three texts.
std::optional<RootMount> rootMountFromJSON(const Json& j);

/// The mount holding `rootPath` in `table`, or none when it is the start-up file system.
std::optional<RootMount> rootMountFor(const std::string& rootPath, const MountTable& table);

/// The remembered mount as the file check takes it (none without one).
std::vector<RememberedMount> rememberedMounts(const std::optional<RootMount>& mount);

/// The volume root of the jobs of an archive under `rootPath`.
std::string archiveVolumeRoot(const std::string& rootPath, const std::optional<RootMount>& mount);

/// Whether the archive root's volume is reachable now; not when it does not
/// answer within 2 s (at once when it is known not to). Blocks; never on
/// the GUI thread.
bool isArchiveRootConnected(const std::string& rootPath, const std::optional<RootMount>& mount,
                            const MountTable& table);

}  // namespace zelto
