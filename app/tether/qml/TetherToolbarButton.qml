// The library toolbar's button that opens the tether window.
import QtQuick
import QtQuick.Controls

ToolButton {
    objectName: "tetherButton"
    text: "Tether"
    icon.name: "camera-photo"
    ToolTip.visible: hovered
    ToolTip.text: "Tethered capture (Ctrl+Shift+T)"
    onClicked: app.openWindow("tether")
}
