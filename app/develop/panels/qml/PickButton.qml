// A small bordered eyedropper button, tinted while its tool is on.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/zelto/controls/qml"

Button {
    id: root
    property bool on: false
    property string help
    implicitHeight: 24
    font.pixelSize: 11
    leftPadding: 8
    rightPadding: 8
    highlighted: on
    contentItem: RowLayout {
        spacing: 4
        Symbol { name: "eyedropper"; size: 12 }
        Label { text: root.text; font: root.font; color: root.palette.buttonText }
    }
    ToolTip.visible: hovered
    ToolTip.delay: 800
    ToolTip.text: help
}
