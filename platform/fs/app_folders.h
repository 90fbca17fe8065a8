// platform/fs/app_folders.h: where Zelto keeps its files on this desktop.
//
// The folders follow the XDG base directories, so every one of them moves
// with HOME or its XDG variable (which is how tests keep to a temporary
// folder): data in $XDG_DATA_HOME/Zelto (~/.local/share/Zelto), caches in
// $XDG_CACHE_HOME/Zelto, logs in $XDG_STATE_HOME/Zelto, settings in
// $XDG_CONFIG_HOME/Zelto, and the user's Pictures folder from
// user-dirs.dirs (XDG_PICTURES_DIR) or ~/Pictures. An XDG variable that is
// empty or relative is ignored, as the XDG rules say.
//
// Example:
//   AppFolders f = AppFolders::fromEnvironment();
//   ensureFolder(f.data);  // throws FsError when it cannot be made or written
#pragma once

#include <filesystem>

namespace zelto {

struct AppFolders {
  std::filesystem::path home;      // $HOME (or the password database's home)
  std::filesystem::path data;      // "Zelto" data folder: catalogs, presets, profiles
  std::filesystem::path caches;    // previews and other rebuildable files
  std::filesystem::path logs;      // tether log and diagnostics
  std::filesystem::path config;    // user defaults
  std::filesystem::path pictures;  // default destination of tethered shots
  std::filesystem::path temporary; // $TMPDIR or /tmp

  /// Reads the environment now; never touches the disk except to read
  /// user-dirs.dirs.
  static AppFolders fromEnvironment();
};

/// Creates `folder` (and its parents) if needed and checks that files can
/// be created in it. Throws FsError (permissionDenied, noSpace, ...) whose
/// text names the folder and what to do.
void ensureFolder(const std::filesystem::path& folder);

}  // namespace zelto
