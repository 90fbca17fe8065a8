/*
 * Turns one stat call into the facts that caches compare; a missing path is an ordinary empty
 * answer, and other failures are thrown as FsError.
 */
#include "platform/fs/file_facts.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/fs/fs_error.h"

namespace zelto {

std::optional<FileFacts> fileFacts(const std::filesystem::path& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    // ENOTDIR means that a parent in the path is not a folder, so nothing can exist below it.
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw FsError::fromErrno(errno, "read the facts of", path);
  }
  FileFacts f;
  f.mtimeNanos = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  f.isDirectory = S_ISDIR(st.st_mode);
  f.isRegularFile = S_ISREG(st.st_mode);
  f.size = f.isDirectory ? 0 : static_cast<std::uint64_t>(st.st_size);
  return f;
}

}  // namespace zelto
