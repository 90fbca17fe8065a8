// The Retouch group: the spot tool switch, the mode, size, feather and
// opacity of spots added next (no undo steps), the help, the selected
// spot's own controls (each change one undo step) and the spot count
// with Remove All. Everything reads and calls `panel.spots`.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/zelto/controls/qml"

ColumnLayout {
    id: root
    required property var panel
    property var host
    readonly property var spots: panel.spots
    readonly property var modes: [{ value: "heal", title: "Heal" }, { value: "clone", title: "Clone" }]
    spacing: 8
    Layout.fillWidth: true

    Button {
        id: spotTool
        objectName: "spotTool"
        text: "Spot tool"
        checkable: true
        checked: root.spots.toolActive
        highlighted: checked
        implicitHeight: 24
        contentItem: RowLayout {
            spacing: 4
            Symbol { name: "circle.dotted.and.circle"; size: 13 }
            Label { text: spotTool.text; font.pixelSize: 11 }
        }
        onClicked: { root.spots.toolActive = checked; checked = Qt.binding(() => root.spots.toolActive) }
    }
    Segmented {
        objectName: "spotMode"
        Layout.fillWidth: true
        items: root.modes
        current: root.spots.mode
        onChosen: (value) => root.spots.mode = value
    }
    Repeater {
        model: root.spots.rows("tool")
        MaskSlider {
            required property var modelData
            row: modelData
            target: root.spots
            setter: "setToolSetting"
            continuous: false
        }
    }
    Label {
        text: "Click a blemish to heal it (the source is picked from a nearby clean patch). Drag from the blemish to a clean area to choose the source. Heal matches the surroundings' colour and brightness; clone copies exactly. Large spots across strong edges can show a seam: use a smaller spot or clone."
        font.pixelSize: 10
        color: palette.mid
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
    ColumnLayout {
        objectName: "selectedSpot"
        visible: root.spots.hasSelected
        spacing: 8
        Layout.fillWidth: true
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Qt.rgba(1, 1, 1, 0.08) }
        RowLayout {
            Layout.fillWidth: true
            Segmented {
                objectName: "selectedSpotMode"
                Layout.fillWidth: true
                items: root.modes
                current: root.spots.selectedMode
                onChosen: (value) => root.spots.selectedMode = value
            }
            ToolButton {
                objectName: "spotVisibility"
                Accessible.name: root.spots.selectedEnabled ? "Hide this spot" : "Show this spot"
                contentItem: Symbol { name: root.spots.selectedEnabled ? "eye" : "eye.slash"; size: 13 }
                onClicked: root.spots.toggleSelectedEnabled()
            }
            ToolButton {
                objectName: "repickSource"
                Accessible.name: "Pick the source again automatically"
                contentItem: Symbol { name: "arrow.triangle.2.circlepath"; size: 13 }
                ToolTip.visible: hovered
                ToolTip.text: "Pick the source again automatically"
                onClicked: root.spots.repickSelected()
            }
            ToolButton {
                objectName: "deleteSpot"
                Accessible.name: "Delete this spot"
                contentItem: Symbol { name: "trash"; size: 13 }
                onClicked: root.spots.deleteSelected()
            }
        }
        Repeater {
            model: { root.spots.structure; return root.spots.rows("selected") }
            MaskSlider {
                required property var modelData
                row: modelData
                target: root.spots
                setter: "setSelectedValue"
            }
        }
    }
    RowLayout {
        objectName: "spotCount"
        visible: root.spots.count > 0
        Layout.fillWidth: true
        Label { objectName: "spotCountText"; text: root.spots.countText; font.pixelSize: 11; color: palette.mid }
        Item { Layout.fillWidth: true }
        Button {
            objectName: "removeAllSpots"
            text: "Remove All"
            font.pixelSize: 11
            implicitHeight: 22
            onClicked: root.spots.removeAll()
        }
    }
}
