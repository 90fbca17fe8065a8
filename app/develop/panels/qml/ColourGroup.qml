// The Colour group: white balance (picker, mode, and temperature and tint
// while custom), Vibrance and Saturation; under "More" the colour mixer,
// colour grading, black & white and skin tone.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/zelto/controls/qml"

ColumnLayout {
    id: root
    required property var panel
    required property var host
    readonly property var bands: ["red", "orange", "yellow", "green", "aqua", "blue", "purple", "magenta"]
    spacing: 10
    Layout.fillWidth: true

    ColumnLayout {
        spacing: 8
        Layout.fillWidth: true
        Caption { caption: "White Balance" }
        RowLayout {
            Layout.fillWidth: true
            PickButton {
                objectName: "pickWB"
                text: "Pick"
                on: root.panel.pickingWB
                help: "Click a neutral grey area of the image (W)"
                onClicked: root.panel.pickingWB = !root.panel.pickingWB
            }
            Segmented {
                objectName: "wbMode"
                Layout.fillWidth: true
                items: [{ value: "asShot", title: "As Shot" }, { value: "custom", title: "Custom" }]
                current: root.panel.wbMode
                onChosen: (v) => root.panel.wbMode = v
            }
        }
        SliderBlock {
            visible: root.panel.wbMode === "custom"
            panel: root.panel
            block: "whiteBalance"
        }
    }
    SliderBlock { panel: root.panel; block: "presence" }
    Disclosure {
        objectName: "more:colour"
        title: "More"
        expanded: root.host.isMoreOpen("colour")
        onToggled: (open) => root.host.setMoreOpen("colour", open)
        contentSpacing: 8

        Disclosure {
            objectName: "sub:mixer"
            title: "Colour Mixer"
            capitals: true
            dot: { root.panel.revision; return root.panel.isSubsectionActive("mixer") }
            contentTopPadding: 6
            contentSpacing: 8
            ComboBox {
                id: band
                objectName: "band"
                Layout.fillWidth: true
                implicitHeight: 24
                font.pixelSize: 11
                model: root.bands.map(b => b.charAt(0).toUpperCase() + b.slice(1))
                Accessible.name: "Band"
            }
            SliderBlock { panel: root.panel; block: "mixer"; variant: root.bands[band.currentIndex]; spacing: 8 }
        }
        Disclosure {
            objectName: "sub:grading"
            title: "Colour Grading"
            capitals: true
            dot: { root.panel.revision; return root.panel.isSubsectionActive("grading") }
            contentTopPadding: 6
            contentSpacing: 8
            Segmented {
                id: wheel
                objectName: "wheel"
                Layout.fillWidth: true
                items: [{ value: "shadows", title: "Shadows" }, { value: "midtones", title: "Mids" },
                        { value: "highlights", title: "Highlights" }]
                current: "shadows"
                onChosen: (v) => current = v
            }
            SliderBlock { panel: root.panel; block: "grading"; variant: wheel.current; spacing: 8 }
            SliderBlock { panel: root.panel; block: "gradingShared"; spacing: 8 }
        }
        Disclosure {
            objectName: "sub:bw"
            title: "Black & White"
            capitals: true
            dot: root.panel.bwEnabled
            contentTopPadding: 6
            contentSpacing: 8
            CheckBox {
                objectName: "bwEnabled"
                text: "Convert to black & white"
                font.pixelSize: 12
                checked: root.panel.bwEnabled
                onToggled: root.panel.bwEnabled = checked
            }
            SliderBlock { visible: root.panel.bwEnabled; panel: root.panel; block: "bw"; spacing: 8 }
        }
        Disclosure {
            objectName: "sub:skin"
            title: "Skin Tone"
            capitals: true
            dot: { root.panel.revision; return root.panel.isSubsectionActive("skin") }
            contentTopPadding: 6
            contentSpacing: 8
            RowLayout {
                Layout.fillWidth: true
                PickButton {
                    objectName: "pickSkin"
                    text: "Pick skin"
                    on: root.panel.pickingSkin
                    help: "Click a patch of skin to set the target colour"
                    onClicked: root.panel.pickingSkin = !root.panel.pickingSkin
                }
                Rectangle {
                    implicitWidth: 16
                    implicitHeight: 16
                    radius: 8
                    color: { root.panel.revision; return root.panel.skinTargetColour() }
                    ToolTip.visible: skinHover.hovered
                    ToolTip.text: "Target skin colour"
                    HoverHandler { id: skinHover }
                }
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "resetSkin"
                    text: "Reset"
                    flat: true
                    font.pixelSize: 11
                    implicitHeight: 22
                    enabled: { root.panel.revision; return !root.panel.skinIsDefault() }
                    onClicked: root.panel.resetSkin()
                }
            }
            SliderBlock { panel: root.panel; block: "skin"; spacing: 8 }
        }
    }
}
