import QtQuick

ToastCard {
    objectName: "errorToast"
    // The catalog's own notice says the catalog's words for the whole session.
    shown: library.errorMessage !== "" && library.errorMessage !== library.catalogNotice
    symbol: library.messageIsSuccess ? "\u2714" : "\u26A0"
    symbolColor: library.messageIsSuccess ? "#34c759" : "#ff9500"
    text: library.errorMessage
    tip: library.errorMessage
    // What failed and why: a reason (a sidecar left alone, with its bound)
    // wraps onto a third line rather than be cut off.
    maximumLineCount: 3
    ToastLink { objectName: "dismissError"; text: "Dismiss"; onClicked: toasts.dismissError() }
}
