// The settings this session cannot save (a read-only or full settings
// folder, a file at its place), with why: it stays for as long as their
// writes fail, and goes once one goes in again.
import QtQuick

ToastCard {
    objectName: "unsavedSettingsToast"
    shown: app.settings.unsavedText !== ""
    symbol: "\u26A0\uFE0E"
    symbolColor: "#ff9500"
    text: app.settings.unsavedText
    tip: app.settings.unsavedText
    maximumLineCount: 4
}
