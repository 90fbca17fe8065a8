// The Presets & History group's presets: the strength, one block per group
// (hover a row to preview, click to apply, trash to delete a user preset)
// and the form that saves the current look as a new preset.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/zelto/controls/qml"

ColumnLayout {
    id: root
    required property var panel
    required property var presets
    spacing: 8
    Layout.fillWidth: true

    Caption { caption: "Presets" }
    RowLayout {
        spacing: 6
        Layout.fillWidth: true
        Label { text: "Strength"; font.pixelSize: 12 }
        Slider {
            objectName: "presetStrength"
            from: 0
            to: 100
            value: root.presets.strength
            Layout.fillWidth: true
            implicitHeight: 20
            onMoved: root.presets.strength = value
        }
        Label {
            objectName: "presetStrengthValue"
            text: Math.trunc(root.presets.strength).toString()
            font.pixelSize: 12
            font.family: "monospace"
            color: root.palette.mid
            horizontalAlignment: Text.AlignRight
            Layout.preferredWidth: 30
        }
    }
    Label { text: "Hover to preview, click to apply."; font.pixelSize: 11; color: root.palette.mid }
    Repeater {
        model: root.presets.groupedPresets
        ColumnLayout {
            id: group
            required property var modelData
            objectName: "presetGroup:" + modelData.name
            spacing: 2
            Layout.fillWidth: true
            Caption { caption: group.modelData.name; Layout.topMargin: 4 }
            Repeater {
                model: group.modelData.presets
                Rectangle {
                    id: row
                    required property var modelData
                    objectName: "preset:" + modelData.name
                    Layout.fillWidth: true
                    implicitHeight: rowContent.implicitHeight + 4
                    radius: 4
                    color: root.panel.hoveredPreset === modelData.id
                           ? Qt.rgba(root.palette.highlight.r, root.palette.highlight.g, root.palette.highlight.b, 0.25)
                           : "transparent"
                    RowLayout {
                        id: rowContent
                        anchors.fill: parent
                        anchors.leftMargin: 6
                        anchors.rightMargin: 6
                        Label { text: row.modelData.name; font.pixelSize: 12; elide: Text.ElideRight; Layout.fillWidth: true }
                        ToolButton {
                            objectName: "deletePreset"
                            visible: !row.modelData.builtIn
                            implicitWidth: 22
                            implicitHeight: 20
                            contentItem: Symbol { name: "trash"; size: 12 }
                            ToolTip.visible: hovered
                            ToolTip.delay: 800
                            ToolTip.text: "Delete preset"
                            onClicked: root.presets.deletePreset(row.modelData.id)
                        }
                    }
                    HoverHandler {
                        onHoveredChanged: hovered ? root.panel.enterPreset(row.modelData.id) : root.panel.leavePreset(row.modelData.id)
                    }
                    TapHandler { onTapped: root.panel.applyPreset(row.modelData.id) }
                }
            }
        }
    }
    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Qt.rgba(1, 1, 1, 0.08) }
    Label { text: "Save current look"; font.pixelSize: 11; color: root.palette.mid }
    TextField {
        objectName: "presetName"
        placeholderText: "Preset name"
        font.pixelSize: 11
        implicitHeight: 24
        Layout.fillWidth: true
        text: root.presets.newName
        onTextEdited: root.presets.newName = text
        onAccepted: root.panel.saveCurrentLook()
    }
    Disclosure {
        objectName: "presetInclude"
        title: "Include"
        contentSpacing: 2
        contentTopPadding: 4
        Repeater {
            model: root.presets.orderedSections
            CheckBox {
                required property var modelData
                objectName: "include:" + modelData.bits
                text: modelData.label
                font.pixelSize: 11
                implicitHeight: 20
                checked: root.presets.scopeHas(root.presets.saveScope, modelData.bits)
                onToggled: root.presets.saveScope = root.presets.scopeWith(root.presets.saveScope, modelData.bits, checked)
            }
        }
    }
    Button {
        objectName: "savePreset"
        text: "Save Preset"
        font.pixelSize: 11
        implicitHeight: 24
        enabled: root.presets.newName.length > 0
        onClicked: root.panel.saveCurrentLook()
    }
    Label {
        objectName: "presetMessage"
        visible: text.length > 0
        text: root.presets.message
        font.pixelSize: 11
        color: root.palette.mid
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
}
