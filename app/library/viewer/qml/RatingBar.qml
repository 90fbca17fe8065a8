// The strip under the loupe: pick and reject, five stars and the colour
// label of the cursor photo. Each control toggles: the value the cursor
// photo already has clears it. Changes go to the library's target photos.
import QtQuick
import QtQuick.Controls
import "qrc:/zelto/controls/qml"
import QtQuick.Layouts
import Zelto.Library

Rectangle {
    id: root
    property LibraryModel model: library
    readonly property color dim: Qt.rgba(1, 1, 1, 0.45)
    readonly property var labelColors: ["", "#ff453a", "#ffd60a", "#30d158", "#0a84ff", "#bf5af2"]
    readonly property var labelNames: ["", "Red", "Yellow", "Green", "Blue", "Purple"]
    color: ViewerLogic.strip
    implicitHeight: row.implicitHeight + 8

    ViewerState { id: viewer; model: root.model }

    component BarButton: AbstractButton {
        id: b
        property string glyph
        property color tint
        implicitWidth: 28
        implicitHeight: 28
        focusPolicy: Qt.TabFocus
        ToolTip.visible: hovered && ToolTip.text !== ""
        ToolTip.delay: 600
        contentItem: Text {
            text: b.glyph
            color: b.enabled ? b.tint : root.dim
            font.pixelSize: 15
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }

    RowLayout {
        id: row
        objectName: "ratingBarRow"
        anchors.centerIn: parent
        spacing: 22
        enabled: viewer.hasSummary

        Row {
            spacing: 6
            BarButton {
                objectName: "pickButton"
                glyph: viewer.flag === 1 ? "\u2691" : "\u2690"
                tint: viewer.flag === 1 ? "#30d158" : root.dim
                Accessible.name: "Pick"
                ToolTip.text: ViewerLogic.flagHelp(1)
                onClicked: viewer.toggleFlag(1)
            }
            BarButton {
                objectName: "rejectButton"
                glyph: viewer.flag === 2 ? "\u2716" : "\u2715"
                tint: viewer.flag === 2 ? "#ff453a" : root.dim
                Accessible.name: "Reject"
                ToolTip.text: ViewerLogic.flagHelp(2)
                onClicked: viewer.toggleFlag(2)
            }
        }

        Row {
            spacing: 0
            Repeater {
                model: 5
                BarButton {
                    required property int index
                    objectName: "star" + (index + 1)
                    implicitWidth: 26
                    glyph: viewer.hasSummary && viewer.rating >= index + 1 ? "\u2605" : "\u2606"
                    tint: viewer.hasSummary && viewer.rating >= index + 1 ? "#ffd60a" : root.dim
                    Accessible.name: ViewerLogic.starAccessibleName(index + 1)
                    ToolTip.text: ViewerLogic.starHelp(index + 1)
                    onClicked: viewer.rate(index + 1)
                }
            }
        }

        BarButton {
            objectName: "labelMenuButton"
            glyph: "\u25C6"
            tint: viewer.hasSummary && viewer.label > 0 ? root.labelColors[viewer.label] : root.dim
            Accessible.name: "Colour label"
            ToolTip.text: "Colour label (6 red, 7 yellow, 8 green, 9 blue)"
            onClicked: labelMenu.popup()
            FittedMenu {
                id: labelMenu
                objectName: "labelMenu"
                Repeater {
                    model: 5
                    MenuItem {
                        required property int index
                        text: (viewer.label === index + 1 ? "\u25C9  " : "\u25CF  ") + root.labelNames[index + 1]
                        onTriggered: viewer.chooseLabel(index + 1)
                    }
                }
                MenuSeparator {}
                MenuItem { text: "No Label"; onTriggered: viewer.chooseLabel(0) }
            }
        }
    }
}
