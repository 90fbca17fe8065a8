import QtQuick

ToastCard {
    objectName: "bracketToast"
    shown: mergeModel.suggestions.length > 0 && !mergeModel.isRunning
    symbol: "\u2750"
    text: toasts.bracketText
    ToastLink { objectName: "mergeBrackets"; text: "Merge to HDR\u2026"; onClicked: toasts.mergeBrackets() }
    ToastClose { onClicked: toasts.dismissBrackets() }
}
