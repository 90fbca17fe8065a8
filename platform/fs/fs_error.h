// platform/fs/fs_error.h: failures of file-system operations.
//
// Use `notFound` when the path (or its folder) does not exist,
// `permissionDenied` when it exists but cannot be read or written,
// `noSpace` when the disk or quota is full, `alreadyExists` when a write
// must not replace what is there, `escapesBase` when a relative
// path from input would leave the folder it must stay in, `notRegularFile`
// when a file is to be read and the name is a named pipe, device, socket or
// folder, `tooLarge` when a file is longer than its reader takes, and
// `ioError` for everything else the kernel reports. `what()` names the path and what to
// do where there is something to do.
#pragma once

#include <filesystem>
#include <string>

#include "platform/core/error.h"

namespace zelto {

class FsError : public Error {
 public:
  enum class Case { notFound, permissionDenied, noSpace, escapesBase, ioError, alreadyExists, notRegularFile, tooLarge };
  FsError(Case c, std::filesystem::path path, const std::string& description)
      : Error(description), kase(c), path(std::move(path)) {}

  /// The error for `errnoValue` from `operation` ("write", "rename", ...) on `path`.
  static FsError fromErrno(int errnoValue, std::string_view operation,
                           const std::filesystem::path& path);

  Case kase;
  std::filesystem::path path;
};

}  // namespace zelto
