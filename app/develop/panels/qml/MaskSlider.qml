// One small labelled slider of the mask and spot tools, built from a row
// of its model ({key, label, lower, upper}; the value and its text are
// read by key whenever the model's revision moves, so a drag keeps the
// slider it started on): the
// label and the formatted value above a continuous slider. A press begins
// a drag and the release ends it (one undo step on `target`); `continuous`
// false skips both, for settings that make no undo steps.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    id: root
    required property var row
    required property var target   // setSlider/setToolSetting… and beginDrag/endDrag
    property string setter: "setSlider"
    property bool continuous: true
    objectName: "maskSlider:" + row.key
    spacing: 0
    Layout.fillWidth: true

    RowLayout {
        Layout.fillWidth: true
        Label { text: root.row.label; font.pixelSize: 12 }
        Item { Layout.fillWidth: true }
        Label {
            objectName: "value"
            text: { root.target.revision; return root.target.sliderText(root.row.key) }
            font.pixelSize: 12
            color: palette.mid
        }
    }
    Slider {
        id: slider
        objectName: "slider"
        Layout.fillWidth: true
        implicitHeight: 20
        from: root.row.lower
        to: root.row.upper
        value: { root.target.revision; return root.target.sliderValue(root.row.key) }
        onPressedChanged: {
            if (!root.continuous) return
            if (pressed) root.target.beginDrag()
            else root.target.endDrag()
        }
        onMoved: root.target[root.setter](root.row.key, value)
    }
}
