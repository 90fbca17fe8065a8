/*
 * Registers the library's C++ types with QML under one module name and version, once per process.
 */
#include "app/library/viewer/library_view_types.h"

#include <QQmlEngine>

#include "app/library/grid/cursor_area.h"
#include "app/library/grid/grid_host.h"
#include "app/library/viewer/loupe_image.h"
#include "app/library/grid/photo_collection_view.h"
#include "app/library/grid/photo_menu_model.h"
#include "app/library/viewer/viewer_state.h"
#include "app/library/window_key_router.h"

namespace zelto {

void registerLibraryViewTypes() {
  // Later calls return at once. The flag has no lock, so first calls must not overlap.
  static bool done = false;
  if (done) return;
  done = true;
  // The scene graph's atlas size is asked for at the start of main
  // (app/scene_graph_atlas.h): by now other threads run.
  constexpr const char* uri = "Zelto.Library";
  // QML may name this type, but creating one there fails with the message given.
  qmlRegisterUncreatableType<LibraryModel>(uri, 1, 0, "LibraryModel", "The library model is made by the application.");
  qmlRegisterType<PhotoCollectionView>(uri, 1, 0, "PhotoCollectionView");
  qmlRegisterType<PhotoMenuModel>(uri, 1, 0, "PhotoMenuModel");
  qmlRegisterType<GridHost>(uri, 1, 0, "GridHost");
  qmlRegisterType<WindowKeyRouter>(uri, 1, 0, "WindowKeyRouter");
  qmlRegisterType<CursorArea>(uri, 1, 0, "CursorArea");
  qmlRegisterType<LoupeImage>(uri, 1, 0, "LoupeImage");
  qmlRegisterType<ViewerState>(uri, 1, 0, "ViewerState");
  // The engine calls this when the singleton is first used, and then owns the object returned.
  qmlRegisterSingletonType<ViewerLogic>(uri, 1, 0, "ViewerLogic",
                                        [](QQmlEngine*, QJSEngine*) -> QObject* { return new ViewerLogic; });
}

}  // namespace zelto
