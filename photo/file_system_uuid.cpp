// photo/file_system_uuid.cpp: a file system's UUID read from its block
// device, for machines without udev's /dev/disk links.
#include <blkid/blkid.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "photo/mount_info.h"
#include "platform/fs/atomic_file.h"

namespace zelto {

namespace {

// Every superblock the file systems of cards and disks use lies in the
// first few hundred KiB; nothing past this is probed.
constexpr std::int64_t kProbedBytes = 64 << 20;

// "/dev/<DEVNAME>" from the device's uevent in sysfs, else nothing.
std::optional<std::string> deviceNode(const std::string& device) {
  std::string uevent;
  try {
    uevent = readFile("/sys/dev/block/" + device + "/uevent", 4096);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const std::string key = "DEVNAME=";
  for (std::size_t at = 0; at < uevent.size();) {
    std::size_t end = uevent.find('\n', at);
    if (end == std::string::npos) end = uevent.size();
    const std::string_view line(uevent.data() + at, end - at);
    if (line.starts_with(key) && line.find("..") == std::string_view::npos) {
      return "/dev/" + std::string(line.substr(key.size()));
    }
    at = end + 1;
  }
  return std::nullopt;
}

struct Probe {
  blkid_probe probe = blkid_new_probe();
  ~Probe() {
    if (probe) blkid_free_probe(probe);
  }
};

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

namespace MountInfo {

std::optional<std::string> fileSystemUUID(const std::string& device) {
  const auto colon = device.find(':');
  if (colon == std::string::npos || device.find('/') != std::string::npos) return std::nullopt;
  const auto node = deviceNode(device);
  if (!node) return std::nullopt;
  const Descriptor d{::open(node->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  struct stat st {};
  if (d.fd < 0 || ::fstat(d.fd, &st) != 0 || !S_ISBLK(st.st_mode)) return std::nullopt;
  const std::string numbers = std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
  if (numbers != device) return std::nullopt;  // the node is not that device
  std::uint64_t size = 0;
  if (::ioctl(d.fd, BLKGETSIZE64, &size) != 0 || size == 0) return std::nullopt;
  Probe p;
  if (!p.probe ||
      blkid_probe_set_device(p.probe, d.fd, 0, std::min<std::int64_t>(static_cast<std::int64_t>(size), kProbedBytes)) != 0)
    return std::nullopt;
  blkid_probe_enable_partitions(p.probe, 0);
  blkid_probe_enable_superblocks(p.probe, 1);
  blkid_probe_set_superblocks_flags(p.probe, BLKID_SUBLKS_UUID);
  if (blkid_do_safeprobe(p.probe) != 0) return std::nullopt;
  const char* value = nullptr;
  std::size_t length = 0;
  if (blkid_probe_lookup_value(p.probe, "UUID", &value, &length) != 0 || !value) return std::nullopt;
  std::string uuid(value, ::strnlen(value, length));
  if (uuid.empty() || uuid.size() > 64) return std::nullopt;
  return uuid;
}

}  // namespace MountInfo

}  // namespace zelto
