// The sheet that edits one auto-apply rule: its name, the conditions a new
// photo must all meet, the action and whether later rules are skipped.
// It edits the rules model's working copy (`rules.draft`); Save stores the
// copy, Cancel (or Escape) drops it. Number fields and time pickers read
// and show values in the user's locale.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/zelto/controls/qml"

Popup {
    id: root
    required property var rules
    readonly property var draft: rules.draft
    // Whether the Sections list is expanded: collapsed each time the editor opens.
    property bool showScope: false
    objectName: "ruleEditorSheet"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: 520
    padding: 16
    closePolicy: Popup.CloseOnEscape
    onAboutToShow: showScope = false
    onClosed: rules.closeEditor()

    function save() {
        if (!draft.canSave) return
        rules.saveDraft()
        close()
    }

    component Box: GroupBox {
        Layout.fillWidth: true
        font.pixelSize: 12
        padding: 8
        topPadding: label.implicitHeight + 10
    }

    contentItem: ColumnLayout {
        objectName: "ruleEditor"
        spacing: 10
        Keys.onReturnPressed: root.save()
        Keys.onEnterPressed: root.save()

        Label { text: "Edit Rule"; font.pixelSize: 15; font.weight: Font.DemiBold }
        TextField {
            objectName: "ruleName"
            placeholderText: "Name"
            text: root.draft.name
            Layout.fillWidth: true
            onTextEdited: root.draft.name = text
            onAccepted: root.save()
        }
        Box {
            title: "When a new photo matches all of"
            ColumnLayout {
                width: parent.width
                spacing: 6
                Label {
                    objectName: "everyPhoto"
                    visible: root.draft.conditions.length === 0
                    text: "Every photo"
                    color: root.palette.mid
                }
                Repeater {
                    model: root.draft.conditions
                    ConditionRow { draft: root.draft; Layout.fillWidth: true }
                }
                Button {
                    id: addCondition
                    objectName: "addCondition"
                    text: "Add Condition"
                    flat: true
                    contentItem: RowLayout {
                        spacing: 4
                        Symbol { name: "plus"; size: 12 }
                        Label { text: addCondition.text }
                    }
                    onClicked: root.draft.addCondition()
                }
            }
        }
        Box {
            title: "Then"
            ColumnLayout {
                width: parent.width
                spacing: 6
                RowLayout {
                    Label { text: "Action" }
                    ComboBox {
                        objectName: "actionKind"
                        model: root.draft.actionKinds
                        currentIndex: root.draft.actionKind
                        Layout.fillWidth: true
                        onActivated: (i) => root.draft.actionKind = i
                    }
                }
                RowLayout {
                    visible: root.draft.actionKind === 0
                    Label { text: "Preset" }
                    ComboBox {
                        objectName: "presetPicker"
                        model: [{ id: "", name: "Choose…" }].concat(root.draft.presets)
                        textRole: "name"
                        valueRole: "id"
                        currentIndex: root.draft.presetIndex
                        displayText: currentIndex < 0 ? "" : currentText
                        Layout.fillWidth: true
                        onActivated: (i) => root.draft.choosePreset(model[i].id)
                    }
                }
                RowLayout {
                    visible: root.draft.actionKind === 0
                    Label { text: "Strength" }
                    Slider {
                        objectName: "ruleStrength"
                        from: 0
                        to: 1
                        value: root.draft.strength
                        Layout.fillWidth: true
                        onMoved: root.draft.strength = value
                    }
                    Label {
                        objectName: "ruleStrengthText"
                        text: root.draft.strengthText
                        font.family: "monospace"
                        horizontalAlignment: Text.AlignRight
                        Layout.preferredWidth: 40
                    }
                }
                Disclosure {
                    objectName: "ruleSections"
                    visible: root.draft.actionKind === 0
                    title: root.draft.sectionsLabel
                    expanded: root.showScope
                    onToggled: (open) => root.showScope = open
                    contentSpacing: 2
                    contentTopPadding: 4
                    Repeater {
                        model: root.draft.sections
                        CheckBox {
                            required property var modelData
                            text: modelData.label
                            font.pixelSize: 11
                            implicitHeight: 20
                            checked: { root.draft.scope; return root.draft.scopeHas(modelData.bits) }
                            onToggled: root.draft.setSection(modelData.bits, checked)
                        }
                    }
                }
                Switch {
                    objectName: "stopsProcessing"
                    text: "Stop here: skip the rules below when this one matches"
                    checked: root.draft.stopsProcessing
                    onToggled: root.draft.stopsProcessing = checked
                }
            }
        }
        Label {
            objectName: "ruleSummary"
            text: root.draft.summary
            font.pixelSize: 11
            color: root.palette.mid
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        RowLayout {
            Item { Layout.fillWidth: true }
            Button { objectName: "ruleCancel"; text: "Cancel"; onClicked: root.close() }
            Button {
                objectName: "ruleSave"
                text: "Save"
                highlighted: true
                enabled: root.draft.canSave
                onClicked: root.save()
            }
        }
    }
}
