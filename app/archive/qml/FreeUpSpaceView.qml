// What archiving has freed on this computer and what it still can: one row
// per archived folder. "Free Up…" opens the archive sheet for that folder
// with moving chosen; the run itself does the freeing, after verification.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    id: view
    objectName: "freeUpSpace"
    readonly property var space: archiveStatus.space
    spacing: 6

    RowLayout {
        Label { text: "Freed so far"; Layout.fillWidth: true }
        Label { objectName: "freedSoFar"; text: view.space.freedSoFar }
    }
    RowLayout {
        Label { text: "Can be freed"; Layout.fillWidth: true }
        Label { objectName: "canBeFreed"; text: view.space.canBeFreed }
    }
    Repeater {
        model: view.space.copies
        delegate: RowLayout {
            required property var modelData
            Layout.fillWidth: true
            ArchiveSymbol { symbol: "externaldrive.badge.checkmark" }
            Label { text: modelData.name; elide: Text.ElideRight; maximumLineCount: 1; Layout.fillWidth: true }
            Label { text: modelData.size; opacity: 0.65 }
            Button {
                objectName: "freeUp"
                text: "Free Up…"
                onClicked: {
                    archiveStatus.freeUp(modelData.folderPath)
                    // The sheet opens in the library window, which a window
                    // standing over it (the settings window) would hide.
                    const over = view.Window.window
                    if (over && over.transientParent) over.close()
                }
            }
        }
    }
    Repeater {
        model: view.space.moved
        delegate: RowLayout {
            required property var modelData
            Layout.fillWidth: true
            ArchiveSymbol { symbol: "externaldrive" }
            Label { text: modelData.name; elide: Text.ElideRight; maximumLineCount: 1; Layout.fillWidth: true }
            Label { text: modelData.status; opacity: 0.65 }
        }
    }
}
