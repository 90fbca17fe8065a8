// The import window's content: the screen of the card import model's phase.
// Closing the window stops a scan (never an import) and ends the card prompt.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/zelto/controls/qml"

Item {
    id: importWindow
    objectName: "importWindow"
    implicitWidth: 780
    implicitHeight: 700
    property var model: cardImport

    function dismiss() { if (Window.window) Window.window.close() }
    function chooseSource() { sourceDialog.open() }

    Connections {
        target: importWindow.Window.window
        function onVisibleChanged() {
            if (!importWindow.Window.window.visible) importWindow.model.windowClosed()
        }
    }

    FolderPicker {
        id: sourceDialog
        objectName: "sourcePicker"
        title: "Choose a camera card or a folder of photos. It is only read."
        purpose: "card"
        startFolder: importWindow.model.folderDialogStart()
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
