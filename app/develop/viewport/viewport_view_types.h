// app/develop/viewport/viewport_view_types.h: the editor's viewport types as QML sees them ("Zelto.Develop").
#pragma once

namespace zelto {

/// Registers the viewport, the crop overlay, the gesture layer and the guide grid; once per process.
void registerDevelopViewportTypes();

}  // namespace zelto
