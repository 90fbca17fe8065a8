// The tone curve of one channel over a grid: press to grab or add a point
// and drag it (one undo step), double-click to remove one, Reset to
// restore the straight line of the shown channel.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/zelto/controls/qml"

ColumnLayout {
    id: root
    required property var panel
    property string channel: "rgb"
    property int dragIndex: -1
    readonly property color ink: ({ rgb: "white", red: "#ff3b30", green: "#34c759", blue: "#0a84ff" })[channel]
    objectName: "curveEditor"
    spacing: 6

    RowLayout {
        Layout.fillWidth: true
        Segmented {
            objectName: "curveChannel"
            Layout.fillWidth: true
            items: [{ value: "rgb", title: "RGB" }, { value: "red", title: "R" },
                    { value: "green", title: "G" }, { value: "blue", title: "B" }]
            current: root.channel
            onChosen: (v) => root.channel = v
        }
        Button {
            objectName: "curveReset"
            text: "Reset"
            font.pixelSize: 11
            implicitHeight: 24
            enabled: { root.panel.revision; return !root.panel.isCurveIdentity(root.channel) }
            onClicked: root.panel.curveReset(root.channel)
        }
    }
    Rectangle {
        id: area
        objectName: "curveArea"
        Layout.fillWidth: true
        Layout.preferredHeight: width
        radius: 4
        color: Qt.rgba(0, 0, 0, 0.35)
        clip: true

        function unit(px, py) { return [px / Math.max(width, 1), 1 - py / Math.max(height, 1)] }

        Canvas {
            id: canvas
            anchors.fill: parent
            readonly property int revision: root.panel.revision
            onRevisionChanged: requestPaint()
            Connections { target: root; function onChannelChanged() { canvas.requestPaint() } function onDragIndexChanged() { canvas.requestPaint() } }
            onPaint: {
                const W = width, H = height, ctx = getContext("2d")
                ctx.reset()
                ctx.strokeStyle = Qt.rgba(1, 1, 1, 0.12)
                ctx.lineWidth = 1
                ctx.beginPath()
                for (let i = 1; i < 4; ++i) {
                    ctx.moveTo(W * i / 4, 0); ctx.lineTo(W * i / 4, H)
                    ctx.moveTo(0, H * i / 4); ctx.lineTo(W, H * i / 4)
                }
                ctx.stroke()
                ctx.strokeStyle = Qt.rgba(1, 1, 1, 0.18)
                ctx.setLineDash([3, 3])
                ctx.beginPath(); ctx.moveTo(0, H); ctx.lineTo(W, 0); ctx.stroke()
                ctx.setLineDash([])
                const ys = root.panel.curveSamples(root.channel)
                ctx.strokeStyle = root.ink
                ctx.lineWidth = 1.6
                ctx.beginPath()
                for (let i = 0; i < ys.length; ++i) {
                    const x = i / 128 * W, y = (1 - ys[i]) * H
                    if (i === 0) ctx.moveTo(x, y); else ctx.lineTo(x, y)
                }
                ctx.stroke()
                const pts = root.panel.curvePoints(root.channel)
                ctx.lineWidth = 1
                for (let k = 0; k < pts.length; k += 2) {
                    ctx.beginPath()
                    ctx.arc(pts[k] * W, (1 - pts[k + 1]) * H, k / 2 === root.dragIndex ? 5 : 4, 0, 2 * Math.PI)
                    ctx.fillStyle = root.ink
                    ctx.fill()
                    ctx.strokeStyle = Qt.rgba(0, 0, 0, 0.6)
                    ctx.stroke()
                }
            }
        }
        MouseArea {
            objectName: "curveInput"
            anchors.fill: parent
            preventStealing: true
            onPressed: (m) => { const u = area.unit(m.x, m.y); root.dragIndex = root.panel.curvePress(root.channel, u[0], u[1]) }
            onPositionChanged: (m) => {
                if (root.dragIndex < 0) return
                const u = area.unit(m.x, m.y)
                root.panel.curveMove(root.channel, root.dragIndex, u[0], u[1])
            }
            onReleased: { root.dragIndex = -1; root.panel.curveRelease() }
            onCanceled: { root.dragIndex = -1; root.panel.curveRelease() }
            onDoubleClicked: (m) => { const u = area.unit(m.x, m.y); root.panel.curveRemoveNear(root.channel, u[0], u[1]) }
        }
    }
}
