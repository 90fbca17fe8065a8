import QtQuick

ToastCard {
    objectName: "temporaryCatalogToast"
    shown: library.catalogIsTemporary
    symbol: "\u26A0"
    symbolColor: "#ff9500"
    text: "Temporary catalog: changes will not be saved"
}
