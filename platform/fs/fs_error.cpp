/*
 * Sorts an errno into the FsError case that callers branch on, and builds a message from the
 * operation, the path, the system's text and, for some cases, advice.
 */
#include "platform/fs/fs_error.h"

#include <cerrno>
#include <cstring>

namespace zelto {

FsError FsError::fromErrno(int e, std::string_view operation, const std::filesystem::path& path) {
  // An errno not listed below, such as EIO, keeps this case and adds no advice.
  Case c = Case::ioError;
  std::string advice;
  switch (e) {
    case ENOENT:
    case ENOTDIR: c = Case::notFound; break;
    case EACCES:
    case EPERM:
    case EROFS:
      c = Case::permissionDenied;
      advice = "; check that the folder is writable";
      break;
    case ENOSPC:
    case EDQUOT:
      c = Case::noSpace;
      advice = "; free some space and try again";
      break;
    case EEXIST: c = Case::alreadyExists; break;
    default: break;
  }
  return FsError(c, path,
                 "Could not " + std::string(operation) + " \"" + path.string() + "\": " +
                     std::strerror(e) + advice);
}

}  // namespace zelto
