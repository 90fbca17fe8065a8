// The selected mask layer's detail: overlay switch, inversion, opacity,
// the selection (own shape and components), the edited shape's controls,
// the brightness and colour limits, and the thirteen local adjustments.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/zelto/controls/qml"

ColumnLayout {
    id: root
    required property var masks
    readonly property var selection: masks.selection
    readonly property var shape: masks.shapeEditor
    readonly property var limits: masks.rangeLimits
    readonly property var ops: [{ value: "add", title: "Add" }, { value: "subtract", title: "Subtract" },
                                { value: "intersect", title: "Intersect" }]
    readonly property var componentKinds: ["linear", "radial", "brush", "subject", "background", "people", "sky"]
    objectName: "maskDetail"
    spacing: 8
    Layout.fillWidth: true

    component OpMenu: FittedMenu {
        id: opMenu
        property string op
        Repeater {
            model: root.componentKinds
            MenuItem {
                required property string modelData
                objectName: "add:" + opMenu.op + ":" + modelData
                text: root.kindTitle(modelData)
                onTriggered: root.masks.addComponent(opMenu.op, modelData)
            }
        }
    }

    function kindTitle(kind) {
        for (const e of masks.newLayerMenu) if (!e.header && e.kind === kind) return e.title
        return kind
    }

    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Qt.rgba(1, 1, 1, 0.08) }
    CheckBox {
        objectName: "showMaskOverlay"
        text: "Show mask overlay"
        font.pixelSize: 12
        checked: root.masks.showMaskOverlay
        onToggled: root.masks.showMaskOverlay = checked
    }
    CheckBox {
        objectName: "invertSelection"
        text: "Invert selection"
        font.pixelSize: 12
        checked: root.masks.invert
        onToggled: root.masks.invert = checked
    }
    Repeater {
        model: { root.masks.structure; return root.masks.rows("opacity") }
        MaskSlider { required property var modelData; row: modelData; target: root.masks }
    }

    // ---- SELECTION
    Caption { caption: "Selection"; Layout.topMargin: 4 }
    RowLayout {
        objectName: "baseRow"
        Layout.fillWidth: true
        Symbol { name: root.selection.editingBase ? "scope" : "circle"; size: 13 }
        Label { text: root.selection.baseTitle || ""; font.pixelSize: 12 }
        Item { Layout.fillWidth: true }
        Button {
            objectName: "editBase"
            visible: !root.selection.baseIsAI
            enabled: !root.selection.editingBase
            text: "Edit"
            font.pixelSize: 11
            implicitHeight: 20
            onClicked: root.masks.editComponent("")
        }
    }
    Repeater {
        model: root.selection.components || []
        Rectangle {
            required property var modelData
            required property int index
            objectName: "component:" + index
            Layout.fillWidth: true
            implicitHeight: componentRow.implicitHeight + 2
            radius: 4
            color: modelData.editing ? Qt.rgba(palette.highlight.r, palette.highlight.g, palette.highlight.b, 0.2) : "transparent"
            RowLayout {
                id: componentRow
                readonly property string componentID: modelData.id
                anchors.fill: parent
                anchors.leftMargin: 4
                anchors.rightMargin: 4
                spacing: 4
                ToolButton {
                    id: opButton
                    objectName: "op"
                    // A pull-down at its natural size: the operation's name.
                    text: root.ops[Math.max(0, ["add", "subtract", "intersect"].indexOf(modelData.op))].title + " \u25be"
                    font.pixelSize: 11
                    implicitHeight: 20
                    leftPadding: 3
                    rightPadding: 3
                    onClicked: opMenu.open()
                    FittedMenu {
                        id: opMenu
                        y: opButton.height
                        Repeater {
                            model: root.ops
                            MenuItem {
                                required property var modelData
                                objectName: "op:" + modelData.value
                                text: modelData.title
                                onTriggered: root.masks.setComponentOp(componentRow.componentID, modelData.value)
                            }
                        }
                    }
                }
                Label {
                    objectName: "componentTitle"
                    text: modelData.title
                    font.pixelSize: 12
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Layout.fillWidth: true
                    Layout.minimumWidth: Math.min(implicitWidth, 96)
                }
                Button {
                    objectName: "not"
                    text: "Not"
                    checkable: true
                    checked: modelData.invert
                    font.pixelSize: 10
                    implicitHeight: 18
                    leftPadding: 5
                    rightPadding: 5
                    // The style's minimum width would push the row past the panel.
                    implicitWidth: implicitContentWidth + leftPadding + rightPadding
                    ToolTip.visible: hovered
                    ToolTip.text: "Use the opposite of this selection"
                    onClicked: root.masks.setComponentInvert(modelData.id, checked)
                }
                Button {
                    objectName: "editComponent"
                    visible: !modelData.isAI
                    enabled: !modelData.editing
                    text: "Edit"
                    font.pixelSize: 10
                    implicitHeight: 18
                    leftPadding: 5
                    rightPadding: 5
                    // The style's minimum width would push the row past the panel.
                    implicitWidth: implicitContentWidth + leftPadding + rightPadding
                    onClicked: root.masks.editComponent(modelData.id)
                }
                ToolButton {
                    objectName: "removeComponent"
                    padding: 2
                    contentItem: Symbol { name: "minus.circle"; size: 12 }
                    onClicked: root.masks.removeComponent(modelData.id)
                }
            }
        }
    }
    ToolButton {
        id: addComponent
        objectName: "addToSelection"
        visible: root.selection.canAdd === true
        contentItem: RowLayout {
            spacing: 4
            Symbol { name: "plus.square"; size: 12 }
            Label { text: "Add to Selection"; font.pixelSize: 12 }
        }
        onClicked: addMenu.open()
        FittedMenu {
            id: addMenu
            y: addComponent.height
            OpMenu { title: "Add"; op: "add" }
            OpMenu { title: "Subtract"; op: "subtract" }
            OpMenu { title: "Intersect"; op: "intersect" }
        }
    }
    Label {
        text: "Components combine in order: Add = union, Subtract removes, Intersect keeps the overlap. Range limits below apply to the result."
        font.pixelSize: 10
        color: palette.mid
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }

    // ---- the edited shape
    ColumnLayout {
        objectName: "shapeEditor"
        visible: root.shape.kind !== ""
        spacing: 8
        Layout.fillWidth: true
        Label {
            objectName: "aiMissing"
            visible: root.shape.kind === "ai" && root.shape.missing === true
            text: "The stored selection data for this layer is missing, so it selects nothing."
            color: "orange"
            font.pixelSize: 11
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        Button {
            visible: root.shape.kind === "ai" && root.shape.missing === true
            text: "Recompute"
            font.pixelSize: 11
            implicitHeight: 22
            onClicked: root.masks.recompute()
        }
        Label {
            objectName: "aiEstimateNote"
            visible: root.shape.kind === "ai"
            text: root.shape.aiKind === "sky"
                ? "Sky is an estimate from colour, brightness and position, not a trained model. Refine it with a luminance range or a brush."
                : root.shape.aiKind === "people"
                ? "People are an estimate grown from the faces found, not a trained model. Refine them with a brush."
                : "The subject is an estimate of what stands out by contrast and colour, not a trained model. Refine it with a brush or a range."
            color: palette.mid
            font.pixelSize: 10
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        Repeater {
            model: { root.masks.structure; return root.masks.rows("shape") }
            MaskSlider { required property var modelData; row: modelData; target: root.masks }
        }
        CheckBox {
            objectName: "brushErase"
            visible: root.shape.kind === "brush"
            text: "Erase"
            font.pixelSize: 12
            checked: root.shape.erase === true
            onToggled: root.masks.setBrushErase(checked)
        }
        Button {
            objectName: "clearStrokes"
            visible: root.shape.kind === "brush"
            text: "Clear Strokes"
            font.pixelSize: 11
            implicitHeight: 22
            onClicked: root.masks.clearStrokes()
        }
        CheckBox {
            objectName: "shapeInvert"
            visible: root.shape.kind === "radial" || root.shape.kind === "ai"
            text: root.shape.kind === "radial" ? "Outside the ellipse" : "Invert this selection"
            font.pixelSize: 12
            checked: root.shape.invert === true
            onToggled: root.masks.setShapeInvert(checked)
        }
        Label {
            visible: root.shape.kind === "radial"
            text: "Drag on the photo to redraw. Handles: squares set the radii (the first also rotates), yellow rotates, cyan sets the feather."
            color: palette.mid
            font.pixelSize: 10
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
    }

    // ---- range limits
    Caption { caption: "Limit to brightness"; Layout.topMargin: 4 }
    RowLayout {
        CheckBox {
            objectName: "luminanceLimit"
            text: "Luminance range"
            font.pixelSize: 12
            checked: root.limits.luminanceOn === true
            onToggled: root.masks.setLuminanceLimit(checked)
        }
        ToolButton {
            objectName: "pickLuminance"
            visible: root.limits.luminanceOn === true
            checked: root.masks.pickingRange === "luminance"
            contentItem: Symbol { name: "eyedropper"; size: 13 }
            ToolTip.visible: hovered
            ToolTip.text: "Pick a tone on the photo"
            onClicked: root.masks.toggleRangePick("luminance")
        }
    }
    Repeater {
        model: { root.masks.structure; return root.masks.rows("luminance") }
        MaskSlider { required property var modelData; row: modelData; target: root.masks }
    }
    Caption { caption: "Limit to color"; Layout.topMargin: 4 }
    RowLayout {
        CheckBox {
            objectName: "colorLimit"
            text: "Color range"
            font.pixelSize: 12
            checked: root.limits.colorOn === true
            onToggled: root.masks.setColorLimit(checked)
        }
        ToolButton {
            objectName: "pickColor"
            visible: root.limits.colorOn === true
            checked: root.masks.pickingRange === "color"
            contentItem: Symbol { name: "eyedropper"; size: 13 }
            ToolTip.visible: hovered
            ToolTip.text: "Pick a colour on the photo"
            onClicked: root.masks.toggleRangePick("color")
        }
    }
    RowLayout {
        visible: root.limits.colorOn === true
        Label { text: "Selected hue"; font.pixelSize: 12 }
        Rectangle { objectName: "hueSwatch"; implicitWidth: 28; implicitHeight: 12; radius: 3; color: root.limits.swatch || "transparent" }
    }
    Repeater {
        model: { root.masks.structure; return root.masks.rows("color") }
        MaskSlider { required property var modelData; row: modelData; target: root.masks }
    }
    Label {
        visible: root.limits.colorOn === true
        text: "The eyedropper reads the as-shot colour; neutral greys cannot be selected by colour."
        color: palette.mid
        font.pixelSize: 10
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }

    // ---- ADJUSTMENTS
    Caption { caption: "Adjustments"; Layout.topMargin: 4 }
    Repeater {
        model: { root.masks.structure; return root.masks.rows("adjustments") }
        MaskSlider { required property var modelData; row: modelData; target: root.masks }
    }
}
