// The heal and clone spots on the photo while the spot tool is on (the
// canvas's "spotEdit" layer).
import QtQuick
import Zelto.Develop

SpotEditOverlayView {
    objectName: "spotEditOverlay"
    model: develop
}
