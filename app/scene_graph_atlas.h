// app/scene_graph_atlas.h: the size of Qt Quick's texture atlas, asked for
// once a process, at the start of its main.
//
// The atlas is large enough for the thumbnails of a full grid (256-pixel
// cells) to share one texture. Qt Quick reads its size from the
// environment when the first window's scene graph starts. Setting an
// environment variable while another thread reads the environment (as
// mktime and localtime do for TZ) can crash that thread, so this runs
// before any thread is started, never when a window is made.
//
// Example:
//   int main(int argc, char** argv) {
//     zelto::askForLargeTextureAtlas();
//     QGuiApplication app(argc, argv);
#pragma once

#include <QtGlobal>

namespace zelto {

/// A 4096-pixel square atlas, unless the environment names its own size.
/// Call it before any thread of the process is started.
inline void askForLargeTextureAtlas() {
  if (!qEnvironmentVariableIsSet("QSG_ATLAS_WIDTH")) qputenv("QSG_ATLAS_WIDTH", "4096");
  if (!qEnvironmentVariableIsSet("QSG_ATLAS_HEIGHT")) qputenv("QSG_ATLAS_HEIGHT", "4096");
}

}  // namespace zelto
