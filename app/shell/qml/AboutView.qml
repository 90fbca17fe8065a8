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
        // The credits at the default font size, scrolled when the window is
        // smaller than they are.
        ScrollView {
            id: creditsScroll
            objectName: "aboutCreditsScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: 8
            contentWidth: availableWidth
            contentHeight: credits.implicitHeight
            ScrollBar.vertical.policy: contentHeight > height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            Label {
                id: credits
                objectName: "aboutCredits"
                width: creditsScroll.availableWidth
                wrapMode: Text.WordWrap
                text: app.aboutCredits
                color: palette.windowText
                opacity: 0.8
            }
        }
    }
}
