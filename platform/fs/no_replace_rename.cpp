#include "platform/fs/no_replace_rename.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/atomic_file.h"
#include "platform/fs/fs_error.h"

namespace zelto {


int renameNoReplaceErrno(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
  return renameNoReplaceErrno(from, to, NoReplaceRenameCalls{});
}

int renameNoReplaceErrno(const std::filesystem::path& from, const std::filesystem::path& to,
                         const NoReplaceRenameCalls& calls, MoveFolderSync sync) noexcept {
  // Best effort: some shares refuse fsync on folders.
  auto synced = [&] {
    if (sync == MoveFolderSync::now) syncFolder(to.parent_path());
    return 0;
  };
  if (calls.renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return synced();
  int e = errno;
  if (e != EINVAL && e != ENOSYS && e != ENOTSUP) return e;
  if (calls.link(from.c_str(), to.c_str()) != 0) return errno;
  // Should the unlink fail (or the process die first), both names hold
  // the file: the final one is in place and the temporary name is left
  // for the caller's clean-up.
  (void)calls.unlink(from.c_str());
  return synced();
}

void renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (int e = renameNoReplaceErrno(from, to)) throw FsError::fromErrno(e, "move into place", to);
}

}  // namespace zelto
