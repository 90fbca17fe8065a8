// The library window's folder picker for "Import Folder…".
import QtQuick
import "qrc:/zelto/controls/qml"

FolderPicker {
    objectName: "importFolderDialog"
    title: "Import Folder"
    purpose: "import"
    acceptLabel: "Import"
    onAccepted: {
        library.showImporter = false
        libraryWindow.importFolderURL(selectedFolder)
    }
    onRejected: library.showImporter = false
}
