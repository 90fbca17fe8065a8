import QtQuick

ToastCard {
    objectName: "missingToast"
    shown: library.missingCount >= 1 && library.mode === 0
    symbol: "\u26A0\uFE0E"
    symbolColor: "#ff9500"
    text: toasts.missingText
    tip: "Right-click a folder in the sidebar to relink it."
    ToastLink { objectName: "checkAgain"; text: "Check Again"; onClicked: toasts.checkAgain() }
}
