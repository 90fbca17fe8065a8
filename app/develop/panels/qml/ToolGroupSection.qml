// One tool group of the panel's list: the header (chevron when collapsible,
// title, edited dot, sync and Reset) and, unless collapsed, its content.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/zelto/controls/qml"
import "qrc:/zelto/presets/qml"

ColumnLayout {
    id: root
    required property var panel
    required property var host
    required property string group
    property bool collapsible: false
    readonly property string title: panel.groupTitle(group)
    readonly property bool edited: { panel.revision; return panel.isEdited(group) }
    readonly property bool collapsed: { panel.collapsedRaw; return collapsible && panel.isCollapsed(group) }
    readonly property var contents: ({ light: lightContent, colour: colourContent, detail: detailContent,
                                       effects: effectsContent, geometry: geometryContent, lens: lensContent, presets: presetsContent,
                                       masks: masksContent, retouch: retouchContent })
    objectName: "group:" + group
    spacing: 0
    Layout.fillWidth: true

    ColumnLayout {
        spacing: 12
        Layout.fillWidth: true
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        Layout.topMargin: 11
        Layout.bottomMargin: 11

        RowLayout {
            spacing: 6
            Layout.fillWidth: true
            RowLayout {
                objectName: "groupTitle"
                spacing: 6
                Layout.fillWidth: true
                Symbol {
                    visible: root.collapsible
                    name: "chevron.right"
                    size: 10
                    opacity: 0.7
                    rotation: root.collapsed ? 0 : 90
                    Behavior on rotation { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
                }
                Label { text: root.title; font.pixelSize: 13; font.weight: Font.DemiBold }
                Rectangle {
                    objectName: "editedDot"
                    visible: root.edited
                    implicitWidth: 6
                    implicitHeight: 6
                    radius: 3
                    color: root.palette.highlight
                    Accessible.name: "edited"
                }
                Item { Layout.fillWidth: true; implicitHeight: 18 }
                TapHandler { onTapped: if (root.collapsible) root.panel.setCollapsed(root.group, !root.collapsed) }
                Accessible.role: Accessible.Button
                Accessible.name: root.title
                Accessible.description: root.collapsible ? (root.collapsed ? "collapsed" : "expanded") : ""
            }
            ToolButton {
                objectName: "sync"
                visible: root.panel.canSync && root.panel.hasSyncScope(root.group) && root.edited
                implicitWidth: 22
                implicitHeight: 20
                contentItem: Symbol { name: "arrow.triangle.2.circlepath"; size: 12 }
                Accessible.name: "Sync " + root.title + " to other photos"
                ToolTip.visible: hovered
                ToolTip.text: "Sync " + root.title + " to other photos…"
                onClicked: root.panel.sync(root.group)
            }
            ToolButton {
                objectName: "groupReset"
                visible: root.edited && root.group !== "presets"
                text: "Reset"
                font.pixelSize: 11
                implicitHeight: 20
                ToolTip.visible: hovered
                ToolTip.text: "Reset " + root.title
                onClicked: root.panel.resetGroup(root.group)
            }
        }
        Loader {
            objectName: "groupContent"
            active: !root.collapsed && root.contents[root.group] !== undefined
            visible: active
            Layout.fillWidth: true
            sourceComponent: root.contents[root.group] || null
        }
    }
    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Qt.rgba(1, 1, 1, 0.08) }

    Component { id: lightContent; LightGroup { panel: root.panel; host: root.host } }
    Component { id: colourContent; ColourGroup { panel: root.panel; host: root.host } }
    Component { id: detailContent; DetailGroup { panel: root.panel; host: root.host } }
    Component { id: geometryContent; GeometryGroup { panel: root.panel; host: root.host } }
    Component { id: lensContent; LensGroup { panel: root.panel; host: root.host } }
    Component { id: presetsContent; PresetsGroup { panel: root.panel; host: root.host } }
    Component { id: effectsContent; EffectsGroup { panel: root.panel; host: root.host } }
    Component { id: masksContent; MaskLayersPanel { panel: root.panel; host: root.host } }
    Component { id: retouchContent; SpotControls { panel: root.panel; host: root.host } }
}
