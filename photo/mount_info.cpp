/*
 * Turns the kernel's mount table into answers about the volume that holds a path: its root,
 * whether it can be used now, and which file system it is. `MountTable::current` reads and parses
 * the text, then adds the removable flags from sysfs; lookups compare mount points with
 * standardised paths as strings, touching no disk. Identity goes from the mount to its device
 * number, and from there to udev's links or the superblock. No table is kept between calls, so two
 * calls in a row may see different mounts.
 */
#include "photo/mount_info.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/fs/atomic_file.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;

// File-system types whose data lives on another machine.
constexpr std::array<std::string_view, 16> kNetworkTypes = {
    "nfs",         "nfs4",  "cifs",        "smb3",           "smbfs", "ncpfs",
    "afs",         "ceph",  "glusterfs",   "fuse.glusterfs", "sshfs", "fuse.sshfs",
    "fuse.rclone", "davfs", "fuse.davfs2", "fuse.s3fs"};

// The non-empty runs of `text` between `separator`s, appended to `out`.
void appendFields(std::string_view text, char separator, std::vector<std::string_view>& out) {
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find(separator, i);
    if (j == std::string_view::npos) j = text.size();
    // Empty runs are dropped, so "/a//b/" split at '/' gives just "a" and "b".
    if (j > i) out.push_back(text.substr(i, j - i));
    i = j + 1;
  }
}

// The views point into `path`, whose text must outlive them.
std::vector<std::string_view> pieces(std::string_view path) {
  std::vector<std::string_view> out;
  appendFields(path, '/', out);
  return out;
}

// True when `path` is `folder` or lies inside it, by whole components.
bool holds(std::string_view folder, std::string_view path) {
  // The root needs its own case: the test below would look for a '/' at index 1 and refuse
  // "/home".
  if (folder == "/") return !path.empty() && path.front() == '/';
  if (path.size() < folder.size() || path.substr(0, folder.size()) != folder) return false;
  // The next character decides: "/mnt/a" holds "/mnt/a/b" but not "/mnt/ab", which has 'b' at
  // index 6.
  return path.size() == folder.size() || path[folder.size()] == '/';
}

// Strictly below one of the folders where cards and shares are mounted.
bool underMountFolders(std::string_view mountPoint) {
  for (std::string_view base : {"/media/", "/run/media/", "/mnt/"}) {
    // The bases end in '/', and the path must be longer, so neither "/mnt" nor "/mnt/" counts, nor
    // does "/mnt2/x".
    if (mountPoint.size() > base.size() && mountPoint.substr(0, base.size()) == base) return true;
  }
  return false;
}

// A backslash starts an escape only when three octal digits follow: "\040" gives 0*64 + 4*8 + 0 =
// 32, a space. Any other backslash is copied as it stands.
std::string decodeOctalEscapes(std::string_view field) {
  if (field.find('\\') == std::string_view::npos) return std::string(field);
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    auto octal = [&](size_t k) { return k < field.size() && field[k] >= '0' && field[k] <= '7'; };
    if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      i += 3;
      continue;
    }
    out += field[i];
  }
  return out;
}

// A decimal field; nullopt when it is not all digits or does not fit.
std::optional<std::int64_t> parseInt(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    // The builtins report overflow instead of wrapping, so 9223372036854775808, one past the
    // largest value, gives nullopt.
    if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, c - '0', &v)) return std::nullopt;
  }
  return v;
}

// An empty HOME counts as unset. The password entry's strings live in `buf`, so the folder is
// copied into the returned string before `buf` goes.
std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  std::array<char, 4096> buf{};
  passwd pw{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && pw.pw_dir) {
    return pw.pw_dir;
  }
  return "/";
}

// The name is copied because a view into a longer path has no terminating zero. A failed lookup
// counts as no such account.
bool isAccountName(std::string_view name) {
  std::array<char, 4096> buf{};
  passwd pw{};
  passwd* result = nullptr;
  std::string n(name);
  return getpwnam_r(n.c_str(), &pw, buf.data(), buf.size(), &result) == 0 && result != nullptr;
}

