// The library window's folder picker for "Import Folder…".
import QtQuick

FolderPicker {
    objectName: "importFolderDialog"
    title: "Import Folder"
    purpose: "import"
    chooseText: "Import"
    onAccepted: {
        library.showImporter = false
        libraryWindow.importFolderURL(selectedFolder)
    }
    onRejected: library.showImporter = false
}
