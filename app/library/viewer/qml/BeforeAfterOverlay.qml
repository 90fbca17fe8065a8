// The decorations of the split and side-by-side before/after views over the
// develop viewport: the divider with its handle and 28-point drag strip,
// and the "Before" and "After" labels. Only the drag strip takes the
// pointer; a press already moves the divider under it. `mode` and
// `position` are the develop model's `beforeAfter` and `splitPosition`;
// `positionMoved` asks for a new position (3% to 97% of the width).
import QtQuick
import QtQuick.Controls
import Zelto.Library

Item {
    id: root
    property string mode: "off"
    property real position: 0.5
    readonly property real dividerX: position * width
    signal positionMoved(real fraction)

    component Caption: Label {
        leftPadding: 7
        rightPadding: 7
        topPadding: 2
        bottomPadding: 2
        color: "white"
        font.pixelSize: 11
        font.weight: Font.DemiBold
        background: Rectangle { radius: height / 2; color: Qt.rgba(0, 0, 0, 0.55) }
    }

    // Split view.
    Rectangle {
        objectName: "divider"
        visible: root.mode === "split"
        x: root.dividerX - 1
        width: 2
        height: root.height
        color: Qt.rgba(1, 1, 1, 0.9)
    }
    Rectangle {
        objectName: "dividerHandle"
        visible: root.mode === "split"
        x: root.dividerX - 13
        y: root.height / 2 - 13
        width: 26
        height: 26
        radius: 13
        color: "white"
        Text { anchors.centerIn: parent; text: "\u2194"; font.pixelSize: 11; font.bold: true; color: "black" }
    }
    MouseArea {
        objectName: "dragStrip"
        visible: root.mode === "split"
        x: root.dividerX - 14
        width: 28
        height: root.height
        cursorShape: Qt.SizeHorCursor
        function follow(m) {
            const p = mapToItem(root, m.x, m.y)
            root.positionMoved(ViewerLogic.dividerFraction(p.x, root.width))
        }
        onPressed: (m) => follow(m)
        onPositionChanged: (m) => follow(m)
    }

    // Side by side.
    Rectangle {
        objectName: "middleLine"
        visible: root.mode !== "split"
        x: root.width * 0.5
        width: 1
        height: root.height
        color: Qt.rgba(1, 1, 1, 0.6)
    }

    Caption { objectName: "beforeLabel"; text: "Before"; x: 10; y: 10 }
    Caption { objectName: "afterLabel"; text: "After"; x: root.mode === "split" ? root.width - 60 : root.width * 0.5 + 10; y: 10 }
}