// Removable per sysfs: the device (or, for a partition, its disk) has
// removable=1, or it hangs off a USB or MMC bus (USB disks often report 0;
// an SD slot's card is an mmcblk device whose flag is 0 as well).
bool sysfsRemovable(const std::string& device) {
  std::error_code ec;
  fs::path link = fs::path("/sys/dev/block") / device;
  // The entry is a symbolic link; only its resolved path shows the buses that the device hangs
  // from, which the two searches below look for.
  fs::path real = fs::canonical(link, ec);
  if (ec) return false;
  if (real.string().find("/usb") != std::string::npos) return true;
  if (real.string().find("/mmc") != std::string::npos) return true;
  for (const fs::path& dir : {real, real.parent_path()}) {
    try {
      std::string flag = readFile(dir / "removable");
      if (!flag.empty() && flag[0] == '1') return true;
    } catch (const std::exception&) {
      // A partition has no flag of its own; its disk (the parent) has.
    }
  }
  return false;
}

std::string decodeUdevEscapes(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    // Both hex digits must exist and be checked first, so `stoi` cannot throw: "\x20" gives 32, a
    // space. An incomplete escape stays as text.
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
        std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
      out += static_cast<char>(std::stoi(std::string(name.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    } else {
      out += name[i];
    }
  }
  return out;
}

// Whether a mount's source is a disk's device node, whatever its driver
// (some FUSE file systems give "/dev/fuse", which is none). The node names
// whichever disk took it, so it is never a disk's identity.
bool isDeviceNode(std::string_view source) { return source.starts_with("/dev/") && source != "/dev/fuse"; }

// `isDeviceNode` of a recorded "type source" ("ext4 /dev/sdb1", "fuseblk
// /dev/sdc1"); a FUSE file system of another type is compared by source.
bool isDeviceNodeSource(const std::optional<std::string>& typeAndSource) {
  if (!typeAndSource) return false;
  const std::string_view text = *typeAndSource;
  // The type ends at the first space; the source after it may contain spaces of its own.
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return false;
  const std::string_view type = text.substr(0, space);
  return type != "fuse" && !type.starts_with("fuse.") && isDeviceNode(text.substr(space + 1));
}

// The block device ("major:minor") that holds mount `m`: its own, or for a
// file system that reports none (btrfs, an NTFS disk through FUSE) the one
// its source's node names.
std::optional<std::string> blockDeviceOf(const Mount& m) {
  if (m.device.rfind("0:", 0) != 0) return m.device;
  struct stat st {};
  // `stat` follows links, so a source that is a link to a device node yields the number of the
  // disk behind it.
  if (!isDeviceNode(m.source) || ::stat(m.source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
    return std::nullopt;
  return std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
}

}  // namespace

bool Mount::isNetwork() const {
  // Whole names are compared, which is why "sshfs" and "fuse.sshfs" are both listed.
  return std::find(kNetworkTypes.begin(), kNetworkTypes.end(), fsType) != kNetworkTypes.end();
}

bool Mount::isRemovable() const {
  // `parseMountInfo` leaves `removableDevice` false; in a table built from text alone, the mount
  // point decides.
  return removableDevice || underMountFolders(mountPoint);
}

std::vector<Mount> parseMountInfo(std::string_view text) {
  std::vector<Mount> out;
  // One more than the newlines, for a last line that has none.
  out.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  std::vector<std::string_view> f;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;

    // `appendFields` only appends; without this, the first line's fields would stay in front and
    // be read again for every later line.
    f.clear();
    appendFields(line, ' ', f);
    // id parent major:minor root mountpoint options [optional...] - type source superoptions
    if (f.size() < 9) continue;
    // The number of optional fields varies, so the "-" is searched for, from index 6, where it
    // stands when there are none. The size check above keeps that start within the fields.
    auto dash = std::find(f.begin() + 6, f.end(), std::string_view("-"));
    // The dash, type and source must all be there; a missing dash gives a distance of 0 and is
    // skipped too.
    if (f.end() - dash < 3) continue;
    auto id = parseInt(f[0]);
    auto parent = parseInt(f[1]);
    if (!id || !parent || f[2].find(':') == std::string_view::npos) continue;
    Mount m;
    m.mountID = *id;
    m.parentID = *parent;
    m.device = std::string(f[2]);
    m.root = decodeOctalEscapes(f[3]);
    m.mountPoint = decodeOctalEscapes(f[4]);
    m.options = std::string(f[5]);
    m.fsType = decodeOctalEscapes(dash[1]);
    m.source = decodeOctalEscapes(dash[2]);
    if (f.end() - dash > 3) m.superOptions = std::string(dash[3]);
    // The lookups rely on absolute mount points.
    if (m.mountPoint.empty() || m.mountPoint.front() != '/') continue;
    out.push_back(std::move(m));
  }
  return out;
}

// An empty variable counts as unset. The result belongs to the environment or is a literal: don't
// free it, and don't hold it across a change of the environment.
const char* mountTablePath() {
  const char* path = std::getenv("ZELTO_MOUNT_TABLE");
  return path && *path ? path : "/proc/self/mountinfo";
}

MountTable MountTable::current() {
  std::string text;
  try {
    text = readFile(mountTablePath());
  } catch (const std::exception&) {
    return MountTable();
  }
  std::vector<Mount> mounts = parseMountInfo(text);
  std::map<std::string, bool> removable;
  for (Mount& m : mounts) {
    if (m.device.rfind("0:", 0) == 0) continue;  // major 0: no block device
    // A device mounted at several points is looked up in sysfs once; its later mounts reuse the
    // answer.
    auto [it, inserted] = removable.try_emplace(m.device, false);
    if (inserted) it->second = sysfsRemovable(m.device);
    m.removableDevice = it->second;
  }
  return MountTable(std::move(mounts));
}

// All candidates hold the same path, so the longest mount point is the deepest, and `>=` lets a
// later mount win a tie. The pointer refers into this table and must not outlive it.
const Mount* MountTable::mountHolding(std::string_view standardPath) const {
  const Mount* best = nullptr;
  for (const Mount& m : mounts_) {
    if (holds(m.mountPoint, standardPath) &&
        (!best || m.mountPoint.size() >= best->mountPoint.size())) {
      best = &m;
    }
  }
  return best;
}

const Mount* MountTable::mountAt(std::string_view standardPath) const {
  const Mount* found = nullptr;
  for (const Mount& m : mounts_) {
    // The search goes on after a match, so the last mount on a point, the one that hides the
    // others, is returned.
    if (m.mountPoint == standardPath) found = &m;
  }
  return found;
}

std::optional<std::string> MountTable::volumeRoot(std::string_view path) const {
  std::string p = standardizedPath(path);
  if (p.empty() || p.front() != '/') return std::nullopt;

  const Mount* best = nullptr;
  for (const Mount& m : mounts_) {
    // "/" is left out even when its device is removable; otherwise a system started from a USB
    // disk would have a volume root for every path.
    if (m.mountPoint != "/" && m.isVolume() && holds(m.mountPoint, p) &&
        (!best || m.mountPoint.size() >= best->mountPoint.size())) {
      best = &m;
    }
  }
  if (best) return best->mountPoint;

  // Not mounted now: where a card or share holding this path would be.
  auto ps = pieces(p);
  auto join = [&](size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += "/" + std::string(ps[i]);
    return out;
  };
  // "/run/media/ann/CARD/DCIM" gives "/run/media/ann/CARD"; "/run/media/ann" is too short to name
  // a card and ends as nullopt.
  if (ps.size() >= 4 && ps[0] == "run" && ps[1] == "media") return join(4);
  if (ps.size() >= 2 && ps[0] == "mnt") return join(2);
  if (ps.size() >= 2 && ps[0] == "media") {
    // With an account "ann", "/media/ann/CARD/x" gives "/media/ann/CARD" and "/media/ann" alone
    // gives nothing. Without one, the second component is itself the volume.
    if (isAccountName(ps[1])) return ps.size() >= 3 ? std::optional(join(3)) : std::nullopt;
    return join(2);
  }
  return std::nullopt;
}

std::string expandingTildeInPath(std::string_view path) {
  // The slash stays with the rest, so "~/a" becomes "/home/ann/a". "~bob/a" is not expanded.
  if (path == "~" || path.substr(0, 2) == "~/") return homeFolder() + std::string(path.substr(1));
  return std::string(path);
}

std::string standardizedPath(std::string_view path) {
  std::string expanded = expandingTildeInPath(path);
  if (expanded.empty()) return expanded;
  bool absolute = expanded.front() == '/';
  std::vector<std::string_view> kept;
  for (std::string_view piece : pieces(expanded)) {
    if (piece == ".") continue;
    if (piece == "..") {
      // A ".." never cancels another: "../../a" keeps both, while "/a/b/../c" drops "b" and
      // becomes "/a/c".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
        continue;
      }
      if (absolute) continue;  // ".." at the root stays at the root
    }
    kept.push_back(piece);
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i) out += '/';
    out += kept[i];
  }
  // Only a relative path can end up empty here: "a/.." becomes ".", while "/.." is already "/".
  return out.empty() ? "." : out;
}

