/*
 * Checks the environment variables for a display and tries the data folder, then gives Qt the
 * application's identity and style. Each check hands its failure back as text and leaves the
 * decision to the caller. They share no state, so neither depends on the other having run.
 */
#include "app/shell/app_environment.h"

#include <QGuiApplication>
#include <QQuickStyle>
#include <cstdlib>

#include "build_config.h"

#include "platform/fs/app_folders.h"
#include "platform/fs/fs_error.h"

namespace zelto {

std::optional<std::string> displayProblem() {
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    // A variable set to an empty string counts as unset, so DISPLAY="" alone still reports the
    // problem.
    return v && *v;
  };
  if (set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM")) return std::nullopt;
  return "Zelto needs a display, and none was found (DISPLAY and WAYLAND_DISPLAY are unset). "
         "Start it under a virtual display with: xvfb-run -a -s \"-screen 0 1600x1000x24\" "
         "scripts/run";
}

std::optional<std::string> dataFolderProblem() {
  AppFolders folders = AppFolders::fromEnvironment();
  try {
    // The thrown FsError becomes the sentence's middle; other exception types pass through to the
    // caller.
    ensureFolder(folders.data);
  } catch (const FsError& e) {
    return std::string("Zelto cannot write its data folder: ") + e.what() +
           ". Changes will not be saved; set XDG_DATA_HOME to a writable folder or fix the folder's permissions.";
  }
  return std::nullopt;
}

void setUpApplication() {
  QGuiApplication::setApplicationName("Zelto");
  QGuiApplication::setOrganizationName("Zelto");
  QGuiApplication::setApplicationVersion(ZELTO_VERSION_STRING);
  // The desktop file's name, so that launchers match the window to it.
  QGuiApplication::setDesktopFileName("zelto");
  // Fusion draws every control from the application's palette, which the
  // appearance setting chooses.
  QQuickStyle::setStyle("Fusion");
}

}  // namespace zelto
