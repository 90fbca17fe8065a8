// The scan in progress: read only, and it cannot be stopped but by closing.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: screen
    property var model

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 10
        BusyIndicator { running: true; Layout.alignment: Qt.AlignHCenter }
        Label {
            objectName: "scanStatus"
            text: screen.model.scanStatus
            opacity: 0.65
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            text: "Nothing is copied yet. The card is only read."
            font.pixelSize: 11
            opacity: 0.45
            Layout.alignment: Qt.AlignHCenter
        }
    }
}
