// app/shell/app_environment.h: what the application checks before its first window.
//
// Each check that fails gives one sentence saying what is wrong and what to
// do, which `main` prints before it exits with a non-zero status; nothing
// here crashes or exits silently.
//
// Example:
//   if (auto problem = displayProblem()) { print(*problem); return 2; }
#pragma once

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <optional>
#include <string>

namespace zelto {

/// A sentence when no display can be reached (no DISPLAY, WAYLAND_DISPLAY
/// or QT_QPA_PLATFORM), saying how to run under xvfb-run; else nullopt.
std::optional<std::string> displayProblem();

/// A sentence when the data folder cannot be created or written; else nullopt.
std::optional<std::string> dataFolderProblem();

/// The QML address of the library window.
inline constexpr const char* kLibraryWindowURL = "qrc:/zelto/library/qml/LibraryWindow.qml";

/// Loads the library window into `engine` and returns it, or nullptr when
/// the QML failed to load (the engine's warnings say why).
QQuickWindow* loadLibraryWindow(QQmlApplicationEngine& engine);

}  // namespace zelto
