// The toolbar's overlays menu: clipping warnings, focus peaking and guides
// (the develop model's switches, given in `switches` by their names), the
// performance display (the setting "showPerfHUD"), then, below a separator,
// the soft-proof submenu when this build has it. Choosing a develop switch
// asks for its inverse with `switchToggled`.
import QtQuick
import QtQuick.Controls
import "qrc:/zelto/controls/qml"

ToolButton {
    id: root
    focusPolicy: Qt.TabFocus
    property var switches: ({})
    signal switchToggled(string key, bool on)
    text: "\u25C9 Overlays"
    ToolTip.visible: hovered && !pressed && !menu.visible
    ToolTip.timeout: 5000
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

    FittedMenu {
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
        MenuSeparator {
            objectName: "overlaysSeparator"
            visible: root.softProofURL !== ""
            height: visible ? implicitHeight : 0
        }
    }

    // The soft-proof submenu is the develop views' own, made once over the same develop model.
    readonly property string softProofURL: typeof app !== "undefined" ? app.viewURL("menu.softProofMenu") : ""
    Component.onCompleted: {
        if (softProofURL === "") return
        const component = Qt.createComponent(softProofURL)
        const submenu = component.createObject(menu, { title: "Soft Proof",
                                                       library: typeof library !== "undefined" ? library : null })
        if (submenu) menu.addMenu(submenu)
        else console.warn("The soft-proof submenu could not be made:", component.errorString())
    }
}
