// One group of a smart rule: "Match all/any of the following", its
// conditions, then its nested groups, each drawn by this same view.
import QtQuick
import QtQuick.Controls
import "qrc:/zelto/controls/qml"
import QtQuick.Layouts

Pane {
    id: groupEditor
    property var group: ({})
    readonly property int depth: group.depth !== undefined ? group.depth : 0
    objectName: "group." + depth
    padding: depth === 0 ? 0 : 10
    background: Rectangle {
        visible: groupEditor.depth > 0
        radius: 6
        color: Qt.rgba(1, 1, 1, 0.05)
    }

    ColumnLayout {
        width: groupEditor.availableWidth
        spacing: 8
        RowLayout {
            spacing: 6
            Label { text: "Match"; opacity: 0.6 }
            RowLayout {
                spacing: 0
                Layout.preferredWidth: 110
                Repeater {
                    model: ["all", "any"]
                    Button {
                        required property string modelData
                        objectName: "match." + modelData
                        text: modelData
                        checkable: true
                        autoExclusive: true
                        checked: groupEditor.group.match === modelData
                        highlighted: checked
                        Layout.preferredWidth: 55
                        onClicked: rulesEditor.setMatch(groupEditor.group.id, modelData)
                    }
                }
            }
            Label { text: "of the following"; opacity: 0.6 }
            Item { Layout.fillWidth: true }
            ToolButton {
                objectName: "groupAddButton"
                text: "+"
                onClicked: addMenu.popup(this, 0, height)
                FittedMenu {
                    id: addMenu
                    // The sheet's colours: a menu opened from inside a sheet would take the default light ones.
                    palette: groupEditor.palette
                    MenuItem { objectName: "addCondition"; text: "Add Condition"; onTriggered: rulesEditor.addCondition(groupEditor.group.id) }
                    MenuItem {
                        objectName: "addGroup"
                        text: "Add Group"
                        visible: groupEditor.group.canAddGroup === true
                        height: visible ? implicitHeight : 0
                        onTriggered: rulesEditor.addGroup(groupEditor.group.id)
                    }
                }
            }
            ToolButton {
                objectName: "removeGroup"
                visible: groupEditor.group.removable === true
                text: "\u2715"
                Accessible.name: "Remove group"
                onClicked: rulesEditor.removeGroup(groupEditor.group.id)
            }
        }
        Repeater {
            model: groupEditor.group.conditions
            RowLayout {
                required property var modelData
                Layout.fillWidth: true
                ConditionRow { condition: modelData; Layout.fillWidth: true }
                ToolButton {
                    objectName: "removeCondition"
                    text: "\u2296"
                    Accessible.name: "Remove condition"
                    onClicked: rulesEditor.removeCondition(modelData.id)
                }
            }
        }
        Repeater {
            model: groupEditor.group.groups
            Loader {
                required property var modelData
                Layout.fillWidth: true
                Component.onCompleted: setSource("GroupEditor.qml", {"group": modelData})
            }
        }
    }
}
