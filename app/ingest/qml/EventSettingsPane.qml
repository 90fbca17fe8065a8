// The settings window's "Import" pane: the card-import workflow. Every
// control writes straight into the event workflow store.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/zelto/controls/qml"
import "symbols.js" as Symbols

ScrollView {
    id: pane
    objectName: "importPane"
    contentWidth: availableWidth
    readonly property var v: eventWorkflow.values
    property string choosing: ""

    component SectionTitle: Label { Layout.topMargin: 14; font.bold: true }
    component Caption: Label {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        font.pixelSize: 11
        opacity: 0.65
    }
    component Toggle: CheckBox {
        property string key
        checked: pane.v[key]
        onToggled: eventWorkflow.setValue(key, checked)
    }
    component PathRow: RowLayout {
        property string text
        property string key
        property bool missing: false  // no folder chosen: said in orange
        Layout.fillWidth: true
        Label {
            objectName: "path." + parent.key
            text: parent.text
            color: parent.missing ? "orange" : palette.windowText
            elide: Text.ElideMiddle
            Layout.fillWidth: true
        }
        Button { text: "Choose…"; onClicked: { pane.choosing = parent.key; folderDialog.open() } }
    }

    FolderPicker {
        id: folderDialog
        purpose: "import.destination"
        acceptLabel: "Choose"
        onAccepted: eventWorkflow.setValue(pane.choosing, decodeURIComponent(selectedFolder.toString().replace(/^file:\/\//, "")))
    }

    Dialog {
        id: eraseConfirmation
        objectName: "eraseConfirmation"
        title: "Erase cards after import?"
        modal: true
        anchors.centerIn: parent
        width: 420
        // The dialog's own content, so that its height follows the wrapped text.
        contentItem: Label {
            wrapMode: Text.WordWrap
            text: "Zelto will delete photos from the card once each one has been copied and verified. This cannot be undone and the card's files are not recoverable. Make sure you have another copy you trust."
        }
        footer: DialogButtonBox {
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole; focus: true }
            Button { objectName: "confirmErase"; text: "Erase After Verified Import"; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
        }
        onAccepted: eventWorkflow.setValue("eraseAfterVerifiedImport", true)
    }

    ColumnLayout {
        width: parent.width - 40
        x: 20
        spacing: 6

        SectionTitle { text: "When a camera or card is connected" }
        Toggle { text: "Open the Import window automatically"; key: "promptOnCardInsert" }
        Caption { text: "Zelto looks for photos on removable cards and drives (not your system disk, network volumes or the drives of backup tools). It never copies anything until you click Import." }
        Repeater {
            model: eventWorkflow.dismissedCards
            delegate: RowLayout {
                required property var modelData
                Layout.fillWidth: true
                Label { text: Symbols.glyph("bell.slash") + " Not asking for \"" + modelData.name + "\""; Layout.fillWidth: true }
                Button { text: "Ask Again"; onClicked: eventWorkflow.askAgain(modelData.key) }
            }
        }

        SectionTitle { text: "Event workflow" }
        Toggle { objectName: "workflowToggle"; text: "Use one folder per import"; key: "enabled" }
        Caption { text: "Optional. Imports go into folders like \"2026-10-10 - japan - import\" under the folder below, and each folder records its event so you can find, export and archive it later. Off keeps the classic behaviour: you pick the destination each time." }
        // The sections below are greyed while the workflow is off: say so where they begin.
        Label {
            objectName: "workflowOffNote"
            visible: !pane.v.enabled
            Layout.fillWidth: true
            Layout.topMargin: 6
            wrapMode: Text.WordWrap
            color: "orange"
            text: "Turn on \u201cUse one folder per import\u201d to change the settings below."
        }

        ColumnLayout {
            objectName: "workflowSections"
            enabled: pane.v.enabled
            Layout.fillWidth: true
            spacing: 6

            SectionTitle { text: "Folders" }
            // Off, imports go where the Import window's "Choose…" says; this folder waits for the workflow.
            PathRow {
                objectName: "importRootRow"
                text: (pane.v.enabled ? "Imports go in " : "With one folder per import, imports go in ") + pane.v.importRoot
                key: "importRoot"
            }
            TextField {
                Layout.fillWidth: true
                placeholderText: "Import folder name"
                text: pane.v.importTemplate
                onTextEdited: eventWorkflow.setValue("importTemplate", text)
            }
            Caption { text: pane.v.importExample }
            TextField {
                Layout.fillWidth: true
                placeholderText: "Export folder name"
                text: pane.v.exportTemplate
                onTextEdited: eventWorkflow.setValue("exportTemplate", text)
            }
            Caption { text: pane.v.exportExample }
            Caption { text: "Variables: {date} or {date:yyyy-MM-dd} (the event's first photo), {name}, {camera}, {counter}. Characters that are not allowed in folder names are replaced. Reset: {date} - {name} - import" }
            Button { text: "Reset Names to Default"; onClicked: eventWorkflow.resetNames() }

            SectionTitle { text: "While importing" }
            Toggle { text: "Ask for an event name"; key: "askForNames" }
            Toggle { text: "Eject the card when done"; key: "ejectWhenDone" }
            Toggle { text: "Show the first event in the library when done"; key: "openFirstEventWhenDone" }
            Toggle { text: "Copy a second backup while importing"; key: "secondBackupEnabled" }
            PathRow {
                visible: pane.v.secondBackupEnabled
                text: pane.v.secondBackupPath !== "" ? pane.v.secondBackupPath : "No folder chosen"
                missing: pane.v.secondBackupPath === ""
                key: "secondBackupPath"
            }
            Caption { visible: pane.v.secondBackupEnabled; text: "Each event is copied a second time, verified, from the first copy." }

            SectionTitle { text: "Events" }
            RowLayout {
                Label { text: pane.v.gapText; Layout.fillWidth: true; wrapMode: Text.WordWrap }
                SpinBox { from: 1; to: 48; value: pane.v.eventGapHours; onValueModified: eventWorkflow.setValue("eventGapHours", value) }
            }
            RowLayout {
                Label { text: pane.v.minimumText; Layout.fillWidth: true; wrapMode: Text.WordWrap }
                SpinBox { from: 1; to: 50; value: pane.v.minimumEventPhotos; onValueModified: eventWorkflow.setValue("minimumEventPhotos", value) }
            }
            Caption { text: "A change of day also starts a new event when the break is at least 2 hours, so a party that runs past midnight stays one event." }

            SectionTitle { text: "Catalogs" }
            Toggle { text: "Put each event in its own catalog"; key: "separateCatalogs" }
            PathRow { text: pane.v.catalogsFolder; key: "catalogsFolder" }
            Caption { text: "Event catalogs are created here, named like the event folder. Switch with File ▸ Open Catalog." }

            SectionTitle { text: "Card safety" }
            CheckBox {
                objectName: "eraseToggle"
                text: "Erase the card after a verified import"
                checked: pane.v.eraseAfterVerifiedImport
                onToggled: {
                    if (!checked) eventWorkflow.setValue("eraseAfterVerifiedImport", false)
                    else { checked = Qt.binding(function() { return pane.v.eraseAfterVerifiedImport }); eraseConfirmation.open() }
                }
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                font.pixelSize: 11
                color: pane.v.eraseAfterVerifiedImport ? "orange" : palette.windowText
                opacity: pane.v.eraseAfterVerifiedImport ? 1 : 0.65
                text: Symbols.glyph("exclamationmark.triangle") + " Off by default. When on, each photo is deleted from the card only after it was copied, checked byte for byte against the card, and (if you set a second backup) copied there too. Anything that fails stays on the card. Deleted files cannot be recovered from the card."
            }
            Item { implicitHeight: 20 }
        }
    }
}
