import QtQuick

// The catalog this session cannot save into: a temporary one (the catalog
// could not be opened), or the catalog itself open read-only, with why, for
// the whole session (the error notice leaves these words to it). A damaged
// catalog's newest sound backup can be opened from here, as a catalog of
// its own.
ToastCard {
    objectName: "temporaryCatalogToast"
    shown: library.catalogIsTemporary || library.catalogIsReadOnly
    symbol: "\u26A0"
    symbolColor: "#ff9500"
    // The library's own words, read whole: what is wrong, why, and what
    // becomes of changes; the link to the backup goes under them.
    maximumLineCount: 12
    controlsBelow: true
    text: library.catalogNotice
    tip: library.catalogNotice
    ToastLink {
        objectName: "openLatestBackup"
        visible: library.latestBackup !== "" && typeof catalogs !== "undefined" && catalogs !== null
        text: "Open Latest Backup…"
        onClicked: catalogs.openBackup(library.latestBackup, typeof app !== "undefined" && app !== null && app.importRunning)
    }
}
