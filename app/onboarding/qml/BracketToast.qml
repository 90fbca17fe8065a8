import QtQuick

ToastCard {
    objectName: "bracketToast"
    shown: mergeModel.suggestions.length > 0 && !mergeModel.isRunning
    symbol: "\u29C9"
    text: toasts.bracketText
    ToastLink { objectName: "mergeBrackets"; text: "Merge to HDR\u2026"; onClicked: toasts.mergeBrackets() }
    ToastClose { onClicked: toasts.dismissBrackets() }
}
