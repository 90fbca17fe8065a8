// The import window's content: the screen of the card import model's phase.
// Closing the window stops a scan (never an import) and ends the card prompt.
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts

Item {
    id: importWindow
    objectName: "importWindow"
    implicitWidth: 780
    implicitHeight: 700
    property var model: cardImport

    function dismiss() { if (Window.window) Window.window.close() }
    function chooseSource() {
        if (themedSource.item === null) return sourceDialog.open()
        themedSource.item.currentFolder = "file://" + importWindow.model.folderDialogStart()
        themedSource.item.open()
    }

    // The program's own folder picker where the shell gives one, else the platform's dialog.
    readonly property string pickerURL: typeof app !== "undefined" && app !== null ? app.viewURL("picker.folder") : ""
    Loader {
        id: themedSource
        objectName: "sourcePickerLoader"
        active: importWindow.pickerURL !== ""
        source: importWindow.pickerURL
        onLoaded: {
            item.title = "Choose a camera card or a folder of photos. It is only read."
            item.purpose = "card"
            item.objectName = "sourcePicker"
            item.accepted.connect(() => importWindow.model.openFolder(item.selectedFolder))
        }
    }

    Connections {
        target: importWindow.Window.window
        function onVisibleChanged() {
            if (!importWindow.Window.window.visible) importWindow.model.windowClosed()
        }
    }

    FolderDialog {
        id: sourceDialog
        objectName: "sourceDialog"
        title: "Choose a camera card or a folder of photos. It is only read."
        acceptLabel: "Choose"
        currentFolder: "file://" + importWindow.model.folderDialogStart()
        onAccepted: importWindow.model.openFolder(selectedFolder)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ImportHeader {
            Layout.fillWidth: true
            model: importWindow.model
        }

        Loader {
            objectName: "phaseScreen"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: {
                switch (importWindow.model.phase) {
                case "scanning": return scanningScreen
                case "ready": return readyScreen
                case "importing": return importingScreen
                case "finished": return finishedScreen
                }
                return sourceScreen
            }
        }
    }

    Component { id: sourceScreen; SourceStep { model: importWindow.model; host: importWindow } }
    Component { id: scanningScreen; ScanningScreen { model: importWindow.model } }
    Component { id: readyScreen; ReadyScreen { model: importWindow.model; host: importWindow } }
    Component { id: importingScreen; ImportingScreen { model: importWindow.model } }
    Component { id: finishedScreen; FinishedScreen { model: importWindow.model; host: importWindow } }
}
