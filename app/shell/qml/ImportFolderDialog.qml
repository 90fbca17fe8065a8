// The library window's folder picker for "Import Folder…".
import QtQuick
import QtQuick.Dialogs

FolderDialog {
    objectName: "importFolderDialog"
    title: "Import Folder"
    onAccepted: {
        library.showImporter = false
        libraryWindow.importFolderURL(selectedFolder)
    }
    onRejected: library.showImporter = false
}
