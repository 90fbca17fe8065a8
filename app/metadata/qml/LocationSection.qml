// Where the shown photo was taken: a fixed map around the position (the
// coordinates in an empty frame while no map tile is at hand) with a
// marker, the coordinates and the place, the place text, and
// the location actions (copy coordinates or place name, find photos from
// the place, open the position in the desktop's map application when it
// has one), also as the context menu of the whole section. Reads
// `metadataModel`.
import QtQuick
import QtQuick.Controls
import "qrc:/zelto/controls/qml"
import QtQuick.Layouts

ColumnLayout {
    id: section
    objectName: "locationSection"
    spacing: 6

    Rectangle {
        id: locationMapFrame
        objectName: "locationMap"
        Accessible.name: metadataModel.mapLabel
        Layout.fillWidth: true
        Layout.preferredHeight: 160
        radius: 6
        clip: true
        color: Qt.darker(palette.base, 1.1)
        border.width: 1
        border.color: palette.mid

        // The map around the position, 3000 m along its shorter side, from
        // the tile service (or its cache); while no tile has come (offline,
        // the Location switch off, a metered connection) a faint grid in its
        // place, so the panel reads as a map frame.
        // Laid out once the frame's size has settled, so that no tile is
        // asked for at the sizes it passes through on the way, and only
        // while the map is on screen: a closed panel asks for nothing, and
        // its tiles go with it.
        property var tileLayout: []
        property bool hasTiles: false
        readonly property bool onScreen: visible && width > 0
        onTileLayoutChanged: hasTiles = false
        onOnScreenChanged: {
            if (onScreen) {
                relayout.restart()
            } else {
                relayout.stop()
                tileLayout = []
            }
        }
        onWidthChanged: if (onScreen) relayout.restart()
        Connections {
            target: metadataModel
            function onPanelChanged() { if (locationMapFrame.onScreen) relayout.restart() }
        }
        Component.onCompleted: if (onScreen) relayout.restart()
        Timer {
            id: relayout
            interval: 250
            onTriggered: {
                if (!locationMapFrame.onScreen) return
                // The frame's own height, and never a narrower width than it: not the
                // sizes the panel passes through while it lays out, whose zoom would
                // fetch tiles that are never shown.
                const tall = locationMapFrame.Layout.preferredHeight
                const next = metadataModel.mapTileLayout(Math.max(locationMapFrame.width, tall), tall)
                if (JSON.stringify(next) !== JSON.stringify(locationMapFrame.tileLayout)) locationMapFrame.tileLayout = next
            }
        }
        Item {
            objectName: "mapTiles"
            anchors.fill: parent
            visible: locationMapFrame.hasTiles
            Repeater {
                model: locationMapFrame.tileLayout
                delegate: Image {
                    required property var modelData
                    objectName: "mapTile"
                    x: modelData.x; y: modelData.y
                    width: modelData.size; height: modelData.size
                    source: modelData.source
                    asynchronous: true
                    smooth: true
                    // One pixel is the provider's missing tile.
                    onStatusChanged: if (status === Image.Ready && sourceSize.width > 1) locationMapFrame.hasTiles = true
                }
            }
            Label {
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 3
                padding: 1
                text: "\u00A9 OpenStreetMap contributors"
                font.pixelSize: 9
                color: "#202020"
                background: Rectangle { color: "white"; opacity: 0.7 }
            }
        }
        Repeater {
            model: locationMapFrame.hasTiles ? 0 : 7
            delegate: Rectangle {
                required property int index
                x: (index + 1) * parent.width / 8
                width: 1
                height: parent.height
                color: palette.mid
                opacity: 0.35
            }
        }
        Repeater {
            model: locationMapFrame.hasTiles ? 0 : 4
            delegate: Rectangle {
                required property int index
                y: (index + 1) * parent.height / 5
                height: 1
                width: parent.width
                color: palette.mid
                opacity: 0.35
            }
        }
        // The marker stands on the position, the map's centre.
        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            y: parent.height / 2 - 9
            spacing: 4
            Rectangle {
                objectName: "locationMarker"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 18
                height: 18
                radius: 9
                color: "#e5484d"
                border.color: "white"
                border.width: 2
            }
            Label {
                objectName: "locationMarkerTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                text: metadataModel.mapTitle
                font.pixelSize: 12
                font.bold: true
                elide: Text.ElideMiddle
                width: Math.min(implicitWidth, section.width - 16)
                horizontalAlignment: Text.AlignHCenter
                color: locationMapFrame.hasTiles ? "#202020" : palette.windowText
                background: Rectangle { visible: locationMapFrame.hasTiles; color: "white"; opacity: 0.75; radius: 3 }
            }
            Label {
                objectName: "locationMarkerCoordinates"
                anchors.horizontalCenter: parent.horizontalCenter
                text: metadataModel.coordinateText
                font.pixelSize: 11
                opacity: locationMapFrame.hasTiles ? 1 : 0.7
                color: locationMapFrame.hasTiles ? "#202020" : palette.windowText
                background: Rectangle { visible: locationMapFrame.hasTiles; color: "white"; opacity: 0.75; radius: 3 }
            }
        }
        // The frame's border, over the tiles.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: "transparent"
            border.width: 1
            border.color: palette.mid
        }
    }

    TextEdit {
        objectName: "locationPlace"
        visible: metadataModel.placeText !== ""
        text: metadataModel.placeText
        readOnly: true
        selectByMouse: true
        color: palette.text
        font.pixelSize: 12
        wrapMode: TextEdit.Wrap
        Layout.fillWidth: true
        Layout.maximumHeight: 2 * (font.pixelSize + 4)
        clip: true
    }
    Label {
        objectName: "locationLookupNote"
        visible: metadataModel.lookupNote !== ""
        text: metadataModel.lookupNote
        font.pixelSize: 10
        opacity: 0.5
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }

    RowLayout {
        Layout.fillWidth: true
        Button {
            objectName: "openInMapsButton"
            visible: metadataModel.canOpenMaps
            text: "Open in Maps"
            font.pixelSize: 11
            ToolTip.visible: hovered
            ToolTip.text: "Show this location in the Maps app"
            onClicked: metadataModel.openInMaps()
        }
        ToolButton {
            objectName: "locationMenuButton"
            text: "\u22EF"
            ToolTip.visible: hovered
            ToolTip.text: "More location actions"
            onClicked: locationMenu.popup()
        }
        Item { Layout.fillWidth: true }
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: locationMenu.popup()
    }

    FittedMenu {
        id: locationMenu
        objectName: "locationMenu"
        MenuItem { text: "Copy Coordinates"; onTriggered: metadataModel.copyCoordinates() }
        MenuItem {
            visible: metadataModel.placeText !== ""
            height: visible ? implicitHeight : 0
            text: "Copy Place Name"
            onTriggered: metadataModel.copyPlaceName()
        }
        MenuItem {
            objectName: "findPhotosFromPlace"
            visible: metadataModel.placeText !== ""
            height: visible ? implicitHeight : 0
            text: metadataModel.findPlaceTitle
            onTriggered: metadataModel.searchPlace()
        }
        MenuSeparator { visible: metadataModel.canOpenMaps; height: visible ? implicitHeight : 0 }
        MenuItem {
            visible: metadataModel.canOpenMaps
            height: visible ? implicitHeight : 0
            text: "Open in Maps"
            onTriggered: metadataModel.openInMaps()
        }
    }
}
