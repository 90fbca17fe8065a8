// platform/fs/no_replace_rename.h: moving a finished file into place
// without ever replacing what is there.
//
// A copy written under a temporary name is published by a rename that
// fails with EEXIST when an item has appeared at the final name. Local file
// systems do this with renameat2(RENAME_NOREPLACE); NFS and CIFS answer
// EINVAL, and then the move is a hard link to the final name followed by
// the removal of the temporary name (link never replaces either). Both
// forms finish by syncing the folder so the new name survives a power cut,
// unless the caller syncs once for many moves (`FolderSync::byCaller`).
//
// Example:
//   renameNoReplace(folder / ".1f2e.zelto-part", folder / "IMG_1.CR3");
#pragma once

#include <stdio.h>
#include <unistd.h>

#include <filesystem>

namespace zelto {

/// The system calls of the move. Tests replace them to give the answers
/// of shares this machine lacks (EINVAL from renameat2, a process killed
/// between the link and the unlink).
struct NoReplaceRenameCalls {
  int (*renameat2)(int, const char*, int, const char*, unsigned) = ::renameat2;
  int (*link)(const char*, const char*) = ::link;
  int (*unlink)(const char*) = ::unlink;
};

/// Whether the move syncs its folder, or the caller does so later.
enum class MoveFolderSync { now, byCaller };

/// Moves `from` to `to`, failing when `to` exists. Returns 0 or the errno
/// of the failed call (EEXIST when an item is at `to`); `from` is then
/// where it was.
int renameNoReplaceErrno(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;
int renameNoReplaceErrno(const std::filesystem::path& from, const std::filesystem::path& to,
                         const NoReplaceRenameCalls& calls, MoveFolderSync sync = MoveFolderSync::now) noexcept;

/// The same, throwing FsError (alreadyExists when an item is at `to`).
void renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace zelto
