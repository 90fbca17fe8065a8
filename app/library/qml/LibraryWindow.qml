// The library window: dark by default, at least 900 x 600. Until photos are
// catalogued it shows the welcome panel of the empty library.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ApplicationWindow {
    id: window
    objectName: "libraryWindow"
    title: "Zelto"
    width: 1200
    height: 800
    minimumWidth: 900
    minimumHeight: 600
    visible: true

    palette.window: "#1e1e1e"
    palette.windowText: "#e6e6e6"
    palette.base: "#252525"
    palette.text: "#e6e6e6"
    palette.button: "#3a3a3a"
    palette.buttonText: "#e6e6e6"
    palette.highlight: "#2f6fde"
    color: palette.window

    ColumnLayout {
        objectName: "emptyState"
        anchors.centerIn: parent
        width: Math.min(parent.width - 80, 520)
        spacing: 14

        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "\u25CE"  // the aperture symbol of the welcome panel
            font.pixelSize: 64
            color: "#9a9a9a"
        }
        Label {
            objectName: "emptyStateTitle"
            Layout.alignment: Qt.AlignHCenter
            text: "Welcome to Zelto"
            font.pixelSize: 26
            font.bold: true
            color: window.palette.windowText
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "Import a folder of photos to get started. You can also drag folders or photos into this window. Your originals are never changed."
            color: "#b4b4b4"
            font.pixelSize: 14
        }
    }
}
