// A colour picker over the photo: the next click picks the spot under the
// pointer (the model ends the picking mode, whatever the result); the hint
// takes no clicks.
import QtQuick
import QtQuick.Controls
import Zelto.Library

Item {
    id: root
    property string hint
    signal picked(real x, real y, real width, real height)

    MouseArea {
        objectName: "pickArea"
        anchors.fill: parent
        onClicked: (mouse) => root.picked(mouse.x, mouse.y, root.width, root.height)
    }
    CursorArea { anchors.fill: parent; shape: CursorArea.Eyedropper }
    Label {
        objectName: "pickHint"
        anchors.top: parent.top
        // Under the capsule at the top of the edit canvas that names the
        // tool in use, not over it.
        anchors.topMargin: 76
        anchors.horizontalCenter: parent.horizontalCenter
        text: root.hint
        color: "white"
        font.pixelSize: 11
        padding: 6
        leftPadding: 12
        rightPadding: 12
        background: Rectangle { radius: height / 2; color: Qt.rgba(0, 0, 0, 0.6) }
    }
}
