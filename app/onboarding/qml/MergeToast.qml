import QtQuick

ToastCard {
    objectName: "mergeToast"
    shown: mergeModel.finished !== undefined && mergeModel.finished !== null
    symbol: toasts.mergeHasWarnings ? "\u26A0" : "\u2714"
    symbolColor: toasts.mergeHasWarnings ? "#ff9500" : "#34c759"
    text: toasts.mergeResultText
    maximumLineCount: 3  // the warnings in words; the tip holds them one a line
    tip: toasts.mergeWarnings
    ToastLink { objectName: "mergeView"; text: "View"; onClicked: toasts.viewMerge() }
    ToastClose { onClicked: toasts.dismissMerge() }
}
