// The Presets & History group: the presets (when this build has them),
// then the versions and snapshots: the photo's
// versions (click to edit one, menu to make it the default or delete it),
// a new virtual copy, the active version's snapshots (click to restore as
// an undoable edit) and taking a new one.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/zelto/controls/qml"

ColumnLayout {
    id: root
    required property var panel
    required property var host
    spacing: 8
    Layout.fillWidth: true

    readonly property bool hasPresets: typeof presetModel !== "undefined" && presetModel !== null
    Loader {
        active: root.hasPresets
        visible: active
        Layout.fillWidth: true
        sourceComponent: PresetsSection { panel: root.panel; presets: presetModel }
    }
    Rectangle { visible: root.hasPresets; Layout.fillWidth: true; implicitHeight: 1; color: Qt.rgba(1, 1, 1, 0.08) }
    Caption { caption: "Versions and Snapshots" }
    RowLayout {
        visible: root.panel.versions.length === 0
        Symbol { name: "circle.fill"; size: 7 }
        Label { text: "Master"; font.pixelSize: 12 }
    }
    Repeater {
        model: root.panel.versions
        Rectangle {
            id: row
            required property var modelData
            objectName: "version:" + modelData.name
            Layout.fillWidth: true
            implicitHeight: versionRow.implicitHeight + 4
            radius: 4
            color: modelData.active ? Qt.rgba(root.palette.highlight.r, root.palette.highlight.g, root.palette.highlight.b, 0.25) : "transparent"
            RowLayout {
                id: versionRow
                anchors.fill: parent
                anchors.leftMargin: 4
                anchors.rightMargin: 4
                Symbol { name: row.modelData.active ? "circle.inset.filled" : "circle"; size: 9 }
                Label { text: row.modelData.name; font.pixelSize: 12 }
                Label { visible: row.modelData.isDefault; text: "default"; font.pixelSize: 10; color: root.palette.mid }
                Item { Layout.fillWidth: true }
            }
            TapHandler { onTapped: root.panel.switchVersion(row.modelData.id) }
            TapHandler { acceptedButtons: Qt.RightButton; onTapped: versionMenu.popup() }
            FittedMenu {
                id: versionMenu
                MenuItem {
                    text: "Make Default"
                    enabled: !row.modelData.isDefault
                    onTriggered: root.panel.makeDefaultVersion(row.modelData.id)
                }
                MenuItem {
                    text: "Delete Version"
                    enabled: !(row.modelData.isDefault && root.panel.versions.length > 1)
                    onTriggered: root.panel.deleteVersion(row.modelData.id)
                }
            }
        }
    }
    Button {
        objectName: "newVirtualCopy"
        font.pixelSize: 11
        implicitHeight: 24
        contentItem: RowLayout {
            spacing: 4
            Symbol { name: "plus.square.on.square"; size: 12 }
            Label { text: "New Virtual Copy"; font.pixelSize: 11 }
        }
        onClicked: root.panel.newVirtualCopy()
    }
    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Qt.rgba(1, 1, 1, 0.08) }
    Label { text: "Snapshots"; font.pixelSize: 11; color: root.palette.mid }
    Repeater {
        model: root.panel.snapshots
        Item {
            id: snap
            required property var modelData
            objectName: "snapshot:" + modelData.name
            Layout.fillWidth: true
            implicitHeight: snapRow.implicitHeight + 4
            RowLayout {
                id: snapRow
                anchors.fill: parent
                anchors.leftMargin: 4
                anchors.rightMargin: 4
                Label { text: snap.modelData.name; font.pixelSize: 12; elide: Text.ElideRight; Layout.fillWidth: true }
                ToolButton {
                    objectName: "deleteSnapshot"
                    implicitWidth: 22
                    implicitHeight: 20
                    contentItem: Symbol { name: "trash"; size: 12 }
                    onClicked: root.panel.deleteSnapshot(snap.modelData.id)
                }
            }
            HoverHandler { id: snapHover }
            ToolTip.visible: snapHover.hovered
            ToolTip.delay: 800
            ToolTip.text: "Click to restore this snapshot (undoable)"
            TapHandler { onTapped: root.panel.restoreSnapshot(snap.modelData.id) }
        }
    }
    RowLayout {
        Layout.fillWidth: true
        TextField {
            id: snapshotName
            objectName: "snapshotName"
            placeholderText: "Snapshot name"
            font.pixelSize: 11
            implicitHeight: 24
            Layout.fillWidth: true
            onAccepted: take()
            function take() { root.panel.takeSnapshot(text); text = "" }
        }
        Button {
            objectName: "takeSnapshot"
            text: "Take"
            font.pixelSize: 11
            implicitHeight: 24
            onClicked: snapshotName.take()
        }
    }
}
