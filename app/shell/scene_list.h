// app/shell/scene_list.h: the application's windows.
//
// The library window opens at launch and has no identifier. Every other
// window is a single window opened by its identifier: created on first
// opening, raised on every later one, hidden (never destroyed) on close,
// so it shows the same state when it comes back. A window whose content
// this build lacks is not declared: opening it does nothing.
//
// Sizes are in device-independent pixels. A window with `resizable` false
// keeps exactly its size; one with a zero minimum follows its content.
//
// Example:
//   if (const Scene* s = findScene("settings")) open(*s);
#pragma once

#include <span>
#include <string_view>

#include "app/shell/commands/shell_features.h"

namespace zelto {

struct Scene {
  std::string_view id;     // empty for the library window
  std::string_view title;
  std::string_view content;  // QML URL of the content; empty when not built
  int width = 0, height = 0;         // size on first opening
  int minWidth = 0, minHeight = 0;   // 0: no minimum of the window's own
  bool resizable = true;
  Features needs;
};

/// Every scene, in declaration order: library, tether, welcome, import, settings, about.
std::span<const Scene> scenes();

/// The scene `id` when this build has its content (`built` covers its
/// needs and its content is named), else nullptr.
const Scene* findScene(std::string_view id, Features built);

/// The library window's QML.
inline constexpr std::string_view kLibraryWindowURL = "qrc:/zelto/shell/qml/LibraryWindow.qml";
/// The frame every single window is shown in.
inline constexpr std::string_view kSceneWindowURL = "qrc:/zelto/shell/qml/SceneWindow.qml";

}  // namespace zelto
