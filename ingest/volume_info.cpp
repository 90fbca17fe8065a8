#include "ingest/volume_info.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <memory>

#include "photo/mount_info.h"
#include "raw/raw_file_opener.h"

namespace zelto {

namespace fs = std::filesystem;

std::optional<fs::path> findDCIMFolder(const fs::path& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return std::nullopt;
  std::optional<std::string> name;
  while (dirent* e = readdir(dir)) {
    if (strcasecmp(e->d_name, "DCIM") == 0) {
      name = e->d_name;
      break;
    }
  }
  closedir(dir);
  if (!name) return std::nullopt;
  fs::path candidate = folder / *name;
  struct stat st {};
  if (stat(candidate.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return candidate;
}

bool isTimeMachineVolume(const fs::path& folder) {
  struct stat st {};
  if (lstat((folder / "Backups.backupdb").c_str(), &st) == 0) return true;
  return folder.filename().string().rfind("Time Machine", 0) == 0;
}

std::optional<VolumeInfo> VolumeInfo::read(const Mount& mount) {
  struct statvfs vfs {};
  if (statvfs(mount.mountPoint.c_str(), &vfs) != 0) return std::nullopt;
  VolumeInfo info;
  info.url = mount.mountPoint;
  auto label = deviceLinkName("/dev/disk/by-label", mount.device);
  info.name = label ? *label : info.url.filename().string();
  if (info.name.empty()) info.name = info.url.string();
  info.isRemovable = mount.removableDevice;
  info.isEjectable = mount.isRemovable();
  info.isInternal = !info.isRemovable && !info.isEjectable;
  info.isRoot = mount.mountPoint == "/";
  info.totalBytes = static_cast<std::int64_t>(vfs.f_blocks) * static_cast<std::int64_t>(vfs.f_frsize);
  info.availableBytes = static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
  info.dcimURL = findDCIMFolder(info.url);
  info.uuid = deviceLinkName("/dev/disk/by-uuid", mount.device);
  info.isNetwork = mount.isNetwork();
  info.isLocal = !info.isNetwork;
  info.isTimeMachine = isTimeMachineVolume(info.url);
  return info;
}

std::optional<VolumeInfo> VolumeInfo::readWithin(const Mount& mount, std::chrono::steady_clock::time_point deadline) {
  // The read may end after the caller has gone on: it fills its own copy.
  auto found = std::make_shared<std::optional<VolumeInfo>>();
  const bool answered =
      RawFileOpener::shared().run(mount.mountPoint, [found, mount] { *found = read(mount); }, deadline);
  if (!answered) return std::nullopt;
  return *found;
}

bool VolumeInfo::looksLikeCameraCard() const {
  return !isRoot && dcimURL && (isRemovable || isEjectable || !isInternal);
}

std::string VolumeInfo::key() const { return uuid ? *uuid : url.string(); }

}  // namespace zelto
