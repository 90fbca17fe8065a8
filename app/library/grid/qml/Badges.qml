// The marks of one photo in a small capsule: pick or reject flag, stars and
// colour label; an unmarked photo shows an empty, transparent capsule.
import QtQuick

Rectangle {
    id: root
    property string flag: "none"    // "none", "pick" or "reject"
    property int rating: 0
    property string label: "none"   // "none", "red", "yellow", "green", "blue", "purple"

    readonly property var labelColors: ({ red: "#ff453a", yellow: "#ffd60a", green: "#30d158",
                                          blue: "#0a84ff", purple: "#bf5af2" })
    readonly property bool marked: flag !== "none" || rating > 0 || label !== "none"

    implicitWidth: row.implicitWidth + 10
    implicitHeight: row.implicitHeight + 4
    radius: height / 2
    color: Qt.rgba(0, 0, 0, marked ? 0.55 : 0)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        Text { visible: root.flag === "pick"; text: "\u2691"; color: "white"; font.pixelSize: 11; font.weight: Font.DemiBold }
        Text { visible: root.flag === "reject"; text: "\u2716"; color: "#ff453a"; font.pixelSize: 11; font.weight: Font.DemiBold }
        Text { visible: root.rating >= 1; text: "\u2605".repeat(Math.max(0, root.rating)); color: "#ffd60a"; font.pixelSize: 11; font.weight: Font.DemiBold }
        Rectangle {
            visible: root.label !== "none"
            anchors.verticalCenter: parent.verticalCenter
            width: 9; height: 9; radius: 4.5
            color: root.labelColors[root.label] || "transparent"
        }
    }
}
