#include "platform/fs/create_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zelto {

namespace {

// `createFolders`; `made` when `folder` is to hold a folder made here, so
// an existing one must be on `device`.
int createFolders(const std::filesystem::path& folder, std::optional<dev_t> device, bool made,
                  const MakeFolder& makeFolder) noexcept {
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    return made && device && st.st_dev != *device ? ENODEV : 0;
  }
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    if (int e = createFolders(folder.parent_path(), device, true, makeFolder)) return e;
  }
  // One level at a time: a volume gone since the parent was seen leaves no
  // parent at that path and the call fails, or (the parent being the mount
  // point) the new folder is on another device and goes again.
  const auto make = [&] { return ::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST ? errno : 0; };
  if (int e = makeFolder ? makeFolder(folder, make) : make()) return e;
  if (device && (::stat(folder.c_str(), &st) != 0 || st.st_dev != *device)) {
    ::rmdir(folder.c_str());
    return ENODEV;
  }
  return 0;
}

}  // namespace

int createFolders(const std::filesystem::path& folder, std::optional<dev_t> device,
                  const MakeFolder& makeFolder) noexcept {
  return createFolders(folder, device, false, makeFolder);
}

}  // namespace zelto
