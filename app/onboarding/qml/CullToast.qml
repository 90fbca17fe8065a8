import QtQuick

ToastCard {
    objectName: "cullToast"
    shown: toasts.hasActionNote
    text: toasts.actionNote
    ToastLink {
        objectName: "cullUndo"
        text: "Undo"
        visible: { cull.undoTitle; return toasts.cullCanUndo() }
        onClicked: toasts.undoCullAction()
    }
}
