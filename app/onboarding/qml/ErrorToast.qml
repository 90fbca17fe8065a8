import QtQuick

ToastCard {
    objectName: "errorToast"
    shown: library.errorMessage !== ""
    symbol: "\u26A0"
    symbolColor: "#ff9500"
    text: library.errorMessage
    maximumLineCount: 2
    ToastLink { objectName: "dismissError"; text: "Dismiss"; onClicked: toasts.dismissError() }
}
