// A progress ring: a spinner while `fraction` is null, else an arc from
// twelve o'clock, at least 2 % of the circle, at most all of it.
import QtQuick
import QtQuick.Controls

Item {
    id: ring
    property var fraction: null
    property real size: 16
    property real lineWidth: 2.2
    implicitWidth: size
    implicitHeight: size

    BusyIndicator {
        anchors.fill: parent
        visible: ring.fraction === null
        running: visible
    }
    Canvas {
        id: canvas
        anchors.fill: parent
        visible: ring.fraction !== null
        Accessible.role: Accessible.ProgressBar
        Accessible.name: "Progress"
        Accessible.description: Math.trunc((ring.fraction || 0) * 100) + " percent"
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const r = (Math.min(width, height) - ring.lineWidth) / 2
            ctx.lineWidth = ring.lineWidth
            ctx.globalAlpha = 0.3
            ctx.strokeStyle = palette.windowText
            ctx.beginPath(); ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI); ctx.stroke()
            ctx.globalAlpha = 1
            ctx.lineCap = "round"
            ctx.strokeStyle = palette.highlight
            const f = Math.max(Math.min(ring.fraction || 0, 1), 0.02)
            ctx.beginPath(); ctx.arc(width / 2, height / 2, r, -Math.PI / 2, -Math.PI / 2 + f * 2 * Math.PI); ctx.stroke()
        }
    }
    onFractionChanged: canvas.requestPaint()
}
