// The capsule a toast is drawn in: a row of its content over the window's
// colour, rounded at the ends, with a soft shadow below.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Control {
    id: bubble
    default property alias content: row.data
    property string help: ""
    leftPadding: 12
    rightPadding: 12
    topPadding: 8
    bottomPadding: 8
    hoverEnabled: true
    ToolTip.visible: help !== "" && hovered
    ToolTip.text: help

    background: Item {
        Rectangle {
            anchors.fill: parent
            anchors.topMargin: 1
            anchors.bottomMargin: -1
            radius: height / 2
            color: Qt.rgba(0, 0, 0, 0.33)
        }
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: bubble.palette.window
        }
    }
    contentItem: RowLayout {
        id: row
        spacing: 8
    }
}
