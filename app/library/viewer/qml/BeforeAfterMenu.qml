// The toolbar's before/after menu: the four modes as one picker showing
// `mode` (the develop model's `beforeAfter`), then "Before Keeps the Crop"
// (the setting "edit.beforeKeepsCrop"). Choosing a mode asks for it with
// `modeChosen`.
import QtQuick
import QtQuick.Controls
import "qrc:/zelto/controls/qml"
import Zelto.Library

ToolButton {
    id: root
    focusPolicy: Qt.TabFocus
    property string mode: "off"
    signal modeChosen(string mode)
    readonly property var symbols: ({ "rectangle": "\u25AD", "rectangle.on.rectangle": "\u2750",
                                      "rectangle.split.2x1": "\u25E7", "rectangle.split.2x1.fill": "\u25A5" })
    text: symbols[ViewerLogic.modeSymbol(mode)] + " Before and After"
    ToolTip.visible: hovered && !pressed && !menu.visible
    ToolTip.timeout: 5000
    ToolTip.text: "Before and after: toggle (B), split or side by side (\\ cycles)"
    onClicked: menu.popup(0, height)

    FittedMenu {
        id: menu
        objectName: "beforeAfterMenu"
        MenuItem { text: "Before and After"; enabled: false }
        Repeater {
            model: ViewerLogic.beforeAfterModes
            MenuItem {
                required property var modelData
                objectName: "beforeAfter." + modelData.value
                text: root.symbols[modelData.symbol] + "  " + modelData.title
                checkable: true
                checked: root.mode === modelData.value
                onTriggered: {
                    checked = Qt.binding(() => root.mode === modelData.value)
                    root.modeChosen(modelData.value)
                }
            }
        }
        MenuSeparator {}
        MenuItem {
            objectName: "beforeKeepsCrop"
            text: "Before Keeps the Crop"
            checkable: true
            checked: typeof app !== "undefined" && app.settings.beforeKeepsCrop
            onTriggered: app.settings.beforeKeepsCrop = !app.settings.beforeKeepsCrop
        }
    }
}
