#include "platform/fs/app_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/fs/fs_error.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;

fs::path homeFolder() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

fs::path xdg(const char* var, const fs::path& home, const char* fallback) {
  if (const char* v = std::getenv(var); v && *v == '/') return v;
  return home / fallback;
}

// user-dirs.dirs holds lines such as XDG_PICTURES_DIR="$HOME/Pictures".
fs::path picturesFolder(const fs::path& home, const fs::path& config) {
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_PICTURES_DIR=";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    if (value.rfind("$HOME", 0) == 0) return home / value.substr(value.size() > 5 ? 6 : 5);
    if (!value.empty() && value.front() == '/') return value;
  }
  return home / "Pictures";
}

}  // namespace

AppFolders AppFolders::fromEnvironment() {
  AppFolders f;
  f.home = homeFolder();
  fs::path configRoot = xdg("XDG_CONFIG_HOME", f.home, ".config");
  f.data = xdg("XDG_DATA_HOME", f.home, ".local/share") / "Zelto";
  f.caches = xdg("XDG_CACHE_HOME", f.home, ".cache") / "Zelto";
  f.logs = xdg("XDG_STATE_HOME", f.home, ".local/state") / "Zelto";
  f.config = configRoot / "Zelto";
  f.pictures = picturesFolder(f.home, configRoot);
  const char* tmp = std::getenv("TMPDIR");
  f.temporary = (tmp && *tmp == '/') ? fs::path(tmp) : fs::path("/tmp");
  return f;
}

void ensureFolder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw FsError::fromErrno(ec.value(), "create the folder", folder);
  if (!fs::is_directory(folder, ec)) throw FsError::fromErrno(ENOTDIR, "use the folder", folder);
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    throw FsError::fromErrno(errno, "write into the folder", folder);
  }
}

}  // namespace zelto
