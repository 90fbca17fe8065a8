import QtQuick

ToastCard {
    objectName: "importToast"
    shown: library.importProgress.finished === true && toasts.finishedVisible
    symbol: toasts.importWarns ? "\u26A0" : "\u2714"
    symbolColor: toasts.importWarns ? "#ff9500" : "#34c759"
    // What was imported and what was left out or alone: it wraps rather
    // than cut a name off.
    maximumLineCount: 3
    text: toasts.importResultText
}
