import QtQuick

ToastCard {
    objectName: "tetherToast"
    shown: toasts.tetherText !== ""
    symbol: "\u25C9"
    text: toasts.tetherText
    ToastLink { objectName: "viewTether"; text: "View"; onClicked: toasts.viewTetherPhoto() }
    ToastClose { objectName: "closeTether"; onClicked: toasts.closeTetherPhoto() }
}
