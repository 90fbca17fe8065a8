// The capsule at the top of the edit canvas naming the tool in use, how to
// use it and "Done", which finishes the tool and keeps its edit.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelto.Library

Rectangle {
    id: root
    property var developModel: null
    property var tools: ({})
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
        Label { objectName: "bannerTitle"; text: root.shown ? root.info.title : ""; font.weight: Font.DemiBold }
        Label { objectName: "bannerHint"; text: root.shown ? root.info.hint : ""; opacity: 0.7 }
        Button {
            objectName: "bannerDone"
            text: "Done"
            highlighted: true
            font.pixelSize: 11
            ToolTip.visible: hovered
            ToolTip.text: "Finish this tool and keep the edit (" + ViewerLogic.keyText("Return") + ")"
            onClicked: if (root.developModel) root.developModel.finishActiveTool()
        }
    }
}
