// Over the photo while no tool takes the pointer: drag pans a zoomed
// photo, Ctrl-drag draws a marquee zoomed into on release, a pinch zooms
// about where it began, a double-click toggles fit and actual pixels.
import QtQuick
import Zelto.Develop

ViewportGestureArea {
    id: root
    objectName: "viewportGestures"
    model: develop

    PinchHandler {
        target: null
        onActiveScaleChanged: if (active) root.pinchChanged(activeScale, centroid.pressPosition)
        onActiveChanged: if (!active) root.pinchEnded()
    }
    Rectangle {
        objectName: "marquee"
        visible: root.hasMarquee
        x: root.marquee.x
        y: root.marquee.y
        width: root.marquee.width
        height: root.marquee.height
        color: Qt.rgba(1, 1, 1, 0.12)
        border.color: Qt.rgba(1, 1, 1, 0.9)
        border.width: 1
    }
}
