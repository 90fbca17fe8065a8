// The toolbar's overlays menu: clipping warnings, focus peaking and guides
// (the develop model's switches, given in `switches` by their names), the
// performance display (the setting "showPerfHUD"). Choosing a develop
// switch asks for its inverse with `switchToggled`.
import QtQuick
import QtQuick.Controls

ToolButton {
    id: root
    property var switches: ({})
    signal switchToggled(string key, bool on)
    text: "\u25C9 Overlays"
    ToolTip.visible: hovered
    ToolTip.text: "Clipping (J), focus peaking (F), guides, soft proof"
    onClicked: menu.popup(0, height)

    component OverlaySwitch: MenuItem {
        property string key
        objectName: "overlay." + key
        checkable: true
        checked: root.switches[key] === true
        onTriggered: {
            checked = Qt.binding(() => root.switches[key] === true)
            root.switchToggled(key, root.switches[key] !== true)
        }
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
            enabled: typeof app !== "undefined"
            onTriggered: app.settings.showPerfHUD = !app.settings.showPerfHUD
        }
    }
}
