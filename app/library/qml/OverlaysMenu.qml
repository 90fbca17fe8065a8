// The toolbar's overlays menu: clipping warnings, focus peaking and guides
// of the develop model, the performance display ("showPerfHUD"), then the
// soft-proof submenu of the develop subsystem when it is built.
import QtQuick
import QtQuick.Controls

ToolButton {
    id: root
    property var developModel: null
    text: "\u25C9 Overlays"
    ToolTip.visible: hovered
    ToolTip.text: "Clipping (J), focus peaking (F), guides, soft proof"
    onClicked: menu.popup(0, height)

    component OverlaySwitch: MenuItem {
        property string key
        objectName: "overlay." + key
        checkable: true
        checked: root.developModel ? root.developModel[key] === true : false
        onTriggered: if (root.developModel) root.developModel[key] = !root.developModel[key]
    }

    Menu {
        id: menu
        objectName: "overlaysMenu"
        OverlaySwitch { text: "Clipping Warnings"; key: "showClipping" }
        OverlaySwitch { text: "Focus Peaking"; key: "showFocusPeaking" }
        OverlaySwitch { text: "Guides"; key: "showGuides" }
        MenuItem {
            objectName: "overlay.showPerfHUD"
            text: "Performance Stats"
            checkable: true
            checked: typeof app !== "undefined" && app.settings.showPerfHUD
            onTriggered: app.settings.showPerfHUD = !app.settings.showPerfHUD
        }
    }
}
