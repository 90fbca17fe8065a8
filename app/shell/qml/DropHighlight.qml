// What the library window shows while files are dragged over it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Item {
    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Qt.rgba(palette.highlight.r, palette.highlight.g, palette.highlight.b, 0.08)
    }
    Canvas {
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.strokeStyle = palette.highlight
            ctx.lineWidth = 3
            if (ctx.setLineDash) ctx.setLineDash([8, 6])
            ctx.beginPath()
            ctx.roundedRect(1.5, 1.5, width - 3, height - 3, 12, 12)
            ctx.stroke()
        }
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
    }
    Label {
        anchors.centerIn: parent
        text: "\u21A7  Drop to Import"
        font.pixelSize: 22
        font.weight: Font.DemiBold
    }
}
