import QtQuick

PickOverlay {
    objectName: "wbPickOverlay"
    hint: qsTr("Click a neutral grey area to set white balance \u00b7 Esc to cancel")
    onPicked: (x, y, w, h) => develop.pickWhiteBalanceAt(x, y, w, h)
}
