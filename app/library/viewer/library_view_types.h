// app/library/viewer/library_view_types.h: the library's view types as QML sees them.
#pragma once

namespace zelto {

/// Registers the library's view types for QML under "Zelto.Library" 1.0:
/// LibraryModel, PhotoCollectionView, PhotoMenuModel, GridHost,
/// WindowKeyRouter, CursorArea, LoupeImage, ViewerState and the
/// `ViewerLogic` singleton.
void registerLibraryViewTypes();

}  // namespace zelto
