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
}
