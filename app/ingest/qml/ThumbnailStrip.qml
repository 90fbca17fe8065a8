// The sample thumbnails of one event; a later photo can start a new event.
import QtQuick
import QtQuick.Controls
import "qrc:/zelto/controls/qml"
import "symbols.js" as Symbols

ListView {
    id: strip
    property var cardModel
    property var draft
    model: draft ? draft.samples : []
    orientation: ListView.Horizontal
    spacing: 4
    implicitHeight: 54
    implicitWidth: 600
    clip: true
    interactive: contentWidth > width
    Accessible.name: "Preview thumbnails"
    delegate: Rectangle {
        objectName: "thumbnailCell"
        required property var modelData
        width: 72
        height: 54
        radius: 4
        color: Qt.rgba(palette.mid.r, palette.mid.g, palette.mid.b, 0.3)
        clip: true
        Image {
            anchors.fill: parent
            fillMode: Image.PreserveAspectCrop
            source: modelData.hasImage ? "image://cardthumbs/" + modelData.id : ""
        }
        Label {
            visible: modelData.inCatalog
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 2
            text: Symbols.glyph("checkmark.circle.fill")
            color: "white"
            background: Rectangle { color: "green"; radius: 7 }
            // The tooltip is a window-wide popup: it shows even for a hidden badge.
            ToolTip.visible: visible && hoverArea.containsMouse
            ToolTip.text: "Already imported"
        }
        MouseArea {
            id: hoverArea
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.RightButton
            onClicked: if (modelData.canSplit) menu.popup()
        }
        FittedMenu {
            id: menu
            MenuItem {
                text: "Start a New Event from Here"
                onTriggered: strip.cardModel.splitEvent(strip.draft.id, modelData.id)
            }
        }
    }
}
