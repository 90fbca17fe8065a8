// The library toolbar's entry that opens the tether window, the last of its
// More menu.
import QtQuick
import QtQuick.Controls

MenuItem {
    objectName: "tetherButton"
    text: "Tether"
    icon.source: "qrc:/zelto/controls/qml/icons/camera.svg"
    ToolTip.visible: hovered
    ToolTip.text: "Tethered capture (Ctrl+Shift+T)"
    onTriggered: app.openWindow("tether")
}
