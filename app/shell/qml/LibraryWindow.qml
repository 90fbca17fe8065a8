// The library window: a frame of slots around the photos. Everything it
// shows comes from `library` (the LibraryModel), `libraryWindow` (this
// window's LibraryWindowModel) and `app` (the ZeltoApp); a slot whose view
// is not built stays empty and its column is not shown.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/zelto/controls/qml"
import "qrc:/zelto/library/viewer/qml"

ApplicationWindow {
    id: window
    objectName: "libraryWindow"
    title: libraryWindow.titleText + " \u2014 Zelto"
    width: 1200
    height: 800
    minimumWidth: 900
    minimumHeight: 600
    color: palette.window
    palette.window: app.appearance.colors.window
    palette.active.windowText: app.appearance.colors.windowText
    palette.inactive.windowText: app.appearance.colors.windowText
    palette.base: app.appearance.colors.base
    palette.alternateBase: app.appearance.colors.window
    palette.active.text: app.appearance.colors.text
    palette.inactive.text: app.appearance.colors.text
    palette.button: app.appearance.colors.button
    palette.active.buttonText: app.appearance.colors.buttonText
    palette.inactive.buttonText: app.appearance.colors.buttonText
    palette.highlight: app.appearance.colors.highlight
    palette.highlightedText: app.appearance.colors.highlightedText
    palette.mid: app.appearance.colors.mid
    palette.placeholderText: app.appearance.colors.placeholderText
    palette.toolTipBase: app.appearance.colors.base
    palette.toolTipText: app.appearance.colors.text
    // The texts are set per group, so that disabled controls keep their own dimmer colour.
    palette.disabled.windowText: app.appearance.colors.mid
    palette.disabled.text: app.appearance.colors.mid
    palette.disabled.buttonText: app.appearance.colors.mid

    // Closing the library window quits, asking first where work would be lost.
    onClosing: (close) => {
        if (app.quitting) return
        close.accepted = false
        app.requestQuit()
    }

    readonly property var modeNames: ["grid", "loupe", "compare", "survey", "cull"]
    readonly property string modeName: modeNames[library.mode]

    menuBar: ShellMenuBar { objectName: "menuBar" }

    header: ToolBar {
        objectName: "toolbar"
        RowLayout {
            id: toolbarRow
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 8
            spacing: 10
            ColumnLayout {
                id: titleColumn
                spacing: 0
                Label {
                    objectName: "titleText"
                    text: libraryWindow.titleText
                    font.bold: true
                    font.pixelSize: 14
                }
                Label {
                    objectName: "statusText"
                    text: libraryWindow.statusText
                    opacity: 0.7
                    font.pixelSize: 11
                }
            }
            // The mode's controls take the room they need (the search field
            // gives way down to its narrowest); with less room than their
            // titles need, they show their symbols alone.
            Loader {
                id: toolbarSlot
                objectName: "toolbarSlot"
                Layout.fillWidth: true
                Layout.minimumWidth: item ? item.implicitWidth : 0
                source: app.viewURL("toolbar")
                readonly property real room: toolbarRow.width - titleColumn.width - searchField.Layout.minimumWidth
                                             - (ownActivity.visible ? ownActivity.width + toolbarRow.spacing : 0)
                                             - 2 * toolbarRow.spacing
                // The toolbar shows the activity indicator before the mode's controls.
                readonly property bool takesActivity: item !== null && item.activityIndicator !== undefined
                Binding {
                    target: toolbarSlot.item
                    when: toolbarSlot.takesActivity
                    property: "activityIndicator"
                    value: activityIndicator
                }
                Binding {
                    target: toolbarSlot.item
                    when: toolbarSlot.item !== null && toolbarSlot.item.fullWidth !== undefined
                    property: "compact"
                    value: toolbarSlot.item !== null && toolbarSlot.item.fullWidth > toolbarSlot.room
                }
            }
            Component { id: activityIndicator; ActivityButton { objectName: "activityButton" } }
            // Without a toolbar to hold it, the indicator stands here.
            Loader {
                id: ownActivity
                objectName: "ownActivitySlot"
                active: !toolbarSlot.takesActivity
                sourceComponent: activityIndicator
                visible: item !== null && item.running === true
            }
            TextField {
                id: searchField
                objectName: "searchField"
                Layout.fillWidth: true
                Layout.preferredWidth: 280
                Layout.maximumWidth: 280
                Layout.minimumWidth: 150
                placeholderText: "Search names, cameras, keywords, places"
                text: library.searchText
                onTextEdited: library.searchText = text
                // Escape ends the search: the text goes and the keys go back to the photos.
                Keys.onEscapePressed: {
                    library.searchText = ""
                    focus = false
                }

                // Completions under the field while it is being typed in.
                Popup {
                    objectName: "searchSuggestionsPopup"
                    y: searchField.height + 2
                    width: searchField.width
                    padding: 4
                    closePolicy: Popup.CloseOnEscape
                    visible: searchField.activeFocus && placesSlot.item !== null && placesSlot.item.hasSuggestions
                    contentItem: Loader {
                        id: placesSlot
                        objectName: "searchPlacesSlot"
                        source: app.viewURL("search.places")
                    }
                }
            }
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        // Sidebar column: 180 to 320 wide, hidden in the viewer modes.
        ColumnLayout {
            objectName: "sidebarColumn"
            Layout.fillHeight: true
            Layout.preferredWidth: 220
            Layout.minimumWidth: 180
            Layout.maximumWidth: 320
            visible: libraryWindow.sidebarShown && (sidebarSlot.item !== null || app.activity.rows.count > 0)
            spacing: 0
            Loader {
                id: sidebarSlot
                objectName: "sidebarSlot"
                Layout.fillWidth: true
                Layout.fillHeight: true
                source: app.viewURL("sidebar")
            }
            SidebarActivity {
                id: sidebarActivity
                objectName: "sidebarActivity"
                Layout.fillWidth: true
            }
        }

        // Detail: the mode's view, with the notices along its bottom edge.
        Item {
            objectName: "detail"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            // A mode's view is built on entering the mode and let go on
            // leaving it; the loupe's is built on its first entry and then
            // kept, hidden, so that entering the loupe again only shows the photo.
            // The view coming in grows into place and fades in with the
            // viewer's spring.
            Loader {
                id: modeContent
                objectName: "modeContent"
                anchors.fill: parent
                source: loupeSlot.shown ? "" : app.viewURL("mode." + window.modeName)
                readonly property bool arrived: status === Loader.Ready
                opacity: arrived ? 1 : 0
                scale: arrived ? 1 : 0.97
                Behavior on opacity { ViewerSpring {} }
                Behavior on scale { ViewerSpring {} }
            }
            KeptLoader {
                id: loupeSlot
                objectName: "loupeSlot"
                shown: window.modeName === "loupe"
                anchors.fill: parent
                source: app.viewURL("mode.loupe")
                readonly property bool arrived: shown && status === Loader.Ready
                opacity: arrived ? 1 : 0
                scale: arrived ? 1 : 0.97
                Behavior on opacity { ViewerSpring {} }
                Behavior on scale { ViewerSpring {} }
            }

            // The empty library's welcome, until a view of the grid shows its own.
            ColumnLayout {
                objectName: "emptyState"
                visible: (loupeSlot.shown ? loupeSlot.item : modeContent.item) === null && library.count === 0
                anchors.centerIn: parent
                width: Math.min(parent.width - 80, 520)
                spacing: 14
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: "\u25CE"  // the aperture symbol of the welcome panel
                    font.pixelSize: 64
                    opacity: 0.55
                }
                Label {
                    objectName: "emptyStateTitle"
                    Layout.alignment: Qt.AlignHCenter
                    text: "Welcome to Zelto"
                    font.pixelSize: 26
                    font.bold: true
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: "Import a folder of photos to get started. You can also drag folders or photos into this window. Your originals are never changed."
                    opacity: 0.75
                    font.pixelSize: 14
                }
            }

            Loader {
                objectName: "noticesSlot"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                source: app.viewURL("notices")
            }
        }

        // Inspector column: 260 to 380 wide, while the info panel is on and not editing.
        Loader {
            objectName: "inspectorSlot"
            Layout.fillHeight: true
            Layout.preferredWidth: 290
            Layout.minimumWidth: 260
            Layout.maximumWidth: 380
            source: app.viewURL("inspector")
            visible: item !== null && library.showInfo && !library.isEditing
        }
    }

    DropArea {
        anchors.fill: parent
        keys: ["text/uri-list"]
        onEntered: libraryWindow.dropTargeted = true
        onExited: libraryWindow.dropTargeted = false
        onDropped: (drop) => {
            libraryWindow.dropTargeted = false
            drop.accepted = libraryWindow.acceptDrop(drop.urls)
        }
    }

    DropHighlight {
        objectName: "dropHighlight"
        anchors.fill: parent
        anchors.margins: 8
        visible: libraryWindow.dropTargeted && !libraryWindow.gridDragInProgress
    }

    CommandPalette {
        objectName: "commandPalette"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 60
        visible: library.showPalette
    }

    // The keyboard shortcuts sheet, while the library asks for it.
    Loader {
        objectName: "shortcutsSheetLoader"
        readonly property string url: app.viewURL("sheet.shortcuts")
        active: library.showShortcuts && url !== ""
        source: url
        onLoaded: item.open()
    }

    // The export sheet, while this build has one.
    Loader {
        objectName: "exportSheetSlot"
        source: app.viewURL("sheet.export")
    }

    // The copy-settings sheet of the develop settings, while this build has one.
    Loader {
        objectName: "copySettingsSheetSlot"
        source: app.viewURL("sheet.copySettings")
    }

    // The ingest sheet, while this build has one.
    Loader {
        objectName: "ingestSheetSlot"
        source: app.viewURL("sheet.ingest")
    }

    // The batch sheets (sync settings, match look), while this build has them.
    Loader {
        objectName: "batchSheetsSlot"
        source: app.viewURL("sheet.batch")
    }

    // The merge sheet, while this build has one.
    Loader {
        objectName: "mergeSheetSlot"
        source: app.viewURL("sheet.merge")
    }

    // The archive sheet and the alert for originals on a disconnected archive.
    Loader {
        objectName: "archiveSheetSlot"
        source: app.viewURL("sheet.archive")
    }
    Loader {
        objectName: "offlineAlertSlot"
        source: app.viewURL("alert.offline")
    }
    // The consent prompt, the update check's dialogs and the diagnostics save panel.
    Loader {
        objectName: "onboardingOverlaysSlot"
        anchors.fill: parent
        source: app.viewURL("overlay.onboarding")
    }

    // Asked before quitting would stop a running export, import, archive or merge.
    Dialog {
        id: quitQuestion
        objectName: "quitQuestion"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: 440
        title: "Quit Zelto?"
        readonly property bool wanted: app.quitQuestion !== ""
        onWantedChanged: wanted ? open() : close()
        closePolicy: Popup.CloseOnEscape
        focus: true
        Label {
            objectName: "quitQuestionText"
            anchors.left: parent.left
            anchors.right: parent.right
            wrapMode: Text.WordWrap
            text: app.quitQuestion
        }
        footer: DialogButtonBox {
            Button { objectName: "quitButton"; text: "Quit"; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
            Button { objectName: "keepWorkingButton"; text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        }
        onAccepted: app.confirmQuit()
        onRejected: app.cancelQuit()
        Shortcut {
            sequences: ["Return", "Enter"]
            enabled: quitQuestion.opened
            onActivated: quitQuestion.accept()
        }
    }

    // The folder picker, loaded the first time it is asked for (it is not
    // needed for the window's first frame).
    Loader {
        id: importer
        objectName: "importFolderLoader"
        active: false
        source: "ImportFolderDialog.qml"
        onLoaded: item.open()
    }
    Connections {
        target: library
        function onShowImporterChanged() {
            if (!library.showImporter) return
            if (importer.item) importer.item.open()
            else importer.active = true
        }
    }
}
