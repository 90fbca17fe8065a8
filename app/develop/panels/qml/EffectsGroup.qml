// The Effects group: vignette and grain amounts; under "More" their shapes.
import QtQuick
import QtQuick.Layouts
import "qrc:/zelto/controls/qml"

ColumnLayout {
    id: root
    required property var panel
    required property var host
    spacing: 10
    Layout.fillWidth: true
    SliderBlock { panel: root.panel; block: "effects" }
    Disclosure {
        objectName: "more:effects"
        title: "More"
        expanded: root.host.isMoreOpen("effects")
        onToggled: (open) => root.host.setMoreOpen("effects", open)
        SliderBlock { panel: root.panel; block: "effectsMore" }
    }
}
