#include "platform/fs/no_replace_rename.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/fs_error.h"

namespace zelto {

namespace {

void syncFolder(const std::filesystem::path& file) {
  std::filesystem::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);  // best effort: some shares refuse fsync on folders
  ::close(fd);
}

}  // namespace

int renameNoReplaceErrno(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
  return renameNoReplaceErrno(from, to, NoReplaceRenameCalls{});
}

int renameNoReplaceErrno(const std::filesystem::path& from, const std::filesystem::path& to,
                         const NoReplaceRenameCalls& calls) noexcept {
  if (calls.renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    syncFolder(to);
    return 0;
  }
  int e = errno;
  if (e != EINVAL && e != ENOSYS && e != ENOTSUP) return e;
  if (calls.link(from.c_str(), to.c_str()) != 0) return errno;
  // Should the unlink fail (or the process die first), both names hold
  // the file: the final one is in place and the temporary name is left
  // for the caller's clean-up.
  (void)calls.unlink(from.c_str());
  syncFolder(to);
  return 0;
}

void renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (int e = renameNoReplaceErrno(from, to)) throw FsError::fromErrno(e, "move into place", to);
}

}  // namespace zelto
