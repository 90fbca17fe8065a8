import QtQuick

ToastCard {
    objectName: "errorToast"
    shown: library.errorMessage !== ""
    symbol: library.messageIsSuccess ? "\u2714" : "\u26A0"
    symbolColor: library.messageIsSuccess ? "#34c759" : "#ff9500"
    text: library.errorMessage
    maximumLineCount: 2
    ToastLink { objectName: "dismissError"; text: "Dismiss"; onClicked: toasts.dismissError() }
}
