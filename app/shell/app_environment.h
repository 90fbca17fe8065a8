// app/shell/app_environment.h: what the application checks before its first window.
//
// Each check that fails gives one sentence saying what is wrong and what to
// do, which `main` prints; without a display it then exits with a non-zero
// status, with a data folder it cannot write it goes on (the catalog says
// why in the window). Nothing here crashes or exits silently.
//
// Example:
//   if (auto problem = displayProblem()) { print(*problem); return 2; }
#pragma once

#include <optional>
#include <string>

namespace zelto {

/// A sentence when no display can be reached (no DISPLAY, WAYLAND_DISPLAY
/// or QT_QPA_PLATFORM), saying how to run under xvfb-run; else nullopt.
std::optional<std::string> displayProblem();

/// A sentence when the data folder cannot be created or written; else nullopt.
std::optional<std::string> dataFolderProblem();

/// Names the application (name, organisation, version) and chooses the
/// controls' style; call after creating the QGuiApplication and before any
/// QML is loaded.
void setUpApplication();

}  // namespace zelto
