// The switch between the Library and Edit stages. Its selection follows
// the library model (Edit exactly while the loupe shows the edit stage);
// choosing a segment switches the stage.
import QtQuick
import QtQuick.Controls
import Zelto.Library

Row {
    id: root
    property LibraryModel model: library
    width: 180
    Accessible.name: "Library or Edit"
    ToolTip.visible: hover.hovered
    ToolTip.text: "Library (" + ViewerLogic.keyText("Ctrl+1") + ") and Edit (" + ViewerLogic.keyText("Ctrl+2") + ")"
    HoverHandler { id: hover }

    ViewerState { id: viewer; model: root.model }

    Repeater {
        model: ViewerLogic.stages
        Button {
            required property var modelData
            objectName: "stage." + modelData.value
            width: root.width / 2
            text: modelData.title
            checkable: true
            checked: viewer.stage === modelData.value
            highlighted: checked
            // With no photo in view there is nothing to edit.
            enabled: modelData.value !== "edit" || checked || root.model.count > 0
            focusPolicy: Qt.TabFocus
            ToolTip.visible: hovered
            ToolTip.text: modelData.tooltip
            // The check follows the model, not the click.
            onClicked: {
                checked = Qt.binding(() => viewer.stage === modelData.value)
                viewer.switchStage(modelData.value)
            }
        }
    }
}
