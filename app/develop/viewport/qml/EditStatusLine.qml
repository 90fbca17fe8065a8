// The editor's status line under the photo: the develop model's one line of
// what the last load, pick, save, paste, version or profile step did. A
// failure or refusal is drawn with a warning sign in orange and stays until
// the model drops it (the next change of the edit); the load failure is
// left to the photo area, which shows it in place of the photo.
import QtQuick
import QtQuick.Controls
import "qrc:/zelto/controls/qml"

Rectangle {
    id: root
    readonly property var developModel: typeof develop !== "undefined" ? develop : null
    readonly property string line: developModel ? developModel.statusLine : ""
    readonly property bool failure: developModel !== null && developModel.statusIsError === true

    implicitHeight: 22
    color: Qt.rgba(0.09, 0.09, 0.09, 1)

    Row {
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 6
        Symbol {
            objectName: "statusWarning"
            visible: root.failure && root.line !== ""
            anchors.verticalCenter: parent.verticalCenter
            name: "exclamationmark.triangle.fill"
            size: 12
        }
        Label {
            objectName: "statusLine"
            width: parent.width - (root.failure ? 18 : 0)
            anchors.verticalCenter: parent.verticalCenter
            text: root.line
            elide: Text.ElideRight
            font.pixelSize: 11
            color: root.failure ? "#ff9f0a" : Qt.rgba(1, 1, 1, 0.7)
            ToolTip.visible: truncated && hover.hovered
            ToolTip.text: text
            HoverHandler { id: hover }
        }
    }
}
