// The loupe: the cursor photo fitted to the area on the canvas grey, with
// zoom (double click, the zoom key, pinch), pan above fit, a Ctrl-drag
// marquee and the photo's badges along the bottom-left corner.
import QtQuick
import QtQuick.Controls
import Zelto.Library
import "qrc:/zelto/library/grid/qml"

Rectangle {
    id: root
    // The window's library model; the library window's slots give it as `library`.
    property LibraryModel model: library
    property bool keepsZoomAcrossPhotos: false
    // Holds no photo and loads none while set (see LoupeImage).
    property bool suspended: false
    property alias image: image
    color: ViewerLogic.canvas
    clip: true

    ViewerState { id: viewer; model: root.model }

    LoupeImage {
        id: image
        objectName: "loupeImage"
        anchors.fill: parent
        model: root.model
        keepsZoomAcrossPhotos: root.keepsZoomAcrossPhotos
        suspended: root.suspended
    }

    // While the photo's file is read and nothing of it shows, the words a grid cell gives.
    Label {
        objectName: "loupeCaption"
        anchors.centerIn: parent
        visible: image.caption !== ""
        text: image.caption
        color: Qt.rgba(1, 1, 1, 0.7)
        font.pixelSize: 15
    }

    // Each zoom request of the library (Space, Z, "Toggle Zoom") toggles about the centre.
    Connections {
        target: root.model
        function onZoomToggleTickChanged() { image.toggleZoomAt(0, 0, true) }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        onPressed: (m) => image.pointerPressed(m.x, m.y, (m.modifiers & Qt.ControlModifier) !== 0)
        onPositionChanged: (m) => image.pointerMoved(m.x, m.y, (m.modifiers & Qt.ControlModifier) !== 0)
        onReleased: (m) => image.pointerReleased(m.x, m.y)
        onDoubleClicked: (m) => image.toggleZoomAt(m.x, m.y, false)
    }
    PinchHandler {
        target: null
        onActiveScaleChanged: if (active) image.pinchUpdated(activeScale)
        onActiveChanged: if (!active) image.pinchFinished(activeScale)
    }

    // The marquee of a Ctrl-drag.
    Rectangle {
        objectName: "marquee"
        visible: image.marqueeShown
        x: image.marquee.x
        y: image.marquee.y
        width: image.marquee.width
        height: image.marquee.height
        color: Qt.rgba(1, 1, 1, 0.12)
        border.color: Qt.rgba(1, 1, 1, 0.85)
        border.width: 1
    }

    Row {
        objectName: "badgeRow"
        visible: root.model.count > 0 && viewer.hasSummary
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 10
        spacing: 8
        Badges {
            anchors.verticalCenter: parent.verticalCenter
            flag: ["none", "pick", "reject"][viewer.flag]
            rating: viewer.rating
            label: ["none", "red", "yellow", "green", "blue", "purple"][viewer.label]
        }
        // A damaged file's words, as its grid cell gives them: what shows may be cut short.
        Label {
            objectName: "damageNote"
            visible: viewer.damageNote !== ""
            anchors.verticalCenter: parent.verticalCenter
            text: viewer.damageNote
            color: "#ff453a"
            style: Text.Raised
            styleColor: Qt.rgba(0, 0, 0, 0.33)
        }
        // An original that cannot be read now (its volume or its file does not answer, the
        // volume is not connected, the file is not found): what shows is what the caches hold.
        Label {
            objectName: "unreachableNote"
            visible: viewer.unreachableNote !== ""
            anchors.verticalCenter: parent.verticalCenter
            text: viewer.unreachableNote
            color: "orange"
            style: Text.Raised
            styleColor: Qt.rgba(0, 0, 0, 0.33)
        }
        // A small preview is the camera's only while the original can be read; the editor,
        // which draws the photo whole, needs the original as well.
        Label {
            objectName: "undersizedNote"
            visible: image.undersized && viewer.unreachableNote === ""
            anchors.verticalCenter: parent.verticalCenter
            text: "embedded preview is small"
            color: "orange"
            style: Text.Raised
            styleColor: Qt.rgba(0, 0, 0, 0.33)
        }
        // What to do about it: the editor draws the photo from its RAW data.
        Label {
            objectName: "undersizedHint"
            visible: image.undersized && viewer.unreachableNote === ""
            anchors.verticalCenter: parent.verticalCenter
            text: "Edit (Ctrl+E) shows it at full size"
            color: Qt.rgba(1, 1, 1, 0.7)
            style: Text.Raised
            styleColor: Qt.rgba(0, 0, 0, 0.33)
        }
        Label {
            objectName: "magnification"
            visible: image.magnificationText !== ""
            anchors.verticalCenter: parent.verticalCenter
            text: image.magnificationText
            color: Qt.rgba(1, 1, 1, 0.7)
            style: Text.Raised
            styleColor: Qt.rgba(0, 0, 0, 0.33)
        }
    }
}
