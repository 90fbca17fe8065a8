// The smart rules editor sheet: the collection's name and its rules as
// nested groups; open while the library holds a smart editor request.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Popup {
    id: sheet
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 560
    height: 480
    modal: true
    padding: 16
    closePolicy: Popup.CloseOnEscape
    focus: true
    onOpened: nameField.forceActiveFocus()
    readonly property bool wanted: rulesEditor.isOpen
    onWantedChanged: wanted ? open() : close()
    onClosed: if (rulesEditor.isOpen) rulesEditor.cancel()

    ColumnLayout {
        anchors.fill: parent
        spacing: 12
        Label { objectName: "editorTitle"; text: rulesEditor.title; font.bold: true; font.pixelSize: 15 }
        TextField {
            id: nameField
            objectName: "editorName"
            Layout.fillWidth: true
            placeholderText: "Name"
            text: rulesEditor.name
            onTextEdited: rulesEditor.name = text
            onAccepted: if (rulesEditor.canSave) rulesEditor.save()
        }
        ScrollView {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 220
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            contentWidth: availableWidth
            GroupEditor {
                objectName: "rootGroup"
                width: scroller.availableWidth - 14
                group: rulesEditor.tree
            }
        }
        Label {
            objectName: "editorWarning"
            visible: rulesEditor.warning !== ""
            text: rulesEditor.warning
            color: "orange"
            font.pixelSize: 11
        }
        Label {
            objectName: "editorError"
            visible: rulesEditor.error !== ""
            text: rulesEditor.error
            color: "#e0524a"
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
            font.pixelSize: 11
        }
        // Said only while it is true: no condition and no group yet.
        Label {
            objectName: "emptyRulesNote"
            visible: rulesEditor.tree.conditions.length === 0 && rulesEditor.tree.groups.length === 0
            text: "An empty rule set matches every photo."
            opacity: 0.6
            font.pixelSize: 11
        }
        RowLayout {
            Item { Layout.fillWidth: true }
            Button { objectName: "editorCancel"; text: "Cancel"; onClicked: rulesEditor.cancel() }
            Button {
                objectName: "editorSave"
                text: "Save"
                highlighted: true
                enabled: rulesEditor.canSave
                onClicked: rulesEditor.save()
            }
        }
    }
    Shortcut { sequence: "Return"; enabled: sheet.opened && rulesEditor.canSave; onActivated: rulesEditor.save() }
}
