// The Merge submenu: an HDR merge or a panorama of the selected photos, the
// scan of the shown photos for exposure brackets, and one entry per bracket
// the last scan found. The menu bar shows it as Photo ▸ Merge. An item that
// is also an application command names it (`appCommand`), and is enabled
// as that command is.
import QtQuick
import QtQuick.Controls
import "qrc:/zelto/controls/qml"

FittedMenu {
    id: menu
    property var merge: mergeModel
    property var library: null
    title: "Merge"
    readonly property var suggestions: merge ? merge.suggestions : []
    readonly property bool canMerge: library !== null && library.targetCount >= 2 && !merge.isRunning

    MenuItem {
        objectName: "merge.hdr"
        readonly property string appCommand: "mergeHDR"
        text: "HDR\u2026"
        enabled: menu.canMerge
        onTriggered: menu.merge.begin("hdr", menu.library)
    }
    MenuItem {
        objectName: "merge.panorama"
        readonly property string appCommand: "mergePano"
        text: "Panorama\u2026"
        enabled: menu.canMerge
        onTriggered: menu.merge.begin("panorama", menu.library)
    }
    MenuSeparator {}
    MenuItem {
        objectName: "merge.findBrackets"
        text: menu.merge.isScanning ? "Looking for Brackets\u2026" : "Find Exposure Brackets"
        enabled: !menu.merge.isScanning && !menu.merge.isRunning
        onTriggered: menu.merge.findBrackets(menu.library)
    }
    MenuSeparator {
        objectName: "merge.suggestionsSeparator"
        visible: menu.suggestions.length > 0
        height: menu.suggestions.length > 0 ? implicitHeight : 0
    }
    // One entry per bracket, after the static entries; they stay enabled
    // while a merge runs (beginning then says that one is running).
    Instantiator {
        model: menu.suggestions
        delegate: MenuItem {
            required property var modelData
            required property int index
            objectName: "merge.suggestion." + index
            text: modelData.title
            onTriggered: menu.merge.mergeSuggestion(index, menu.library)
        }
        onObjectAdded: (index, object) => menu.insertItem(5 + index, object)
        onObjectRemoved: (index, object) => menu.removeItem(object)
    }
}
