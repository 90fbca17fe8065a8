// The row above every screen: what is imported from, and what it holds.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "symbols.js" as Symbols

ColumnLayout {
    id: header
    property var model
    spacing: 0

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 20
        Layout.rightMargin: 20
        Layout.topMargin: 14
        Layout.bottomMargin: 14
        spacing: 14

        Label {
            objectName: "headerIcon"
            Layout.preferredWidth: 40
            text: Symbols.glyph(header.model.hasCard ? "sdcard" : "folder")
            font.pixelSize: 30
            color: palette.highlight
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "headerTitle"
                text: header.model.sourceName
                font.pixelSize: 20
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Label {
                objectName: "headerSubtitle"
                text: header.model.headerSubtitle
                opacity: 0.65
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideMiddle
                Layout.fillWidth: true
            }
        }
    }
    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: palette.mid }
}
