// The hot folder: a folder other tether software saves into.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    objectName: "hotFolderSection"
    spacing: 6
    signal chooseFolder()

    SectionTitle { text: "Hot folder" }
    Label {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        font.pixelSize: 11
        opacity: 0.7
        text: "For cameras driven by vendor software (NX Tether, EOS Utility, Imaging Edge, Capture One): new files that appear in this folder are copied into the session."
    }
    RowLayout {
        Layout.fillWidth: true
        Label {
            objectName: "hotFolderPath"
            Layout.fillWidth: true
            elide: Text.ElideMiddle
            font.pixelSize: 11
            text: tether.hotFolder !== "" ? tether.hotFolder : "None"
        }
        Button { objectName: "chooseHotFolder"; text: tether.hotFolder !== "" ? "Change…" : "Choose…"; onClicked: chooseFolder() }
        Button { objectName: "clearHotFolder"; visible: tether.hotFolder !== ""; text: "Clear"; onClicked: tether.hotFolder = "" }
    }
    // What the chosen folder does, and what it waits for: the folder is a
    // camera of its own, watched while it is connected.
    readonly property bool watching: tether.isConnected && tether.selectedCameraID.startsWith("hotfolder:")
    readonly property string folderName: {
        const parts = tether.hotFolder.replace(/\/+$/, "").split("/")
        return parts[parts.length - 1]
    }
    Label {
        objectName: "hotFolderHint"
        visible: tether.hotFolder !== ""
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        font.pixelSize: 11
        color: parent.watching ? palette.text : "orange"
        text: parent.watching
              ? "Watching this folder: each photo saved into it from now on is copied into the session. Files that were already there are left alone."
              : "Not watched yet: choose \u201cHot folder: " + parent.folderName + "\u201d in the camera list above and connect it. From then on each photo saved into the folder is copied into the session; files already there are left alone."
    }
}
