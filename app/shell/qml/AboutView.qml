// The About window: the application's name and version, and the credits.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Page {
    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 8
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "\u25CE"
            font.pixelSize: 48
            opacity: 0.7
        }
        Label {
            objectName: "aboutName"
            Layout.alignment: Qt.AlignHCenter
            text: "Zelto"
            font.pixelSize: 22
            font.bold: true
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Version " + app.version
            opacity: 0.7
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: 8
            contentWidth: availableWidth
            Label {
                objectName: "aboutCredits"
                width: parent.width
                wrapMode: Text.WordWrap
                text: app.aboutCredits
                font.pointSize: 11
                color: palette.placeholderText
            }
        }
    }
}
