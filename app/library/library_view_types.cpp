// The library's view types as QML sees them.
#include <QQmlEngine>

#include "app/library/cursor_area.h"
#include "app/library/grid_host.h"
#include "app/library/photo_collection_view.h"
#include "app/library/photo_menu_model.h"
#include "app/library/window_key_router.h"

namespace zelto {

void registerLibraryViewTypes() {
  // One flag for the whole process: each call after the first returns without registering again.
  static bool done = false;
  if (done) return;
  done = true;
  constexpr const char* uri = "Zelto.Library";
  // QML can name this type and use its enums but not create one; the last argument is the error it
  // then reports.
  qmlRegisterUncreatableType<LibraryModel>(uri, 1, 0, "LibraryModel", "The library model is made by the application.");
  qmlRegisterType<PhotoCollectionView>(uri, 1, 0, "PhotoCollectionView");
  qmlRegisterType<PhotoMenuModel>(uri, 1, 0, "PhotoMenuModel");
  qmlRegisterType<GridHost>(uri, 1, 0, "GridHost");
  qmlRegisterType<WindowKeyRouter>(uri, 1, 0, "WindowKeyRouter");
  qmlRegisterType<CursorArea>(uri, 1, 0, "CursorArea");
}

}  // namespace zelto
