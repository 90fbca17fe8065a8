import QtQuick

ToastCard {
    objectName: "cardToast"
    shown: toasts.cardOffered && library.isEditing
    symbol: "\u25A4"
    text: toasts.cardText
    ToastLink { objectName: "importCard"; text: "Import\u2026"; onClicked: toasts.importCard() }
    ToastLink { objectName: "neverAskCard"; text: "Don't Ask"; visible: toasts.cardCanNeverAsk; onClicked: toasts.neverAskCard() }
    ToastClose { objectName: "closeCard"; onClicked: toasts.closeCard() }
}
