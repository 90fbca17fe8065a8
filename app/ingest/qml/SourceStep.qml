// The idle screen: the mounted cards and a folder chooser.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "symbols.js" as Symbols

Item {
    id: step
    property var model
    property var host

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 14

        Label {
            objectName: "scanError"
            visible: step.model.scanError !== ""
            text: Symbols.glyph("exclamationmark.triangle") + " " + step.model.scanError
            color: "orange"
            Layout.alignment: Qt.AlignHCenter
        }
        // A card of files this version does not import (a GoPro's GPRs) says which.
        LeftOutReport {
            visible: step.model.scanError !== "" && text !== ""
            text: step.model.summary.leftOutText
            files: step.model.summary.leftOutFiles
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            text: "Connect a camera card, or choose a card or folder."
            opacity: 0.65
            Layout.alignment: Qt.AlignHCenter
        }
        Repeater {
            model: cardMonitor ? cardMonitor.cards : []
            delegate: Button {
                required property var modelData
                required property int index
                objectName: "cardButton"
                text: Symbols.glyph("sdcard") + " " + modelData.name
                Layout.minimumWidth: 220
                Layout.alignment: Qt.AlignHCenter
                onClicked: step.model.openCard(index)
            }
        }
        Button {
            objectName: "chooseSource"
            text: Symbols.glyph("folder") + " Choose Card or Folder…"
            Layout.alignment: Qt.AlignHCenter
            onClicked: step.host.chooseSource()
        }
    }
}
