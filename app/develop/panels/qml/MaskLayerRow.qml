// One layer of the mask list: visibility, the shown name (a double click
// renames it), the component count, duplicate, move up and down, delete;
// a click on the row selects or deselects the layer.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/zelto/controls/qml"

Rectangle {
    id: root
    required property var modelData
    required property var masks
    property bool renaming: false
    objectName: "layer:" + modelData.index
    Layout.fillWidth: true
    implicitHeight: row.implicitHeight + 4
    radius: 4
    color: modelData.selected ? Qt.rgba(palette.highlight.r, palette.highlight.g, palette.highlight.b, 0.25) : "transparent"

    MouseArea {
        anchors.fill: parent
        onClicked: root.masks.toggleSelection(root.modelData.id)
    }
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        spacing: 5
        ToolButton {
            objectName: "visibility"
            implicitWidth: 16
            padding: 0
            contentItem: Symbol { name: root.modelData.enabled ? "eye" : "eye.slash"; size: 13 }
            ToolTip.visible: hovered
            ToolTip.text: root.modelData.enabled ? "Hide layer" : "Show layer"
            onClicked: root.masks.setEnabled(root.modelData.id, !root.modelData.enabled)
        }
        TextField {
            objectName: "renameField"
            visible: root.renaming
            placeholderText: "Name"
            font.pixelSize: 11
            implicitHeight: 22
            Layout.fillWidth: true
            onAccepted: { root.masks.rename(root.modelData.id, text); root.renaming = false }
            onVisibleChanged: if (visible) { text = root.modelData.name; forceActiveFocus() }
        }
        Label {
            objectName: "layerName"
            visible: !root.renaming
            text: root.modelData.title
            font.pixelSize: 12
            elide: Text.ElideRight
            color: root.modelData.enabled ? palette.windowText : palette.mid
            MouseArea {
                anchors.fill: parent
                onClicked: root.masks.toggleSelection(root.modelData.id)
                onDoubleClicked: root.renaming = true
            }
        }
        Label {
            visible: root.modelData.components > 0
            text: "+" + root.modelData.components
            font.pixelSize: 10
            color: palette.mid
        }
        Item { Layout.fillWidth: !root.renaming }
        ToolButton {
            objectName: "duplicate"
            contentItem: Symbol { name: "plus.square.on.square"; size: 12 }
            ToolTip.visible: hovered
            ToolTip.text: "Duplicate layer"
            onClicked: root.masks.duplicate(root.modelData.id)
        }
        ToolButton {
            objectName: "moveUp"
            enabled: root.modelData.index > 0
            contentItem: Symbol { name: "chevron.up"; size: 12; opacity: parent.enabled ? 1 : 0.35 }
            ToolTip.visible: hovered
            ToolTip.text: "Move up (applied earlier)"
            onClicked: root.masks.move(root.modelData.id, -1)
        }
        ToolButton {
            objectName: "moveDown"
            enabled: !root.modelData.last
            contentItem: Symbol { name: "chevron.down"; size: 12; opacity: parent.enabled ? 1 : 0.35 }
            ToolTip.visible: hovered
            ToolTip.text: "Move down (applied later)"
            onClicked: root.masks.move(root.modelData.id, 1)
        }
        ToolButton {
            objectName: "delete"
            contentItem: Symbol { name: "trash"; size: 12 }
            ToolTip.visible: hovered
            ToolTip.text: "Delete layer"
            onClicked: root.masks.remove(root.modelData.id)
        }
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: contextMenu.popup()
    }
    FittedMenu {
        id: contextMenu
        MenuItem { text: "Rename"; onTriggered: root.renaming = true }
        MenuItem { text: "Duplicate"; onTriggered: root.masks.duplicate(root.modelData.id) }
        MenuItem { text: "Delete"; onTriggered: root.masks.remove(root.modelData.id) }
    }
}
