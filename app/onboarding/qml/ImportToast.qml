import QtQuick

ToastCard {
    objectName: "importToast"
    shown: library.importProgress.finished === true && toasts.finishedVisible
    symbol: "\u2714"
    symbolColor: "#34c759"
    text: toasts.importResultText
}
