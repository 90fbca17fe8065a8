// The red, green and blue histograms of the photo as rendered, one over
// the other (square-root heights), with the shadow (blue, top left) and
// highlight (red, top right) clipping indicators that switch the clipping
// warnings on the photo.
import QtQuick
import QtQuick.Controls

Item {
    id: root
    required property var panel
    readonly property bool warningsOn: panel.showClipping
    clip: true
    Accessible.name: "Histogram"

    Rectangle {
        anchors.fill: parent
        radius: 4
        color: Qt.rgba(0, 0, 0, 0.35)
    }
    Canvas {
        id: canvas
        objectName: "histogramCanvas"
        anchors.fill: parent
        readonly property var outlines: { root.panel.hasHistogram; root.panel.revision; root.panel.shadowClip;
                                          return root.panel.histogramOutlines(width, height) }
        onOutlinesChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.globalCompositeOperation = "lighter"
            const colours = ["rgba(255,0,0,0.55)", "rgba(0,255,0,0.55)", "rgba(0,0,255,0.55)"]
            for (let c = 0; c < outlines.length; ++c) {
                const xy = outlines[c]
                ctx.beginPath()
                ctx.moveTo(xy[0], xy[1])
                for (let i = 2; i < xy.length; i += 2) ctx.lineTo(xy[i], xy[i + 1])
                ctx.closePath()
                ctx.fillStyle = colours[c]
                ctx.fill()
            }
        }
    }
    Connections {
        target: root.panel
        function onHistogramChanged() { canvas.requestPaint() }
    }

    component Indicator: Item {
        id: indicator
        property real fraction
        property color tint
        property string name
        objectName: name
        implicitWidth: 16
        implicitHeight: 16
        readonly property bool strong: root.warningsOn || root.panel.clippingNoticeable(fraction)
        Canvas {
            id: triangle
            anchors.centerIn: parent
            width: 10
            height: 9
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.fillStyle = indicator.tint
                ctx.beginPath(); ctx.moveTo(5, 0); ctx.lineTo(10, 9); ctx.lineTo(0, 9); ctx.closePath(); ctx.fill()
                if (root.warningsOn) {  // the inset triangle
                    ctx.fillStyle = "rgba(0,0,0,0.55)"
                    ctx.beginPath(); ctx.moveTo(5, 3.5); ctx.lineTo(7.5, 7.5); ctx.lineTo(2.5, 7.5); ctx.closePath(); ctx.fill()
                }
            }
            Connections { target: root; function onWarningsOnChanged() { triangle.requestPaint() } }
        }
        opacity: strong ? 1 : 0.25
        ToolTip.visible: tap.hovered
        ToolTip.text: root.panel.clippingHelp(fraction)
        HoverHandler { id: tap }
        TapHandler { onTapped: root.panel.showClipping = !root.panel.showClipping }
    }
    Indicator {
        name: "shadowClipping"
        x: 4; y: 4
        fraction: root.panel.shadowClip
        tint: "#3b82ff"
    }
    Indicator {
        name: "highlightClipping"
        x: root.width - width - 4; y: 4
        fraction: root.panel.highlightClip
        tint: "#ff3b30"
    }
}
