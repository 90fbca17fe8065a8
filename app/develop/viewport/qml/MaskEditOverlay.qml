// The selected mask layer's handles and brush on the photo (the canvas's
// "maskEdit" layer).
import QtQuick
import Zelto.Develop

MaskEditOverlayView {
    objectName: "maskEditOverlay"
    model: develop
}
