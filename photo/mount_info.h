// photo/mount_info.h: facts of the volume that holds a path.
//
// Photos and archives live on memory cards and network shares that come and
// go. A "volume" here is a removable or network file system: on this
// desktop those are mount points found in /proc/self/mountinfo, wherever
// they are mounted (udisks puts cards under /media/<user>/<label> or
// /run/media/<user>/<label>, administrators use /mnt/<name>, fstab may put a
// share anywhere). The start-up file system and other local mounts are not
// volumes: their paths have no volume root.
//
// A volume root is found in two steps: the deepest mounted removable or
// network file system that holds the path; failing that, the place where a
// card or share would be mounted when the path names one that is not
// mounted now (/media/<user>/<name>, /media/<name>, /run/media/<user>/<name>
// or /mnt/<name>), so that a folder recorded on an unplugged card still
// names its volume and `isAvailableDirectory` can say it is offline.
//
// A mount counts as removable when it lies under /media, /run/media or /mnt,
// or when its block device is flagged removable or sits on a USB or MMC bus
// in sysfs; it counts as network when its file-system type is a network one
// (nfs, nfs4, cifs, smb3, sshfs, ...).
//
// Nothing here throws: a failure of the system turns into an absent result
// or false. Every operation may be called from any thread; each one reads
// the mount table afresh, so a card plugged in a moment ago is seen.
// The parsing and the volume-root rules are pure functions over a
// `MountTable`, which tests build from recorded mountinfo text.
//
// Example:
//   MountInfo::volumeRoot("/media/ann/CARD/DCIM/100CANON")  // "/media/ann/CARD"
//   MountInfo::volumeRoot("/home/ann/Pictures")              // nullopt
//   MountInfo::isAvailableDirectory("/media/ann/CARD")       // false once ejected
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelto {

/// One line of /proc/self/mountinfo, with its escapes ("\040" for a space,
/// "\011", "\012", "\134") decoded.
struct Mount {
  std::int64_t mountID = 0;
  std::int64_t parentID = 0;
  std::string device;            // "major:minor", e.g. "8:17"
  std::string root;              // the folder of the file system mounted here
  std::string mountPoint;        // absolute path
  std::string options;           // per-mount options ("rw,relatime")
  std::string fsType;            // "ext4", "vfat", "nfs4", "fuse.sshfs"
  std::string source;            // "/dev/sdb1", "nas:/photos", "//nas/photos"
  std::string superOptions;      // per-superblock options
  bool removableDevice = false;  // sysfs says the block device is removable or on USB or MMC

  bool isNetwork() const;
  /// Under /media, /run/media or /mnt, or `removableDevice`.
  bool isRemovable() const;
  /// A removable or network file system.
  bool isVolume() const { return isNetwork() || isRemovable(); }

  bool operator==(const Mount&) const = default;
};

/// Parses mountinfo text. Lines that do not have the kernel's shape, or
/// whose id fields do not fit a signed 64-bit number, are skipped, so a
/// table is always returned.
std::vector<Mount> parseMountInfo(std::string_view text);

/// The mount table the program reads: /proc/self/mountinfo, or the file
/// named by ZELTO_MOUNT_TABLE when set (the journeys give the program a
/// private table, so that the cards mounted on the machine running them
/// are not offered).
const char* mountTablePath();

/// The mounts of this process at one moment.
class MountTable {
 public:
  MountTable() = default;
  explicit MountTable(std::vector<Mount> mounts) : mounts_(std::move(mounts)) {}

  /// Reads `mountTablePath()` and the removable flags of the block
  /// devices from /sys/dev/block; empty when the table cannot be read.
  static MountTable current();

  const std::vector<Mount>& mounts() const { return mounts_; }

  /// The deepest mount whose mount point holds `standardPath` (an absolute,
  /// standardised path); nullptr for a relative path or an empty table. A
  /// later mount on the same point hides an earlier one, as in the kernel.
  const Mount* mountHolding(std::string_view standardPath) const;
  /// The mount whose mount point is exactly `standardPath`, or nullptr.
  const Mount* mountAt(std::string_view standardPath) const;

  /// The root of the volume holding `path` (see the file comment); the path
  /// is standardised first. Pure: reads nothing but this table and the
  /// path, except that /media/<a>/<b> is taken as a user's folder when an
  /// account <a> exists.
  std::optional<std::string> volumeRoot(std::string_view path) const;

 private:
  std::vector<Mount> mounts_;
};

/// `path` with a leading "~" (or "~/") expanded to the home folder, doubled
/// and trailing slashes removed, "." components removed and ".." removed
/// with the component before it (".." at the root stays at the root). No
/// symbolic link is followed and nothing is read from disk. "" stays "".
std::string standardizedPath(std::string_view path);

/// `path` with a leading "~" or "~/" replaced by the home folder ($HOME,
/// else the password database); other paths unchanged.
std::string expandingTildeInPath(std::string_view path);

/// The name of the link in `folder` whose target is the device node of
/// `device` ("major:minor" as in `Mount::device`), as udev keeps them in
/// /dev/disk/by-uuid and /dev/disk/by-label (names there escape a space as
/// "\x20", decoded here). nullopt when the folder is missing (containers
/// often have no /dev/disk) or has no such link.
std::optional<std::string> deviceLinkName(const std::filesystem::path& folder,
                                          const std::string& device);

/// A mount point as it was when remembered: the folder and what was
/// mounted there ("nas:/photos", "/dev/sdb1").
struct RememberedMount {
  std::string mountPoint;
  std::string source;
  bool operator==(const RememberedMount&) const = default;
};

namespace MountInfo {

/// `MountTable::current().volumeRoot(path)`.
std::optional<std::string> volumeRoot(std::string_view path);

/// `volumeRoot(path)`, or `path` unchanged (not standardised) when it has none.
std::string volumeRootOrPath(std::string_view path);

/// True when `path` is a directory (links followed) that can be used now.
/// A volume root must also be mounted: `statfs` must succeed and the mount
/// table must have a mount exactly there, which tells a mounted card from
/// the empty folder left behind at /mnt/<name> or /media/<user>/<name>
/// after it went away. Folders deeper inside a volume, and folders that are
/// on no volume, only have to exist.
bool isAvailableDirectory(std::string_view path);

/// `isAvailableDirectory`, except that a path remembered as a mount point
/// (one of `remembered`) is available only while it is a mount point of
/// the same source in `table`: a share mounted from fstab at a folder such
/// as /srv/nas leaves that folder behind, empty, when it is unmounted, and
/// the folder is not the share. A disk remembered by its device node is
/// there while any disk is mounted there: its node changes with the order
/// disks are plugged in.
bool isAvailableVolume(std::string_view path, const std::vector<RememberedMount>& remembered,
                       const MountTable& table);

struct VolumeIdentity {
  std::optional<std::string> volumeName;    // label, else the mount point's last component
  std::optional<std::string> volumeUUID;    // file-system UUID: udev's link, else read from the device
  std::optional<std::string> volumeSource;  // the mount's type and source: "nfs4 nas:/photos", "ext4 /dev/sdb1"
  bool operator==(const VolumeIdentity&) const = default;
};

/// The name and identity of the file system that holds `path` (which must
/// exist). The name is the file-system label from /dev/disk/by-label, else
/// the last component of the mount point (absent for "/"); the UUID is the
/// file-system UUID where udev lists one, else the one read from the block
/// device itself (`fileSystemUUID`; network shares and memory file systems
/// have none); the source is the mount's file-system type and source, which
/// tells shares apart. A disk's source is its device node ("/dev/sdb1"),
/// kept as a fact of the mount: it names whichever disk took that node.
/// All absent when `path` cannot be resolved.
VolumeIdentity volumeIdentity(std::string_view path);

/// What holds a recorded volume's root now.
enum class RecordedVolume {
  there,       // the file system recorded
  absent,      // nothing, or it cannot be resolved
  another,     // another file system is mounted there
  unknown,     // a disk mounted there whose recorded UUID cannot be read now: it may be either
};

/// Whether `now` is the file system `recorded` names (both as
/// `volumeIdentity` gives them). A disk (a UUID recorded, or a device node
/// as its source) is compared by UUID alone: `unknown` when its UUID cannot
/// be read now; by name when none was recorded (the recording user could
/// not read it), so that such a record tells two disks apart no better
/// than by their mount point. A share or FUSE file system is compared by
/// its type and source; a record made before sources were kept by its name.
RecordedVolume compareVolumes(const VolumeIdentity& recorded, const VolumeIdentity& now);

/// `compareVolumes(recorded, volumeIdentity(root))`; `there` when nothing
/// was recorded (a folder on the start-up file system); `absent` when
/// `root` cannot be resolved, or when it is not the recorded volume and no
/// file system is mounted at `root` itself (the folder a share left behind).
RecordedVolume recordedVolumeAt(std::string_view root, const VolumeIdentity& recorded);

/// `recordedVolumeAt(root, recorded) == RecordedVolume::there`.
bool holdsRecordedVolume(std::string_view root, const VolumeIdentity& recorded);

/// The UUID of the file system on block device `device` ("major:minor"),
/// read from its superblock with libblkid: only superblocks are probed, in
/// the first 64 MiB of the device. nullopt for a device that is not a block
/// device, cannot be opened (another user's disk) or holds no UUID.
std::optional<std::string> fileSystemUUID(const std::string& device);

/// Free bytes that this user can write on the file system holding `path`
/// (statvfs: available blocks times fragment size, which excludes blocks
/// reserved for the administrator). nullopt when `statvfs` fails.
std::optional<std::int64_t> availableCapacity(std::string_view path);

}  // namespace MountInfo

}  // namespace zelto
