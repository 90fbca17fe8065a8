// platform/fs/user_dirs.h: the user's named folders from user-dirs.dirs.
//
// user-dirs.dirs (in the XDG configuration folder) holds lines such as
// XDG_DOWNLOAD_DIR="$HOME/Downloads"; a value beginning with "$HOME" is
// relative to the home folder, an absolute one is taken as it is, and a
// missing line gives the fallback under the home folder.
//
// Example:
//   userDirectory(home, home / ".config", "XDG_DOWNLOAD_DIR", "Downloads")
#pragma once

#include <filesystem>
#include <string_view>

namespace zelto {

std::filesystem::path userDirectory(const std::filesystem::path& home, const std::filesystem::path& configRoot,
                                    std::string_view key, std::string_view fallback);

/// The user's Downloads folder, from the environment as AppFolders reads it.
std::filesystem::path downloadsFolder();

}  // namespace zelto
