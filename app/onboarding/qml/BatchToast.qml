import QtQuick

ToastCard {
    objectName: "batchToast"
    shown: !batch.isBusy && batch.note !== ""
    text: batch.note
    ToastLink { objectName: "undoBatch"; text: "Undo"; visible: batch.noteOffersUndo && !batch.isBusy; onClicked: toasts.undoBatch() }
    ToastClose { objectName: "closeBatch"; onClicked: toasts.closeBatchNote() }
}
