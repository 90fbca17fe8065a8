// The settings window's "Watched folders" section: the folders whose new
// RAW photos join the library by themselves, with the last status line.
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import "symbols.js" as Symbols

ColumnLayout {
    id: section
    objectName: "watchedFolders"
    spacing: 6

    Label { text: "Watched folders"; font.bold: true; Layout.topMargin: 14 }
    Label {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        font.pixelSize: 11
        opacity: 0.65
        text: "New RAW photos in these folders are added to the library as soon as they are written. Nothing is copied."
    }
    Repeater {
        model: watchFolders.folders
        RowLayout {
            required property var modelData
            Layout.fillWidth: true
            Label {
                text: Symbols.glyph("folder") + " " + modelData.path
                elide: Text.ElideMiddle
                opacity: modelData.unavailable ? 0.5 : 1
                Layout.fillWidth: true
            }
            Label {
                objectName: "unavailable." + modelData.name
                visible: modelData.unavailable
                text: Symbols.glyph("exclamationmark.triangle") + " Unavailable"
                color: "#e08a00"
            }
            Button {
                objectName: "remove." + modelData.name
                text: "Remove"
                onClicked: watchFolders.removeFolder(modelData.path)
            }
        }
    }
    RowLayout {
        Button {
            objectName: "addWatchedFolder"
            text: "Add Folder…"
            onClicked: folderPanel.open()
        }
        Label {
            objectName: "watchMessage"
            text: watchFolders.message
            font.pixelSize: 11
            opacity: 0.65
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
    }
    FolderDialog {
        id: folderPanel
        title: "Choose a folder to watch"
        acceptLabel: "Choose"
        onAccepted: watchFolders.addFolder(selectedFolder)
    }
}
