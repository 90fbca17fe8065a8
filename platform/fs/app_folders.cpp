/*
 * The home folder is resolved first, because the XDG fallbacks are built under it. Reading the
 * environment creates no folder; `ensureFolder` does that separately.
 */
#include "platform/fs/app_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/fs/fs_error.h"
#include "platform/fs/user_dirs.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;

fs::path homeFolder() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

fs::path xdg(const char* var, const fs::path& home, const char* fallback) {
  // With XDG_CACHE_HOME set to /var/c the result is /var/c; set to plain c, it is .cache under the
  // home folder.
  if (const char* v = std::getenv(var); v && *v == '/') return v;
  return home / fallback;
}

}  // namespace

AppFolders AppFolders::fromEnvironment() {
  AppFolders f;
  f.home = homeFolder();
  // Kept without the program's own subfolder, since the Pictures lookup takes the root itself.
  fs::path configRoot = xdg("XDG_CONFIG_HOME", f.home, ".config");
  f.data = xdg("XDG_DATA_HOME", f.home, ".local/share") / "Zelto";
  f.caches = xdg("XDG_CACHE_HOME", f.home, ".cache") / "Zelto";
  f.logs = xdg("XDG_STATE_HOME", f.home, ".local/state") / "Zelto";
  f.config = configRoot / "Zelto";
  f.pictures = userDirectory(f.home, configRoot, "XDG_PICTURES_DIR", "Pictures");
  const char* tmp = std::getenv("TMPDIR");
  f.temporary = (tmp && *tmp == '/') ? fs::path(tmp) : fs::path("/tmp");
  return f;
}

void ensureFolder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw FsError::fromErrno(ec.value(), "create the folder", folder);
  if (!fs::is_directory(folder, ec)) throw FsError::fromErrno(ENOTDIR, "use the folder", folder);
  // An existing folder passes the steps above whatever its permissions; adding a file to it needs
  // both write and search permission.
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    throw FsError::fromErrno(errno, "write into the folder", folder);
  }
}

}  // namespace zelto
