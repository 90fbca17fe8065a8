// app/shell/view_slots.h: the views that fill the library window's slots.
//
// The library window (app/shell/qml/LibraryWindow.qml) is a frame with
// named slots: one per library mode ("mode.grid", "mode.loupe",
// "mode.compare", "mode.survey", "mode.cull"), the sidebar ("sidebar"),
// the inspector column ("inspector"), the toolbar content ("toolbar"), the
// notices overlay ("notices") and the sheets. Each slot is a Loader whose
// source is the URL listed here; a slot with no entry stays empty and its
// frame (a column, a mode) is not shown. A mode's view is built on
// entering the mode and let go on leaving it, but for the loupe's, which
// is kept, hidden, once built. Each view's feature joins
// `builtFeatures()` with its entry, so the menus, commands and keys that
// lead to it appear with it.
//
// A view reads the application's models from the QML context: `library`
// (the LibraryModel), `app` (the ZeltoApp) and `libraryWindow` (the
// LibraryWindowModel of the window it is in).
//
// To add a view: one line in `viewSlots()` (view_slots.cpp), e.g.
//   {Feature::gridView, "mode.grid", "qrc:/zelto/library/grid/qml/GridView.qml"},
// and its QML file in a resource of its folder.
#pragma once

#include <string_view>
#include <vector>

#include "app/shell/commands/shell_features.h"

namespace zelto {

struct ViewSlot {
  Feature feature;
  std::string_view slot;
  std::string_view url;
};

/// The built views, in no particular order (see app/shell/view_slots.cpp).
const std::vector<ViewSlot>& viewSlots();

/// The URL of the view in `slot`, or an empty view when none is built.
std::string_view viewURL(std::string_view slot);

}  // namespace zelto
