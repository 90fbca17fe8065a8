// The Detail group: sharpening, clarity, denoise with its progress, noise
// reduction and the automatic noise reduction; under "More" sharpen radius
// and masking, texture and dehaze.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/zelto/controls/qml"

ColumnLayout {
    id: root
    required property var panel
    required property var host
    readonly property var main: panel.sliders("detail")
    spacing: 10
    Layout.fillWidth: true

    component SpecSlider: ParamSlider {
        required property var spec
        panel: root.panel
        label: spec.label; key: spec.key; lower: spec.lower; upper: spec.upper
        fmt: spec.format; neutral: spec.neutral; help: spec.help
    }
    SpecSlider { spec: root.main[0] }
    SpecSlider { spec: root.main[1] }
    SpecSlider { spec: root.main[2] }
    RowLayout {
        objectName: "denoiseProgress"
        visible: root.panel.denoiseProgress >= 0
        spacing: 8
        Layout.fillWidth: true
        ProgressBar { value: Math.max(root.panel.denoiseProgress, 0); Layout.fillWidth: true }
        Label { text: "Denoising…"; font.pixelSize: 11; color: root.palette.mid }
        Accessible.name: root.panel.denoiseLabel(root.panel.denoiseProgress)
    }
    Label {
        objectName: "denoiseError"
        visible: root.panel.denoiseProgress < 0 && root.panel.denoiseError !== ""
        text: root.panel.denoiseError
        color: "orange"
        font.pixelSize: 11
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    Label {
        objectName: "denoiseNote"
        visible: text !== ""
        text: root.panel.denoiseNote
        opacity: 0.7
        font.pixelSize: 11
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    SpecSlider { spec: root.main[3] }
    SpecSlider { spec: root.main[4] }
    RowLayout {
        Layout.fillWidth: true
        Button {
            objectName: "autoNoise"
            text: "Auto Noise Reduction"
            font.pixelSize: 11
            implicitHeight: 24
            ToolTip.visible: hovered
            ToolTip.delay: 800
            ToolTip.text: "Set noise reduction from the photo's ISO"
            onClicked: root.panel.autoNoiseReduction()
        }
        Item { Layout.fillWidth: true }
    }
    Disclosure {
        objectName: "more:detail"
        title: "More"
        expanded: root.host.isMoreOpen("detail")
        onToggled: (open) => root.host.setMoreOpen("detail", open)
        SliderBlock { panel: root.panel; block: "detailMore" }
    }
}
