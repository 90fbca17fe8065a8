import QtQuick

PickOverlay {
    objectName: "skinPickOverlay"
    hint: qsTr("Click a patch of skin to set the skin-tone target \u00b7 Esc to cancel")
    onPicked: (x, y, w, h) => develop.pickSkinToneAt(x, y, w, h)
}
