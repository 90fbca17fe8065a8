// The capsule at the top of the edit canvas naming the tool in use, how to
// use it and "Done", which asks to finish the tool and keep its edit.
// `tools` holds the develop model's tool switches (see EditCanvas.qml).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelto.Library
import "qrc:/zelto/controls/qml"

Rectangle {
    id: root
    property var tools: ({})
    signal finish()
    readonly property var info: ViewerLogic.activeToolInfo(tools)
    readonly property bool shown: info.title !== undefined

    visible: shown
    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 12
    radius: height / 2
    color: Qt.rgba(0.16, 0.16, 0.16, 0.92)
    border.color: Qt.rgba(0.18, 0.44, 0.87, 0.6)  // the accent colour
    border.width: 1
    Accessible.role: Accessible.AlertMessage
    Accessible.name: shown ? info.accessibleText : ""

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 8
        Symbol {
            objectName: "bannerSymbol"
            name: root.shown ? root.info.symbol : ""
            size: 14
        }
        Label { objectName: "bannerTitle"; text: root.shown ? root.info.title : ""; color: "white"; font.weight: Font.DemiBold }
        Label { objectName: "bannerHint"; text: root.shown ? root.info.hint : ""; color: "white"; opacity: 0.7 }
        Button {
            objectName: "bannerDone"
            text: "Done"
            highlighted: true
            font.pixelSize: 11
            ToolTip.visible: hovered
            ToolTip.text: "Finish this tool and keep the edit (" + ViewerLogic.keyText("Return") + ")"
            onClicked: root.finish()
        }
    }
}