std::optional<std::string> deviceLinkName(const fs::path& folder, const std::string& device) {
  auto colon = device.find(':');
  if (colon == std::string::npos) return std::nullopt;
  auto major = parseInt(std::string_view(device).substr(0, colon));
  auto minor = parseInt(std::string_view(device).substr(colon + 1));
  // Checked before the casts, which would cut a larger number down to that of a different device.
  if (!major || !minor || *major > 0xFFFFFFFF || *minor > 0xFFFFFFFF) return std::nullopt;
  dev_t wanted = makedev(static_cast<unsigned>(*major), static_cast<unsigned>(*minor));
  std::error_code ec;
  // The error-code forms don't throw; a folder that can't be opened or read further ends the loop
  // and gives nullopt.
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    struct stat st {};
    // Nodes are matched by device number, not by name. A dangling link fails `stat` and is passed
    // over.
    if (::stat(it->path().c_str(), &st) == 0 && (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode)) &&
        st.st_rdev == wanted) {
      return decodeUdevEscapes(it->path().filename().string());
    }
  }
  return std::nullopt;
}

namespace MountInfo {

std::optional<std::string> volumeRoot(std::string_view path) {
  return MountTable::current().volumeRoot(path);
}

std::string volumeRootOrPath(std::string_view path) {
  return volumeRoot(path).value_or(std::string(path));
}

bool isAvailableDirectory(std::string_view path) {
  std::error_code ec;
  if (path.empty() || !fs::is_directory(fs::path(path), ec)) return false;
  std::string p = standardizedPath(path);
  MountTable table = MountTable::current();
  auto root = table.volumeRoot(p);
  // "/mnt/nas/a" has the root "/mnt/nas", so existing is enough for it; "/mnt/nas" itself goes on
  // to the mount checks.
  if (!root || *root != p) return true;
  struct statfs st {};
  if (::statfs(p.c_str(), &st) != 0) return false;
  // `volumeRoot` may have derived the root from the path's shape alone, so the table must confirm
  // a mount.
  return table.mountAt(p) != nullptr;
}

bool isAvailableVolume(std::string_view path, const std::vector<RememberedMount>& remembered,
                       const MountTable& table) {
  const std::string p = standardizedPath(path);
  for (const RememberedMount& r : remembered) {
    if (standardizedPath(r.mountPoint) != p) continue;
    const Mount* m = table.mountAt(p);
    if (!m) return false;
    // Remembered "/dev/sdb1" accepts "/dev/sdc1", but "nas:/photos" refuses "nas:/old". When a
    // folder is remembered more than once, every entry must pass.
    if (isDeviceNode(r.source) ? !isDeviceNode(m->source) : m->source != r.source) return false;
  }
  return isAvailableDirectory(path);
}

VolumeIdentity volumeIdentity(std::string_view path) {
  std::error_code ec;
  // Links are resolved first because mount points are compared as text: a link in the home folder
  // to a card must lead to the card's mount.
  fs::path real = fs::canonical(fs::path(path), ec);
  if (ec) return {};
  MountTable table = MountTable::current();
  const Mount* m = table.mountHolding(real.string());
  if (!m) return {};
  VolumeIdentity out;
  const std::string device = blockDeviceOf(*m).value_or(m->device);
  out.volumeUUID = deviceLinkName("/dev/disk/by-uuid", device);
  // A number still starting with "0:" names no block device, so there is no superblock to read.
  if (!out.volumeUUID && device.rfind("0:", 0) != 0) out.volumeUUID = fileSystemUUID(device);
  out.volumeName = deviceLinkName("/dev/disk/by-label", device);
  if (!out.volumeName && m->mountPoint != "/") {
    out.volumeName = fs::path(m->mountPoint).filename().string();
  }
  // `isDeviceNodeSource` splits this at the first space, and `compareVolumes` compares it whole,
  // so a change of format would affect records already made.
  out.volumeSource = m->fsType + " " + m->source;
  return out;
}

RecordedVolume compareVolumes(const VolumeIdentity& recorded, const VolumeIdentity& now) {
  const auto verdict = [](bool same) { return same ? RecordedVolume::there : RecordedVolume::another; };
  if (recorded.volumeUUID || isDeviceNodeSource(recorded.volumeSource)) {
    // This must precede the name comparison, or a share with the same name as the recorded disk
    // would pass for it.
    if (!now.volumeUUID && !isDeviceNodeSource(now.volumeSource)) return RecordedVolume::another;  // no disk now
    if (!recorded.volumeUUID) return verdict(now.volumeName == recorded.volumeName);
    if (!now.volumeUUID) return RecordedVolume::unknown;
    return verdict(now.volumeUUID == recorded.volumeUUID);
  }
  // Type and source must both match: "nfs nas:/photos" and "nfs4 nas:/photos" are different
  // volumes here.
  if (recorded.volumeSource) return verdict(now.volumeSource == recorded.volumeSource);
  return verdict(now.volumeName == recorded.volumeName);
}

RecordedVolume recordedVolumeAt(std::string_view root, const VolumeIdentity& recorded) {
  if (!recorded.volumeUUID && !recorded.volumeName && !recorded.volumeSource) return RecordedVolume::there;
  const VolumeIdentity now = volumeIdentity(root);
  // `volumeIdentity` sets the source whenever it succeeds, so an entirely empty identity can only
  // mean failure.
  if (now == VolumeIdentity{}) return RecordedVolume::absent;
  const RecordedVolume verdict = compareVolumes(recorded, now);
  // Returned before the mount check, so a root that is a plain folder inside the recorded file
  // system still counts.
  if (verdict == RecordedVolume::there) return verdict;
  // A folder that a volume was mounted at, left behind when it went, is on
  // the file system around it: nothing else is mounted there.
  std::error_code ec;
  const fs::path real = fs::canonical(fs::path(root), ec);
  // `unknown` as well as `another` becomes `absent` when nothing is mounted at the root itself.
  if (ec || !MountTable::current().mountAt(real.string())) return RecordedVolume::absent;
  return verdict;
}

bool holdsRecordedVolume(std::string_view root, const VolumeIdentity& recorded) {
  // `unknown` gives false as well: a disk whose UUID can't be read is not taken for the recorded
  // one.
  return recordedVolumeAt(root, recorded) == RecordedVolume::there;
}

std::optional<std::int64_t> availableCapacity(std::string_view path) {
  struct statvfs st {};
  if (::statvfs(std::string(path).c_str(), &st) != 0) return std::nullopt;
  // Both factors are widened before multiplying, so the product is computed in 64 bits: 1000
  // blocks of 4096 bytes give 4096000.
  return static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
}

}  // namespace MountInfo

}  // namespace zelto
