// A segmented picker: one button per item ({value, title}), the current one checked.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

RowLayout {
    id: root
    property var items: []
    property string current
    signal chosen(string value)
    spacing: 0
    Repeater {
        model: root.items
        Button {
            required property var modelData
            objectName: "segment:" + modelData.value
            Layout.fillWidth: true
            implicitHeight: 24
            font.pixelSize: 11
            text: modelData.title
            checkable: true
            checked: root.current === modelData.value
            highlighted: checked
            onClicked: { checked = Qt.binding(() => root.current === modelData.value); if (root.current !== modelData.value) root.chosen(modelData.value) }
        }
    }
}
