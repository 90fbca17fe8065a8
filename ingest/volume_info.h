// ingest/volume_info.h: the facts of one mounted volume, and the camera
// folder and backup-volume tests made on it.
//
// Facts come from the mount table: the label from /dev/disk/by-label
// (else the mount point's last component), removable from the block
// device's sysfs flag or its USB or MMC bus, ejectable when removable or
// mounted where the desktop mounts cards (/media, /run/media, /mnt),
// internal when neither, root for "/", local unless a network file system,
// the UUID from /dev/disk/by-uuid (containers have none), capacities from
// statvfs. Reading the facts asks the volume itself (statvfs, its top
// folder), which can wait without end on a share whose server is gone:
// `readWithin` reads them on the file opener's threads, within the bound
// each volume has there, and gives nothing for a volume that does not
// answer by its deadline.
//
// Example:
//   auto info = VolumeInfo::readWithin(*table.mountAt("/media/ann/EOS_DIGITAL"),
//                                      std::chrono::steady_clock::now() + VolumeInfo::answerLimit);
//   if (info && info->looksLikeCameraCard()) offer(*info);
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zelto {

struct Mount;

struct VolumeInfo {
  std::filesystem::path url;  // the mount point
  std::string name;
  bool isRemovable = false;
  bool isEjectable = false;
  bool isInternal = true;
  bool isRoot = false;
  std::optional<std::int64_t> totalBytes;
  std::optional<std::int64_t> availableBytes;
  std::optional<std::filesystem::path> dcimURL;
  std::optional<std::string> uuid;
  bool isLocal = true;
  bool isNetwork = false;
  bool isTimeMachine = false;

  /// The facts of the volume mounted by `mount`; nullopt when its mount
  /// point cannot be looked at.
  static std::optional<VolumeInfo> read(const Mount& mount);
  /// `read(mount)` on a thread of the file opener: nullopt also when the
  /// volume did not answer by `deadline`, at once while it is known not to.
  static std::optional<VolumeInfo> readWithin(const Mount& mount, std::chrono::steady_clock::time_point deadline);
  /// How long a look at a volume's facts waits for it: a share answers in
  /// milliseconds, a slow one within a second or two.
  static constexpr std::chrono::seconds answerLimit{3};

  /// Not the root, has a camera folder, and removable, ejectable or not internal.
  bool looksLikeCameraCard() const;
  /// The card key: the UUID, or the mount path when there is none.
  std::string key() const;

  bool operator==(const VolumeInfo&) const = default;
};

/// The first top-level entry of `folder` named "DCIM" in any letter case,
/// when it is a folder; nullopt otherwise (later entries are not looked at).
std::optional<std::filesystem::path> findDCIMFolder(const std::filesystem::path& folder);

/// "Backups.backupdb" exists at the top, or the folder's name begins with
/// "Time Machine" (letter case as written).
bool isTimeMachineVolume(const std::filesystem::path& folder);

}  // namespace zelto
