/*
 * Looks up one key in user-dirs.dirs line by line and returns the first usable value. An
 * unreadable file gives no lines and so ends at the fallback too.
 */
#include "platform/fs/user_dirs.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/fs/app_folders.h"

namespace zelto {

std::filesystem::path userDirectory(const std::filesystem::path& home, const std::filesystem::path& configRoot,
                                    std::string_view key, std::string_view fallback) {
  std::ifstream in(configRoot / "user-dirs.dirs");
  std::string line;
  const std::string prefix = std::string(key) + "=";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) != 0) continue;
    std::string value = line.substr(prefix.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // Skips the slash as well: "$HOME/Downloads" gives "Downloads", because joining "/Downloads"
    // would discard home. A bare "$HOME" has size 5 and gives an empty rest.
    if (value.rfind("$HOME", 0) == 0) return home / value.substr(value.size() > 5 ? 6 : 5);
    if (!value.empty() && value.front() == '/') return value;
  }
  return home / fallback;
}

std::filesystem::path downloadsFolder() {
  const AppFolders f = AppFolders::fromEnvironment();
  return userDirectory(f.home, f.config.parent_path(), "XDG_DOWNLOAD_DIR", "Downloads");
}

}  // namespace zelto
