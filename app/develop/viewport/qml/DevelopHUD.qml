// The GPU timings of the editor's frames over the photo's top-left
// corner; clicks pass through to the photo.
import QtQuick

Item {
    implicitWidth: box.width + 20
    implicitHeight: box.height + 20
    enabled: false

    Rectangle {
        id: box
        x: 10
        y: 10
        width: rows.implicitWidth + 16
        height: rows.implicitHeight + 16
        radius: 6
        color: Qt.rgba(0, 0, 0, 0.55)
        Column {
            id: rows
            x: 8
            y: 8
            spacing: 2
            Repeater {
                model: develop.perfHUDRows
                Row {
                    required property var modelData
                    spacing: 8
                    Text { text: modelData.label; color: "white"; font.family: "monospace"; font.pixelSize: 11 }
                    Text {
                        text: modelData.value
                        color: modelData.warns ? "#ff453a" : "#30d158"
                        font.family: "monospace"
                        font.pixelSize: 11
                    }
                }
            }
        }
    }
}
