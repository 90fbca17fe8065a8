/*
 * Makes the C++ viewport classes available to QML under one module name and version, so that a QML
 * document importing it can create the views as elements.
 */
#include "app/develop/viewport/viewport_view_types.h"

#include <QQmlEngine>

#include "app/develop/viewport/crop_overlay_view.h"
#include "app/develop/viewport/develop_viewport.h"
#include "app/develop/viewport/guide_grid_view.h"
#include "app/develop/viewport/mask_edit_overlay_view.h"
#include "app/develop/viewport/soft_proof_model.h"
#include "app/develop/viewport/spot_edit_overlay_view.h"
#include "app/develop/viewport/viewport_gesture_area.h"

namespace zelto {

void registerDevelopViewportTypes() {
  static bool done = false;
  if (done) return;
  done = true;
  constexpr const char* uri = "Zelto.Develop";
  // An anonymous type has no element name: QML can use a DevelopModel that C++ hands it, for
  // instance as a property's type, but cannot create one itself.
  qmlRegisterAnonymousType<DevelopModel>(uri, 1);
  qmlRegisterType<DevelopViewport>(uri, 1, 0, "DevelopViewport");
  qmlRegisterType<CropOverlayView>(uri, 1, 0, "CropOverlayView");
  qmlRegisterType<ViewportGestureArea>(uri, 1, 0, "ViewportGestureArea");
  qmlRegisterType<GuideGridView>(uri, 1, 0, "GuideGridView");
  qmlRegisterType<MaskEditOverlayView>(uri, 1, 0, "MaskEditOverlayView");
  qmlRegisterType<SpotEditOverlayView>(uri, 1, 0, "SpotEditOverlayView");
  qmlRegisterType<SoftProofModel>(uri, 1, 0, "SoftProofModel");
}

}  // namespace zelto
