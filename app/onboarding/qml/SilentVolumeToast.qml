// The notice that a volume holding catalogued photos does not answer (a
// share whose server stopped): its photos cannot be read until it does.
import QtQuick

ToastCard {
    objectName: "silentVolumeToast"
    shown: toasts.silentText !== "" && library.mode === 0
    symbol: "\u26A0\uFE0E"
    symbolColor: "#ff9500"
    text: toasts.silentText
    tip: "Zelto looks at it again every few seconds; photos on other volumes work as ever."
    maximumLineCount: 3
    ToastLink { objectName: "checkSilentAgain"; text: "Check Again"; onClicked: toasts.checkAgain() }
}
