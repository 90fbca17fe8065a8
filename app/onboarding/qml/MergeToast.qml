import QtQuick

ToastCard {
    objectName: "mergeToast"
    shown: mergeModel.finished !== undefined && mergeModel.finished !== null
    symbol: toasts.mergeHasWarnings ? "\u26A0" : "\u2714"
    symbolColor: toasts.mergeHasWarnings ? "#ff9500" : "#34c759"
    text: toasts.mergeResultText
    tip: toasts.mergeWarnings
    ToastLink { objectName: "mergeView"; text: "View"; onClicked: toasts.viewMerge() }
    ToastClose { onClicked: toasts.dismissMerge() }
}
