// Crop mode over the whole turned photo: the crop with its handles and
// grid (CropOverlayView), the straighten bar at the bottom (level tool,
// rotate left, the ruler, the angle readout, rotate right) and, while the
// level tool is on, its hint. `inset` is the margin the canvas leaves
// round the photo in crop mode.
import QtQuick
import QtQuick.Controls
import Zelto.Develop

Item {
    id: root
    property real inset: 52

    CropOverlayView {
        id: crop
        objectName: "cropOverlay"
        anchors.fill: parent
        model: develop
        inset: root.inset
    }

    Rectangle {
        objectName: "straightenBar"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: root.inset > 40 ? 8 : 14
        width: bar.implicitWidth + 28
        height: bar.implicitHeight + 14
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.65)

        Row {
            id: bar
            anchors.centerIn: parent
            spacing: 10

            BarButton {
                objectName: "levelButton"
                icon.source: "qrc:/zelto/develop/viewport/qml/icons/level.svg"
                icon.color: crop.levelling ? "yellow" : "white"
                checked: crop.levelling
                help: "Level: draw a line along a horizon or a wall and the photo is turned to straighten it"
                Accessible.name: "Level tool"
                onClicked: crop.levelling = !crop.levelling
            }
            BarButton {
                objectName: "rotateLeftButton"
                icon.source: "qrc:/zelto/develop/viewport/qml/icons/rotate.left.svg"
                help: "Rotate left"
                onClicked: develop.rotate(false)
            }
            Item {
                id: ruler
                objectName: "straightenRuler"
                width: 240
                height: 20
                anchors.verticalCenter: parent.verticalCenter
                Accessible.role: Accessible.Slider
                Accessible.name: "Straighten"
                Accessible.description: (crop.angle >= 0 ? "+" : "") + crop.angle.toFixed(1) + " degrees"
                Accessible.onIncreaseAction: crop.nudgeAngle(0.5)
                Accessible.onDecreaseAction: crop.nudgeAngle(-0.5)
                ToolTip.visible: rulerArea.containsMouse && !rulerArea.pressed
                ToolTip.delay: 800
                ToolTip.text: "Drag to straighten"

                Repeater {
                    model: 91
                    Rectangle {
                        required property int index
                        readonly property int degree: index - 45
                        readonly property real x0: ruler.width / 2
                        readonly property real at: x0 + (degree - crop.angle) * 7
                        readonly property real length: degree === 0 ? ruler.height
                                                      : degree % 5 === 0 ? 0.6 * ruler.height : 0.3 * ruler.height
                        visible: at >= 0 && at <= ruler.width
                        x: at - 0.5
                        y: (ruler.height - length) / 2
                        width: 1
                        height: length
                        color: "white"
                        opacity: (degree % 5 === 0 ? 0.9 : 0.5) * (1 - 0.8 * Math.min(Math.abs(at - x0) / x0, 1))
                    }
                }
                Rectangle { x: ruler.width / 2 - 1; width: 2; height: ruler.height; color: "#0a84ff" }
                MouseArea {
                    id: rulerArea
                    property real pressX: 0
                    anchors.fill: parent
                    hoverEnabled: true
                    preventStealing: true
                    onPressed: (mouse) => { pressX = mouse.x; crop.rulerDragged(0) }
                    onPositionChanged: (mouse) => { if (pressed) crop.rulerDragged(mouse.x - pressX) }
                    onReleased: crop.rulerReleased()
                    onCanceled: crop.rulerReleased()
                }
            }
            Label {
                objectName: "angleReadout"
                width: 48
                anchors.verticalCenter: parent.verticalCenter
                horizontalAlignment: Text.AlignRight
                text: crop.angleText
                color: "white"
                font.pixelSize: 11
                ToolTip.visible: readoutArea.containsMouse
                ToolTip.delay: 800
                ToolTip.text: "Straighten angle. Double-click to reset."
                MouseArea {
                    id: readoutArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onDoubleClicked: crop.resetAngle()
                }
            }
            BarButton {
                objectName: "rotateRightButton"
                icon.source: "qrc:/zelto/develop/viewport/qml/icons/rotate.right.svg"
                help: "Rotate right"
                onClicked: develop.rotate(true)
            }
        }
    }

    Label {
        objectName: "levelHint"
        visible: crop.levelling
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 58
        text: "Draw a line along something that should be level or upright"
        color: "white"
        font.pixelSize: 12
        leftPadding: 12
        rightPadding: 12
        topPadding: 6
        bottomPadding: 6
        background: Rectangle { radius: height / 2; color: Qt.rgba(0, 0, 0, 0.7) }
    }

    component BarButton: ToolButton {
        property string help
        flat: true
        focusPolicy: Qt.NoFocus
        icon.color: "white"
        icon.width: 18
        icon.height: 18
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        Accessible.name: help
        ToolTip.visible: hovered
        ToolTip.delay: 800
        ToolTip.text: help
        background: null
    }
}
