// The sliders of one block of the panel ("light", "mixer" of a band…), as
// the model's tables give them.
import QtQuick
import QtQuick.Layouts
import "qrc:/zelto/controls/qml"

ColumnLayout {
    id: root
    required property var panel
    property string block
    property string variant
    spacing: 10
    Layout.fillWidth: true
    Repeater {
        model: root.panel.sliders(root.block, root.variant)
        ParamSlider {
            required property var modelData
            panel: root.panel
            label: modelData.label
            key: modelData.key
            lower: modelData.lower
            upper: modelData.upper
            fmt: modelData.format
            neutral: modelData.neutral
            help: modelData.help
        }
    }
}
