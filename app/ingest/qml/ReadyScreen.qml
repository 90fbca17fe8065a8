// What the scan found: the events, where they go, what happens after, and
// the import button.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/zelto/controls/qml"
import "symbols.js" as Symbols

ColumnLayout {
    id: screen
    property var model
    property var host
    spacing: 0

    component Heading: Label { font.bold: true; Layout.topMargin: 4 }
    component Caption: Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font.pixelSize: 11
        opacity: 0.65
    }

    FolderPicker {
        id: destinationDialog
        purpose: "import.destination"
        objectName: "destinationDialog"
        acceptLabel: "Choose"
        onAccepted: screen.model.setPlainDestination(selectedFolder)
    }

    ScrollView {
        id: scroll
        objectName: "readyScroll"
        Layout.fillWidth: true
        Layout.fillHeight: true
        contentWidth: availableWidth
        // The column stands 20 in from the top; the same margin below it.
        contentHeight: content.implicitHeight + 40

        ColumnLayout {
            id: content
            // Never laid out at the scroll area's passing zero width: the
            // wrapped texts of the events would keep the height of that.
            width: (scroll.availableWidth > 0 ? scroll.availableWidth : screen.width) - 40
            x: 20
            y: 20
            spacing: 16

            RowLayout {
                objectName: "summaryRow"
                spacing: 18
                Label {
                    objectName: "newCount"
                    text: Symbols.glyph("sparkles") + " " + screen.model.summary.newText
                    color: screen.model.summary.hasNew ? palette.highlight : palette.windowText
                    opacity: screen.model.summary.hasNew ? 1 : 0.65
                }
                Label {
                    objectName: "inCatalogCount"
                    visible: text !== ""
                    text: screen.model.summary.inCatalogText === "" ? "" : Symbols.glyph("checkmark.circle") + " " + screen.model.summary.inCatalogText
                    opacity: 0.65
                }
                Label {
                    visible: text !== ""
                    text: screen.model.summary.duplicatesText === "" ? "" : Symbols.glyph("doc.on.doc") + " " + screen.model.summary.duplicatesText
                    opacity: 0.65
                }
            }
            // Photos an earlier import copied that do not decode: not imported, and kept on the card.
            ColumnLayout {
                visible: screen.model.summary.damagedText !== ""
                Layout.fillWidth: true
                Layout.topMargin: -10
                spacing: 2
                Label {
                    objectName: "damagedCount"
                    text: screen.model.summary.damagedText === "" ? "" : Symbols.glyph("exclamationmark.triangle.fill") + " " + screen.model.summary.damagedText
                    color: "orange"
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Repeater {
                    objectName: "damagedFiles"
                    model: screen.model.summary.damaged || []
                    delegate: Label {
                        required property string modelData
                        text: modelData
                        font.pixelSize: 11
                        leftPadding: 22
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
            }
            LeftOutReport {
                Layout.fillWidth: true
                Layout.topMargin: -10
                text: screen.model.summary.leftOutText
                files: screen.model.summary.leftOutFiles
            }

            EventsStep { Layout.fillWidth: true; model: screen.model }

            ColumnLayout {
                objectName: "destinationSection"
                spacing: 6
                Layout.fillWidth: true
                Heading { text: "Destination" }
                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        objectName: "destinationPath"
                        text: Symbols.glyph("folder") + " " + screen.model.destination.path
                        elide: Text.ElideMiddle
                        Layout.fillWidth: true
                    }
                    Button {
                        text: screen.model.destination.workflow ? "Settings…" : "Choose…"
                        onClicked: {
                            if (screen.model.destination.workflow) {
                                app.settings.tab = "import"
                                app.openWindow("settings")
                            }
                            else destinationDialog.open()
                        }
                    }
                }
                Caption { text: screen.model.destination.caption }
                Caption { visible: text !== ""; text: screen.model.destination.folder }
            }

            ColumnLayout {
                objectName: "optionsSection"
                spacing: 6
                Heading { text: "When it is done" }
                CheckBox {
                    text: "Eject the card"
                    checked: screen.model.ejectWhenDone
                    onToggled: screen.model.ejectWhenDone = checked
                }
                CheckBox {
                    text: "Show the first event in the library"
                    checked: screen.model.openWhenDone
                    onToggled: screen.model.openWhenDone = checked
                }
                CheckBox {
                    visible: screen.model.options.workflow && screen.model.options.hasDrafts
                    text: "Put each event in its own catalog"
                    checked: screen.model.ownCatalogs
                    onToggled: screen.model.ownCatalogs = checked
                    ToolTip.visible: hovered
                    ToolTip.text: "Creates a catalog named like the event folder. Your open catalog stays open."
                }
                Caption {
                    visible: screen.model.options.workflow && screen.model.ownCatalogs
                    text: "These photos are added to new catalogs, not to the one that is open. Open one from File ▸ Open Catalog."
                }
                Caption {
                    objectName: "backupText"
                    visible: screen.model.options.backupText !== ""
                    text: Symbols.glyph("externaldrive.badge.plus") + " " + screen.model.options.backupText
                    color: screen.model.options.backupMissing ? "orange" : palette.windowText
                    opacity: screen.model.options.backupMissing ? 1 : 0.65
                }
            }
        }
    }

    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: palette.mid }

    // Beside the button that starts it, never scrolled away.
    Label {
        objectName: "eraseWarning"
        visible: screen.model.options.erases
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 10
        horizontalAlignment: Text.AlignRight
        wrapMode: Text.Wrap
        text: Symbols.glyph("exclamationmark.triangle.fill") + " The card's photos will be erased after each is copied and verified (Settings ▸ Import)."
        color: "orange"
        font.pixelSize: 11
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.margins: 16
        Layout.topMargin: screen.model.options.erases ? 6 : 16
        Button {
            objectName: "dismissCard"
            visible: screen.model.canDismissCard
            flat: true
            text: "Don't Ask for This Card"
            onClicked: { screen.model.dismissCard(); screen.host.dismiss() }
        }
        Button {
            flat: true
            text: "Choose Another…"
            onClicked: screen.host.chooseSource()
        }
        Item { Layout.fillWidth: true }
        Button { text: "Not Now"; onClicked: screen.host.dismiss() }
        Button {
            objectName: "importButton"
            text: screen.model.importButtonTitle
            enabled: screen.model.canImport
            highlighted: true
            onClicked: screen.model.startImport()
        }
    }
}
