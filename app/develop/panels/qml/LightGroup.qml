// The Light group: Exposure, Contrast, Highlights, Shadows; under "More"
// Whites, Blacks, Highlight recovery and the tone curve.
import QtQuick
import QtQuick.Layouts
import "qrc:/zelto/controls/qml"

ColumnLayout {
    id: root
    required property var panel
    required property var host
    spacing: 10
    Layout.fillWidth: true
    SliderBlock { panel: root.panel; block: "light" }
    Disclosure {
        objectName: "more:light"
        title: "More"
        expanded: root.host.isMoreOpen("light")
        onToggled: (open) => root.host.setMoreOpen("light", open)
        SliderBlock { panel: root.panel; block: "lightMore" }
        ColumnLayout {
            spacing: 8
            Layout.fillWidth: true
            Caption { caption: "Tone Curve" }
            CurveEditor { panel: root.panel; Layout.fillWidth: true }
        }
    }
}
