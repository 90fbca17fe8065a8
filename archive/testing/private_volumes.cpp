// archive/testing/private_volumes.cpp: real volumes a test may fill or drop.
#include "archive/testing/private_volumes.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace zelto {

namespace {

// Moves the process into its own mount namespace and puts a size-limited tmpfs on /mnt/nas,
// writing the id maps of a user namespace through /proc when the caller is not root.
bool writeProcFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out.flush());
}

}  // namespace

bool enterPrivateVolumes(std::int64_t nasBytes, bool asRoot) {
  // Read before unshare, because inside a new user namespace the ids are unmapped and read as the
  // overflow id.
  uid_t uid = ::geteuid();
  gid_t gid = ::getegid();
  int flags = CLONE_NEWNS | (uid == 0 ? 0 : CLONE_NEWUSER);
  if (::unshare(flags) != 0) return false;
  if (uid != 0) {
    const std::string inUid = asRoot ? "0" : std::to_string(uid);
    const std::string inGid = asRoot ? "0" : std::to_string(gid);
    // An unprivileged process may write gid_map only after setgroups is denied.
    writeProcFile("/proc/self/setgroups", "deny");
    if (!writeProcFile("/proc/self/uid_map", inUid + " " + std::to_string(uid) + " 1")) return false;
    if (!writeProcFile("/proc/self/gid_map", inGid + " " + std::to_string(gid) + " 1")) return false;
  }
  // Without this, mounts on a shared / could propagate back to the parent namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (::mount("tmpfs", "/mnt", "tmpfs", 0, "size=512m") != 0) return false;
  ::mkdir("/mnt/nas", 0755);
  return remountNAS(nasBytes);
}

bool remountNAS(std::int64_t nasBytes) {
  std::string size = "size=" + std::to_string(nasBytes);
  return ::mount("tmpfs", "/mnt/nas", "tmpfs", 0, size.c_str()) == 0;
}

}  // namespace zelto
