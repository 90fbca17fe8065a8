// Shown instead of the library window when another live Zelto process has
// the catalog open: says so, and ends this start when it is dismissed.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ApplicationWindow {
    id: alert
    objectName: "catalogHeldAlert"
    property string text
    // The colours of the appearance the user chose (Appearance.colors).
    property var colors
    color: palette.window
    palette.window: colors.window
    palette.windowText: colors.windowText
    palette.base: colors.base
    palette.text: colors.text
    palette.button: colors.button
    palette.buttonText: colors.buttonText
    palette.highlight: colors.highlight
    palette.highlightedText: colors.highlightedText
    palette.mid: colors.mid
    title: "Zelto Is Already Open"
    width: 460
    height: Math.max(200, column.implicitHeight + 40)
    minimumWidth: 360
    minimumHeight: 160
    visible: true
    flags: Qt.Dialog

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 20
        spacing: 16
        Label {
            text: "Zelto is already open"
            font.bold: true
            font.pixelSize: 15
        }
        Label {
            objectName: "catalogHeldText"
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: alert.text
        }
        Button {
            objectName: "okButton"
            Layout.alignment: Qt.AlignRight
            text: "OK"
            focus: true
            onClicked: alert.close()
            Keys.onReturnPressed: alert.close()
        }
    }
}
