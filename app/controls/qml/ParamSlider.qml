// A labelled slider bound to one numeric setting of the open photo's recipe
// (`key`): a change dot, the label (double-click resets), the value (click
// to type), a reset button, then the slider. A drag is one undo step; so
// are a reset, a typed value and each arrow-key step.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    id: root
    required property var panel
    property string label
    property string key
    property real lower: 0
    property real upper: 1
    property string fmt: "%.0f"
    property real neutral: 0
    property string help
    property bool typing: false

    readonly property real value: { root.panel.revision; return root.panel.value(root.key) }
    readonly property bool changed: root.panel.isChanged(root.value, root.neutral)
    // No value while the photo's own is not known yet (it is being read).
    readonly property string valueText: root.panel.recipeKnown === false ? "" : root.panel.formatValue(root.fmt, root.value)

    objectName: "slider:" + key
    spacing: 0
    Layout.fillWidth: true

    function startTyping() {
        entry.text = root.panel.entryText(root.value)
        root.typing = true
        entry.forceActiveFocus()
        entry.selectAll()
    }
    function commit() {
        root.typing = false
        root.panel.commitTyped(root.key, entry.text, root.lower, root.upper)
    }
    function cancel() { root.typing = false }

    RowLayout {
        spacing: 6
        Layout.fillWidth: true
        Rectangle {
            objectName: "changeDot"
            implicitWidth: 6
            implicitHeight: 6
            radius: 3
            color: root.changed ? root.palette.highlight : "transparent"
            Accessible.ignored: true
        }
        Label {
            objectName: "label"
            text: root.label
            font.pixelSize: 12
            ToolTip.visible: labelArea.containsMouse
            ToolTip.delay: 800
            ToolTip.text: root.help !== "" ? root.help : "Double-click to reset"
            MouseArea {
                id: labelArea
                anchors.fill: parent
                hoverEnabled: true
                onDoubleClicked: root.panel.resetField(root.key, root.neutral)
            }
        }
        Item { Layout.fillWidth: true; Layout.minimumWidth: 4 }
        Label {
            objectName: "value"
            visible: !root.typing
            text: root.valueText
            font.pixelSize: 12
            color: root.changed ? root.palette.windowText : root.palette.mid
            ToolTip.visible: valueArea.containsMouse
            ToolTip.delay: 800
            ToolTip.text: "Click to type a value"
            MouseArea {
                id: valueArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: root.startTyping()
            }
        }
        TextField {
            id: entry
            objectName: "entry"
            visible: root.typing
            Layout.preferredWidth: 70
            implicitHeight: 20
            font.pixelSize: 11
            padding: 2
            horizontalAlignment: TextInput.AlignRight
            onAccepted: root.commit()
            Keys.onEscapePressed: root.cancel()
            onActiveFocusChanged: if (!activeFocus && root.typing) root.cancel()
        }
        ToolButton {
            objectName: "reset"
            implicitWidth: 20
            implicitHeight: 18
            padding: 2
            opacity: root.changed ? 1 : 0
            enabled: root.changed
            contentItem: Symbol { name: "arrow.counterclockwise"; size: 12 }
            Accessible.name: "Reset " + root.label
            ToolTip.visible: hovered
            ToolTip.delay: 800
            ToolTip.text: "Reset " + root.label
            onClicked: root.panel.resetField(root.key, root.neutral)
        }
    }
    Slider {
        id: slider
        objectName: "track"
        Layout.fillWidth: true
        implicitHeight: 20
        padding: 2
        from: root.lower
        to: root.upper
        value: root.value
        Accessible.name: root.label
        Accessible.description: root.valueText
        onPressedChanged: pressed ? root.panel.beginDrag() : root.panel.endDrag()
        // Keys move an unpressed slider: each step is then an undo step of its own.
        onMoved: pressed ? root.panel.dragTo(root.key, value)
                         : root.panel.stepTo(root.key, value, root.lower, root.upper)
    }
}
