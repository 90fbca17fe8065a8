// The Lens & Profile group: the lens correction switch and strengths, and
// the camera profile picker with the import of ".dcp" profiles.
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import "qrc:/zelto/controls/qml"

ColumnLayout {
    id: root
    required property var panel
    required property var host
    spacing: 10
    Layout.fillWidth: true

    ColumnLayout {
        spacing: 8
        Layout.fillWidth: true
        Caption { caption: "Lens Corrections" }
        CheckBox {
            objectName: "applyLens"
            text: "Apply corrections"
            font.pixelSize: 12
            enabled: root.panel.hasLensProfile
            checked: root.panel.lensEnabled
            onToggled: root.panel.lensEnabled = checked
        }
        SliderBlock { visible: root.panel.hasLensProfile; panel: root.panel; block: "lens"; spacing: 8 }
    }
    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Qt.rgba(1, 1, 1, 0.08) }
    ColumnLayout {
        spacing: 8
        Layout.fillWidth: true
        Caption { caption: "Camera Profile" }
        ComboBox {
            id: picker
            objectName: "profilePicker"
            Layout.fillWidth: true
            implicitHeight: 24
            font.pixelSize: 11
            textRole: "title"
            valueRole: "tag"
            model: root.panel.profileChoices.filter(c => c.tag !== "")
            currentIndex: { const t = root.panel.profileTag; return model.findIndex(c => c.tag === t) }
            onActivated: (i) => root.panel.profileTag = model[i].tag
            Accessible.name: "Profile"
        }
        Label {
            text: "Standard, Vivid and Portrait are Zelto's own looks. Import a camera's .dcp profile to use it."
            font.pixelSize: 11
            color: root.palette.mid
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Button {
            objectName: "importDCP"
            text: "Import DCP…"
            font.pixelSize: 11
            implicitHeight: 24
            onClicked: importer.open()
        }
    }
    FileDialog {
        id: importer
        title: "Import DCP…"
        nameFilters: ["Camera profiles (*.dcp *.DCP)"]
        onAccepted: root.panel.importProfile(selectedFile.toString())
    }
}
