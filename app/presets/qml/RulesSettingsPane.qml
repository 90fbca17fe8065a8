// The Rules tab of the settings window: the auto-apply rules of the open
// catalog in the order they run, each with its switch, move, edit and
// delete buttons; adding a rule; testing the rules against the photo
// selected in the library. Everything lives in `rulesModel`; while its
// rules file may not be written, every control that would change a rule
// is disabled.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/zelto/controls/qml"

Item {
    id: pane
    objectName: "rulesSettingsPane"
    readonly property var rules: rulesModel
    readonly property bool writable: !rules.readOnly
    readonly property color orange: "#ff9f0a"
    // The rules file is read each time the pane is shown: when it is made, when
    // its tab comes back and when the settings window opens again on it.
    Component.onCompleted: rules.load()
    onVisibleChanged: if (visible) rules.load()
    Connections {
        target: pane.Window.window
        function onVisibleChanged() { if (pane.visible && pane.Window.window.visible) rules.load() }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 10

        Label {
            text: "Rules run when new photos arrive (import, watched folders, tethering) and on demand from Photo ▸ Apply Rules to Selection. A rule never touches a photo that already has edits."
            font.pixelSize: 11
            color: pane.palette.mid
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        Label {
            objectName: "rulesProblem"
            visible: pane.rules.problem.length > 0
            text: pane.rules.problem
            font.pixelSize: 11
            color: pane.orange
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        Frame {
            objectName: "ruleList"
            visible: pane.rules.rules.length > 0
            padding: 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            ListView {
                anchors.fill: parent
                clip: true
                model: pane.rules.rules
                delegate: RowLayout {
                    id: ruleRow
                    required property var modelData
                    objectName: "rule:" + modelData.name
                    width: ListView.view.width - 16
                    x: 8
                    spacing: 8
                    component RowButton: ToolButton {
                        id: rowButton
                        property string symbol
                        implicitWidth: 24
                        implicitHeight: 22
                        contentItem: Symbol { name: rowButton.symbol; size: 12; opacity: rowButton.enabled ? 1 : 0.35 }
                    }
                    Switch {
                        objectName: "ruleEnabled"
                        scale: 0.8
                        checked: ruleRow.modelData.isEnabled
                        enabled: pane.writable
                        Accessible.name: "Enable " + ruleRow.modelData.name
                        onToggled: pane.rules.setRuleEnabled(ruleRow.modelData.id, checked)
                        Layout.alignment: Qt.AlignTop
                    }
                    ColumnLayout {
                        spacing: 2
                        opacity: ruleRow.modelData.isEnabled ? 1 : 0.5
                        Layout.fillWidth: true
                        Layout.topMargin: 6
                        Layout.bottomMargin: 6
                        Label { text: ruleRow.modelData.name; font.weight: Font.Medium }
                        Label {
                            objectName: "ruleSummary"
                            text: ruleRow.modelData.summary
                            font.pixelSize: 11
                            color: pane.palette.mid
                            wrapMode: Text.WordWrap
                            Layout.fillWidth: true
                        }
                    }
                    RowButton {
                        objectName: "moveUp"
                        symbol: "chevron.up"
                        enabled: pane.writable && !ruleRow.modelData.isFirst
                        Accessible.name: "Move up"
                        onClicked: pane.rules.moveRule(ruleRow.modelData.id, -1)
                        Layout.alignment: Qt.AlignTop
                    }
                    RowButton {
                        objectName: "moveDown"
                        symbol: "chevron.down"
                        enabled: pane.writable && !ruleRow.modelData.isLast
                        Accessible.name: "Move down"
                        onClicked: pane.rules.moveRule(ruleRow.modelData.id, 1)
                        Layout.alignment: Qt.AlignTop
                    }
                    ToolButton {
                        objectName: "editRule"
                        text: "Edit"
                        font.pixelSize: 11
                        enabled: pane.writable
                        onClicked: pane.rules.openEditor(ruleRow.modelData.id)
                        Layout.alignment: Qt.AlignTop
                    }
                    RowButton {
                        objectName: "deleteRule"
                        symbol: "trash"
                        enabled: pane.writable
                        Accessible.name: "Delete " + ruleRow.modelData.name
                        onClicked: pane.rules.deleteRule(ruleRow.modelData.id)
                        Layout.alignment: Qt.AlignTop
                    }
                }
            }
        }
        ColumnLayout {
            objectName: "noRules"
            visible: pane.rules.rules.length === 0
            spacing: 6
            Layout.fillWidth: true
            Layout.fillHeight: true
            Item { Layout.fillHeight: true }
            Symbol { name: "wand.and.rays"; size: 32; opacity: 0.6; Layout.alignment: Qt.AlignHCenter }
            Label { text: "No rules"; font.pixelSize: 15; font.weight: Font.DemiBold; Layout.alignment: Qt.AlignHCenter }
            Label {
                text: "Add a rule, for example “ISO 3200 or more: set noise reduction from the ISO”."
                color: pane.palette.mid
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
            }
            Item { Layout.fillHeight: true }
        }
        GroupBox {
            objectName: "testResult"
            visible: pane.rules.hasTestResult
            title: pane.rules.testTitle
            Layout.fillWidth: true
            ColumnLayout {
                width: parent.width
                spacing: 3
                Label {
                    visible: pane.rules.testResult.length === 0
                    text: "No rules yet."
                    color: pane.palette.mid
                }
                Repeater {
                    model: pane.rules.testResult
                    RowLayout {
                        id: line
                        required property var modelData
                        readonly property var look: ({
                            wouldApply: { symbol: "checkmark.circle.fill", text: "would apply" },
                            disabled: { symbol: "minus.circle", text: "off" },
                            noMatch: { symbol: "xmark.circle", text: "does not match" },
                            shadowedByStop: { symbol: "exclamationmark.circle", text: "matches, but an earlier rule stops further rules" },
                            leftAlone: { symbol: "exclamationmark.circle", text: "matches, but the photo has edits and is left alone" }
                        })[modelData.verdict]
                        objectName: "verdict:" + modelData.name
                        spacing: 6
                        Symbol { name: line.look.symbol; size: 14 }
                        Label { text: line.modelData.name }
                        Label { objectName: "verdictText"; text: line.look.text; font.pixelSize: 11; color: pane.palette.mid }
                    }
                }
            }
        }
        RowLayout {
            id: buttonRow
            Button {
                id: addRule
                objectName: "addRule"
                text: "Add Rule"
                enabled: pane.writable
                contentItem: RowLayout {
                    spacing: 4
                    Symbol { name: "plus"; size: 12; opacity: addRule.enabled ? 1 : 0.35 }
                    Label { text: addRule.text; opacity: addRule.enabled ? 1 : 0.35 }
                }
                onClicked: pane.rules.addRuleAndEdit()
            }
            Button {
                id: testRules
                objectName: "testRules"
                text: "Test Against Selected Photo"
                enabled: pane.rules.canTest
                onClicked: pane.rules.test()
                // Beside the button, in the row's free room: above it the tip
                // would cover the result the button has just brought.
                ToolTip {
                    objectName: "testRulesTip"
                    visible: testRules.hovered
                    delay: 800
                    text: "Shows which rules would apply to the photo selected in the library"
                    x: testRules.width + 8
                    y: Math.round((testRules.height - height) / 2)
                    width: Math.min(implicitWidth, Math.max(120, buttonRow.width - testRules.x - x))
                }
            }
            Item { Layout.fillWidth: true }
        }
    }

    RuleEditor {
        id: editor
        rules: pane.rules
    }
    Connections {
        target: pane.rules
        function onEditingChanged() {
            if (pane.rules.editing !== "" && !editor.opened) editor.open()
            else if (pane.rules.editing === "" && editor.opened) editor.close()
        }
    }
}
