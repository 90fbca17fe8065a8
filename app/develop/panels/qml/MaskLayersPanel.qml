// The Masks group: the New Layer menu and Deselect, the on-device task's
// progress and error, the layer list (applied top first) and, while a
// layer is selected, its detail: overlay switch, inversion, opacity, the
// selection's components, the edited shape's controls, the range limits
// and the local adjustments. Everything reads and calls `panel.masks`.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/zelto/controls/qml"

ColumnLayout {
    id: root
    required property var panel
    property var host
    readonly property var masks: panel.masks
    spacing: 8
    Layout.fillWidth: true

    RowLayout {
        Layout.fillWidth: true
        ToolButton {
            id: newLayer
            objectName: "newLayer"
            flat: true
            contentItem: RowLayout {
                spacing: 4
                Symbol { name: "plus.circle"; size: 13 }
                Label { text: "New Layer"; font.pixelSize: 12 }
            }
            onClicked: newLayerMenu.open()
            FittedMenu {
                id: newLayerMenu
                objectName: "newLayerMenu"
                y: newLayer.height
                Repeater {
                    model: root.masks.newLayerMenu
                    MenuItem {
                        required property var modelData
                        objectName: modelData.header ? "section:" + modelData.title : "kind:" + modelData.kind
                        text: modelData.title
                        font.pixelSize: modelData.header ? 10 : 12
                        font.weight: modelData.header ? Font.DemiBold : Font.Normal
                        icon.source: modelData.header ? "" : "qrc:/zelto/controls/qml/icons/" + modelData.symbol + ".svg"
                        enabled: !modelData.header && (!modelData.ai || root.masks.aiProgress === "")
                        onTriggered: root.masks.addLayer(modelData.kind)
                    }
                }
            }
        }
        Item { Layout.fillWidth: true }
        Button {
            objectName: "deselect"
            visible: root.masks.showDeselect
            text: "Deselect"
            font.pixelSize: 11
            implicitHeight: 22
            onClicked: root.masks.deselect()
        }
    }
    RowLayout {
        visible: root.masks.aiProgress !== ""
        spacing: 6
        BusyIndicator { implicitWidth: 14; implicitHeight: 14; running: parent.visible }
        Label { objectName: "aiProgress"; text: root.masks.aiProgress; font.pixelSize: 11 }
    }
    Label {
        objectName: "aiError"
        visible: root.masks.aiError !== ""
        text: root.masks.aiError
        color: "orange"
        font.pixelSize: 11
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
    Label {
        objectName: "masksHint"
        visible: root.masks.layers.length === 0
        text: "Add a layer, then drag on the photo to place a gradient or paint with the brush. Range and on-device layers need no dragging."
        color: palette.mid
        font.pixelSize: 11
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
    Repeater {
        model: root.masks.layers
        MaskLayerRow { masks: root.masks }
    }
    MaskLayerDetail {
        visible: root.masks.hasSelection
        masks: root.masks
    }
}
