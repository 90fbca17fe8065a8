// The Crop & Geometry group: crop mode and the aspect lock, the aspect
// buttons, clearing the crop, straightening, quarter turns and the flip;
// under "More" the perspective: automatic upright, seven sliders, guides,
// fitting the crop and the perspective reset.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/zelto/controls/qml"

ColumnLayout {
    id: root
    required property var panel
    required property var host
    property bool cropPortrait: false
    spacing: 10
    Layout.fillWidth: true

    component SmallButton: Button {
        property string help
        implicitHeight: 24
        font.pixelSize: 11
        ToolTip.visible: hovered && help !== ""
        ToolTip.delay: 800
        ToolTip.text: help
    }
    component IconButton: ToolButton {
        id: iconButton
        property string symbol
        implicitWidth: 26
        implicitHeight: 24
        contentItem: Symbol { name: iconButton.symbol; size: 14 }
        ToolTip.visible: hovered
        ToolTip.delay: 800
        ToolTip.text: Accessible.name
    }

    RowLayout {
        Layout.fillWidth: true
        Button {
            objectName: "cropButton"
            highlighted: root.panel.cropMode
            implicitHeight: 24
            font.pixelSize: 11
            contentItem: RowLayout {
                spacing: 4
                Symbol { name: "crop"; size: 12 }
                Label { text: root.panel.cropMode ? "Done Cropping" : "Crop"; font.pixelSize: 11 }
            }
            ToolTip.visible: hovered
            ToolTip.delay: 800
            ToolTip.text: "Drag the crop rectangle on the image; drag outside it to rotate (C)"
            onClicked: root.panel.cropMode = !root.panel.cropMode
        }
        Label {
            objectName: "aspectState"
            visible: root.panel.cropMode
            text: root.panel.aspectLocked ? "Locked" : "Free"
            font.pixelSize: 11
            color: root.palette.mid
        }
        // Shown only while locked: a free aspect is said once, by the caption.
        SmallButton {
            objectName: "freeAspect"
            visible: root.panel.cropMode && root.panel.aspectLocked
            text: "Free"
            onClicked: root.panel.freeAspect()
        }
        Item { Layout.fillWidth: true }
    }
    Segmented {
        objectName: "cropOrientation"
        Layout.fillWidth: true
        items: [{ value: "landscape", title: "Landscape" }, { value: "portrait", title: "Portrait" }]
        current: root.cropPortrait ? "portrait" : "landscape"
        onChosen: (v) => root.cropPortrait = v === "portrait"
    }
    GridLayout {
        objectName: "aspectGrid"
        columns: 3
        columnSpacing: 6
        rowSpacing: 6
        Layout.fillWidth: true
        Repeater {
            model: root.panel.aspectButtons()
            SmallButton {
                required property var modelData
                objectName: "aspect:" + modelData.label
                Layout.fillWidth: true
                Layout.minimumWidth: 10
                Layout.preferredWidth: 1
                text: modelData.label
                help: modelData.help
                font.pixelSize: 10
                onClicked: root.panel.chooseAspect(modelData.ratio, root.cropPortrait)
            }
        }
    }
    SmallButton {
        objectName: "clearCrop"
        visible: root.panel.hasCrop
        text: "Clear Crop"
        onClicked: root.panel.clearCrop()
    }
    SliderBlock { panel: root.panel; block: "straighten" }
    RowLayout {
        Layout.fillWidth: true
        IconButton { objectName: "rotateLeft"; symbol: "rotate.left"; Accessible.name: "Rotate left"; onClicked: root.panel.rotate(false) }
        IconButton { objectName: "rotateRight"; symbol: "rotate.right"; Accessible.name: "Rotate right"; onClicked: root.panel.rotate(true) }
        IconButton {
            objectName: "flip"
            symbol: "arrow.left.and.right.righttriangle.left.righttriangle.right"
            Accessible.name: "Flip horizontally"
            onClicked: root.panel.flipHorizontally()
        }
        Item { Layout.fillWidth: true }
    }
    Disclosure {
        objectName: "more:geometry"
        title: "More"
        expanded: root.host.isMoreOpen("geometry")
        onToggled: (open) => root.host.setMoreOpen("geometry", open)
        contentSpacing: 8
        Caption { caption: "Perspective" }
        Label { text: "Auto upright"; font.pixelSize: 12 }
        RowLayout {
            spacing: 6
            Layout.fillWidth: true
            Repeater {
                model: [{ mode: "level", title: "Level", help: "Straighten the horizon" },
                        { mode: "vertical", title: "Vertical", help: "Level and correct vertical convergence" },
                        { mode: "full", title: "Full", help: "Level and correct vertical and horizontal convergence" }]
                SmallButton {
                    required property var modelData
                    objectName: "upright:" + modelData.mode
                    text: modelData.title
                    help: modelData.help
                    enabled: !root.panel.uprightAnalyzing
                    onClicked: root.panel.autoUpright(modelData.mode)
                }
            }
        }
        BusyIndicator { visible: root.panel.uprightAnalyzing; running: visible; implicitWidth: 18; implicitHeight: 18 }
        Label {
            objectName: "uprightStatus"
            visible: text !== ""
            text: root.panel.uprightText
            font.pixelSize: 11
            color: root.palette.mid
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        SliderBlock { panel: root.panel; block: "perspective"; spacing: 8 }
        CheckBox {
            objectName: "showGuides"
            text: "Show guides"
            font.pixelSize: 12
            checked: root.panel.showGuides
            onToggled: root.panel.showGuides = checked
        }
        RowLayout {
            SmallButton {
                objectName: "fitCrop"
                text: "Fit crop to frame"
                help: "Crop away the empty corners left by the correction"
                onClicked: root.panel.fitCropToFrame()
            }
            SmallButton {
                objectName: "resetPerspective"
                text: "Reset"
                enabled: !root.panel.perspectiveIdentity
                onClicked: root.panel.resetPerspective()
            }
        }
    }
}
