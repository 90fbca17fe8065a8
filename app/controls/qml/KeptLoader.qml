// A Loader whose view is built the first time it is shown and then kept while
// hidden, so that showing it again costs no rebuild (the loupe's viewer, left
// and entered again with the grid's keys).
//
// Example:
//   KeptLoader { shown: window.modeName === "loupe"; source: app.viewURL("mode.loupe") }
import QtQuick

Loader {
    // Whether the view is on screen; bound by the user.
    property bool shown: false
    // Whether `shown` has turned true since this loader was created.
    property bool entered: false
    onShownChanged: if (shown) entered = true
    visible: shown
    active: shown || entered
}
