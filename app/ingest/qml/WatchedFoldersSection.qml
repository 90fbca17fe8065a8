// The settings window's "Watched folders" section: the folders whose new
// RAW photos join the library by themselves, with the last status line.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/zelto/controls/qml"
import "symbols.js" as Symbols

ColumnLayout {
    id: section
    objectName: "watchedFolders"
    spacing: 6

    Label { text: "Watched folders"; font.bold: true; Layout.topMargin: 14 }
    Label {
        objectName: "watchedFoldersCaption"
        visible: watchFolders.folders.length === 0
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        font.pixelSize: 11
        opacity: 0.65
        text: "New photos that appear in a watched folder are added to the library automatically."
    }
    Repeater {
        model: watchFolders.folders
        RowLayout {
            required property var modelData
            Layout.fillWidth: true
            Label {
                objectName: (modelData.unavailable ? "unavailable." : "available.") + modelData.name
                text: Symbols.glyph(modelData.unavailable ? "exclamationmark.triangle" : "folder")
                color: modelData.unavailable ? "#e08a00" : palette.windowText
                opacity: modelData.unavailable ? 1 : 0.6
            }
            Label {
                text: modelData.path
                elide: Text.ElideMiddle
                maximumLineCount: 1
                Layout.fillWidth: true
            }
            Button {
                objectName: "remove." + modelData.name
                text: "Remove"
                font.pixelSize: 11
                onClicked: watchFolders.removeFolder(modelData.path)
            }
        }
    }
    Button {
        objectName: "addWatchedFolder"
        text: "Add Folder…"
        onClicked: folderPanel.open()
    }
    Label {
        objectName: "watchMessage"
        visible: text !== ""
        text: watchFolders.message
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        font.pixelSize: 11
        opacity: 0.65
    }
    FolderPicker {
        id: folderPanel
        purpose: "watch"
        title: "Choose a folder to watch"
        acceptLabel: "Choose"
        onAccepted: watchFolders.addFolder(selectedFolder)
    }
}
