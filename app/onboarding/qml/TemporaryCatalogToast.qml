import QtQuick

// The catalog this session cannot save into: a temporary one (the catalog
// could not be opened), or the catalog itself open read-only, with why. A
// damaged catalog's newest backup can be opened from here, as a catalog of
// its own.
ToastCard {
    objectName: "temporaryCatalogToast"
    shown: library.catalogIsTemporary || library.catalogIsReadOnly
    symbol: "\u26A0"
    symbolColor: "#ff9500"
    maximumLineCount: 2
    text: library.catalogIsDamaged ? "The catalog is damaged and was kept as it is. Temporary catalog: changes will not be saved"
        : library.catalogIsTemporary ? "Temporary catalog: changes will not be saved"
        : "Read-only catalog: " + library.catalogReadOnlyReason + ", so changes cannot be saved"
    ToastLink {
        objectName: "openLatestBackup"
        visible: library.latestBackup !== "" && typeof catalogs !== "undefined" && catalogs !== null
        text: "Open Latest Backup…"
        onClicked: catalogs.openBackup(library.latestBackup, typeof app !== "undefined" && app !== null && app.importRunning)
    }
}
