// app/library/logic/silent_volume.h: the volumes whose files did not answer
// the last file check (a share whose server stopped, a disk that hangs),
// and the words the library says of them.
//
// A volume that does not answer is a state of the moment: it is kept in
// memory from one file check to the next and never stored in the catalog,
// whose rows keep the status they had.
//
// Example:
//   auto silent = silentVolumes({"/mnt/nas/a.cr2", "/mnt/nas/b.cr2"}, MountTable::current());
//   silentVolumeHolding(silent, "/mnt/nas/a.cr2")->mountPoint == "/mnt/nas"
//   silentVolumesNotice(silent) == "The share at /mnt/nas does not answer: 2 photos on it cannot be read now"
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "photo/mount_info.h"

namespace zelto {

struct SilentVolume {
  std::string mountPoint;  // "/mnt/nas"; the file's folder when no mount holds it
  std::string source;      // "nas:/photos"; empty when not known
  bool isShare = false;    // a network or FUSE file system
  std::int64_t photos = 0;  // its files that did not answer
  bool operator==(const SilentVolume&) const = default;
};

/// `unanswered` (absolute paths) grouped by the mount of `table` that holds
/// each, in the order of their mount points.
std::vector<SilentVolume> silentVolumes(const std::vector<std::string>& unanswered, const MountTable& table);

/// `known` with the volumes of `found` (a check of a few files) added; a
/// volume in both keeps the larger count.
std::vector<SilentVolume> withSilentVolumes(std::vector<SilentVolume> known, const std::vector<SilentVolume>& found);

/// The volume of `volumes` holding `path`, or nullptr.
const SilentVolume* silentVolumeHolding(const std::vector<SilentVolume>& volumes, const std::string& path);

/// "The share at /mnt/nas does not answer" ("The volume at …" for a disk).
std::string silentVolumeTitle(const SilentVolume& volume);
/// The same without its article: "share at /mnt/nas does not answer".
std::string silentVolumeWords(const SilentVolume& volume);

/// What the library window says while volumes do not answer: the first
/// one's title, how many of its photos cannot be read, and how many other
/// volumes do not answer; empty for none.
std::string silentVolumesNotice(const std::vector<SilentVolume>& volumes);

/// Why a sidecar of a photo on `volume` was not written: the catalog keeps
/// the change and writes the sidecar once the volume answers.
std::string silentSidecarReason(const SilentVolume& volume);

}  // namespace zelto
