// The welcome window's content: the seven-page tour over the onboarding
// model. Every way out (Skip, Start Using Zelto, a chosen folder to import,
// Copy from a Card…) marks the tour completed and closes the window; the
// window's own close control does not. Adding a watched folder and the
// import workflow's settings (page 2, stored at once) keep the tour open.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/zelto/controls/qml"

Item {
    id: tour
    // Only its font is used: the interface font, as every control has it.
    Label { id: interfaceFont; visible: false }
    objectName: "onboardingView"
    implicitWidth: 600
    implicitHeight: 520
    readonly property int page: onboarding.page
    readonly property color accent: palette.highlight
    readonly property color secondary: Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.62)
    readonly property color tertiary: Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.45)

    function finish() {
        onboarding.markCompleted()
        const w = tour.Window.window
        if (w) w.hide()
    }
    // "Choose a Folder to Import…" answered with a folder.
    function importChosen(folderUrl) {
        library.importFolder(onboarding.localPath(folderUrl))
        finish()
    }
    // "Copy from a Card…": the copy dialog opens over the library window.
    function copyFromCard() {
        ingest.isPresented = true
        finish()
    }
    // The last folder added as a watched folder from this window ("" for none).
    property url watchedAdded: ""
    function watchChosen(folderUrl) {
        watchFolders.addFolder(folderUrl)
        watchedAdded = folderUrl
    }
    // "Choose Folder…" of the import workflow: the folder's full path becomes the import root.
    function importRootChosen(folderUrl) {
        eventWorkflow.setValue("importRoot", onboarding.localPath(folderUrl))
    }

    FolderPicker {
        id: importPanel
        purpose: "import"
        objectName: "importPanel"
        title: "Choose a folder of photos. They stay where they are."
        acceptLabel: "Import"
        onAccepted: tour.importChosen(selectedFolder)
    }
    FolderPicker {
        id: watchPanel
        purpose: "watch"
        objectName: "watchPanel"
        acceptLabel: "Watch"
        onAccepted: tour.watchChosen(selectedFolder)
    }
    FolderPicker {
        id: importRootPanel
        purpose: "import.destination"
        objectName: "importRootPanel"
        onAccepted: tour.importRootChosen(selectedFolder)
    }

    component Body: Label {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        font.pixelSize: 13
    }
    component Callout: Body { font.pixelSize: 12 }
    component Caption: Body { font.pixelSize: 11 }
    component Header: ColumnLayout {
        property string symbol
        property string title
        property string subtitle
        spacing: 6
        Layout.bottomMargin: 14
        Label { text: parent.symbol; font.pixelSize: 34; font.weight: Font.Light; color: tour.accent }
        Label { objectName: "pageTitle"; text: parent.title; font.pixelSize: 22; font.weight: Font.DemiBold }
        Label {
            visible: parent.subtitle !== ""
            text: parent.subtitle
            font.pixelSize: 15
            color: tour.secondary
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
        }
    }
    component Check: RowLayout {
        property string text
        spacing: 8
        Layout.fillWidth: true
        Label { text: "\u2713"; color: "#34c759"; font.weight: Font.DemiBold; Layout.alignment: Qt.AlignTop }
        Body { text: parent.text }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Loader {
                id: pageLoader
                objectName: "pageLoader"
                anchors.fill: parent
                anchors.leftMargin: 36
                anchors.rightMargin: 36
                anchors.topMargin: 30
                sourceComponent: [page0, page1, page2, page3, page4, page5][tour.page] ?? page6
                onLoaded: fade.restart()
                NumberAnimation { id: fade; target: pageLoader.item; property: "opacity"; from: 0; to: 1; duration: 180; easing.type: Easing.InOutQuad }
            }
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: palette.mid }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            Button {
                objectName: "skipButton"
                text: "Skip"
                flat: true
                opacity: tour.page === 6 ? 0 : 1
                enabled: tour.page !== 6
                onClicked: tour.finish()
            }
            Item { Layout.fillWidth: true }
            Row {
                spacing: 6
                Accessible.ignored: true
                Repeater {
                    model: 7
                    Rectangle {
                        required property int index
                        width: 7; height: 7; radius: 3.5
                        color: index === tour.page ? tour.accent : Qt.rgba(tour.secondary.r, tour.secondary.g, tour.secondary.b, 0.3)
                    }
                }
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "backButton"
                text: "Back"
                visible: tour.page >= 1
                onClicked: onboarding.step(-1)
            }
            Button {
                objectName: "continueButton"
                text: "Continue"
                visible: tour.page <= 5
                highlighted: true
                onClicked: onboarding.step(1)
            }
            Button {
                objectName: "startButton"
                text: "Start Using Zelto"
                visible: tour.page === 6
                highlighted: true
                onClicked: tour.finish()
            }
        }
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        onActivated: tour.page <= 5 ? onboarding.step(1) : tour.finish()
    }

    Component {
        id: page0
        ColumnLayout {
            spacing: 10
            Header { symbol: "\u25CE"; title: "Welcome to Zelto"; subtitle: "A fast RAW workflow built for Linux." }
            Body { text: "Browse a card of RAW files at the speed you can scroll, pick the keepers, adjust them on the GPU and export. Your originals are never modified: edits live in the catalog and ratings are written to small .xmp sidecar files." }
            Body { text: "This short tour takes a minute. You can reopen it any time from Help \u25B8 Welcome to Zelto."; color: tour.secondary }
            Item { Layout.fillHeight: true }
        }
    }
    Component {
        id: page1
        ColumnLayout {
            spacing: 12
            Header { symbol: "\u21A7"; title: "Bring in your photos" }
            Body { text: "Zelto adds photos in place: it reads the folder you choose and leaves the files where they are." }
            RowLayout {
                Button {
                    objectName: "chooseFolderButton"
                    text: "Choose a Folder to Import\u2026"
                    icon.source: "qrc:/zelto/controls/qml/icons/folder.svg"
                    highlighted: true
                    font.pixelSize: 14
                    onClicked: importPanel.open()
                }
                Button {
                    objectName: "copyFromCardButton"
                    text: "Copy from a Card\u2026"
                    icon.source: "qrc:/zelto/controls/qml/icons/sdcard.svg"
                    font.pixelSize: 14
                    onClicked: tour.copyFromCard()
                }
            }
            Callout {
                objectName: "importKeys"
                color: tour.secondary
                text: "Shortcuts: " + onboarding.shortcut("import") + " imports a folder, " + onboarding.shortcut("importCard")
                      + " copies from a card or folder into a dated destination with verification. You can also drop folders onto the window."
            }
            Rectangle { Layout.fillWidth: true; Layout.topMargin: 4; Layout.bottomMargin: 4; implicitHeight: 1; color: palette.mid }
            Label { text: "Optional: watch a folder"; font.pixelSize: 13; font.weight: Font.DemiBold }
            Callout { text: "New RAW files that appear in a watched folder (a hot folder, a camera's download folder) are imported automatically." }
            RowLayout {
                spacing: 10
                Button {
                    objectName: "addWatchedFolderButton"
                    text: "Add a Watched Folder\u2026"
                    onClicked: watchPanel.open()
                }
                Label {
                    objectName: "watchedAddedLabel"
                    visible: tour.watchedAdded.toString() !== ""
                    text: "\u2714 " + onboarding.localPath(tour.watchedAdded).replace(/\/+$/, "").split("/").pop()
                    color: "#34c759"
                }
            }
            Caption { text: "No sample photo is included: Zelto ships no images, so there is nothing to browse until you import your own."; color: tour.tertiary }
            Item { Layout.fillHeight: true }
        }
    }
    Component {
        id: page2
        ColumnLayout {
            spacing: 12
            Header { symbol: "\u21E9"; title: "Set up your import workflow"; subtitle: "Optional. You can change it any time in Settings \u25B8 Import." }
            Body { text: "When you connect a camera or card, Zelto opens an Import window that shows what is new and what you have already imported. If the card holds more than one shoot (say Monday and Friday), it offers to name each one and keep them in separate folders." }
            Switch {
                objectName: "workflowSwitch"
                Layout.fillWidth: true
                text: "Use one folder per import, like \"2026-10-10 - japan - import\""
                checked: eventWorkflow.values.enabled
                onToggled: eventWorkflow.setValue("enabled", checked)
            }
            RowLayout {
                objectName: "importRootRow"
                visible: eventWorkflow.values.enabled
                Layout.fillWidth: true
                Label {
                    objectName: "importRootText"
                    Layout.fillWidth: true
                    text: eventWorkflow.values.importRoot
                    font.family: "monospace"
                    font.pixelSize: 12
                    elide: Text.ElideMiddle
                }
                Button {
                    objectName: "chooseImportRootButton"
                    text: "Choose Folder\u2026"
                    onClicked: importRootPanel.open()
                }
            }
            Callout {
                objectName: "workflowNote"
                color: tour.secondary
                text: eventWorkflow.values.enabled
                      ? "Next to it, exports can go in a folder like \"2026-10-10 - japan - export\" and finished events can be moved to a NAS. Names are templates you can change in Settings."
                      : "Off: you choose the destination each time, as before."
            }
            CheckBox {
                objectName: "promptOnCardSwitch"
                text: "Open the Import window when a card is connected"
                checked: eventWorkflow.values.promptOnCardInsert
                onToggled: eventWorkflow.setValue("promptOnCardInsert", checked)
            }
            Caption { text: "Zelto never copies or deletes anything on a card without you clicking Import, and never erases a card unless you switch that on yourself."; color: tour.tertiary }
            Item { Layout.fillHeight: true }
        }
    }
    Component {
        id: page3
        ColumnLayout {
            spacing: 12
            Header { symbol: "\u2691"; title: "Cull fast, edit when it counts" }
            GridLayout {
                objectName: "keyTable"
                columns: 2
                columnSpacing: 18
                rowSpacing: 7
                Repeater {
                    model: onboarding.keyRows()
                    delegate: Item {
                        required property var modelData
                        required property int index
                        Layout.row: Math.floor(index / 2)
                        Layout.column: index % 2
                        Layout.fillWidth: index % 2 === 1
                        implicitWidth: cell.implicitWidth + (index % 2 === 0 ? 14 : 0)
                        implicitHeight: cell.implicitHeight + (index % 2 === 0 ? 4 : 0)
                        Rectangle {
                            anchors.fill: parent
                            visible: index % 2 === 0
                            radius: 5
                            color: Qt.rgba(tour.secondary.r, tour.secondary.g, tour.secondary.b, 0.14)
                        }
                        Label {
                            id: cell
                            objectName: index % 2 === 0 ? "keyCell" : "keyMeaning"
                            anchors.centerIn: index % 2 === 0 ? parent : undefined
                            width: index % 2 === 1 ? parent.width : implicitWidth
                            text: modelData
                            // The keys in the monospace font, their meanings in the interface's own
                            // (a Label's, which an empty family would not give: it falls back to serif).
                            font.family: index % 2 === 0 ? "monospace" : interfaceFont.font.family
                            font.pixelSize: 12
                            wrapMode: index % 2 === 1 ? Text.WordWrap : Text.NoWrap
                        }
                    }
                }
            }
            Item { Layout.fillHeight: true }
        }
    }
    Component {
        id: page4
        ColumnLayout {
            spacing: 12
            Header { symbol: "\u2301"; title: "Shooting tethered"; subtitle: "Nikon Z 9 and other PTP cameras" }
            Body { text: "File \u25B8 Tether\u2026 (" + onboarding.shortcut("tether") + ") captures straight into a session folder and imports each frame as it lands." }
            ColumnLayout {
                spacing: 6
                Callout { text: "1.  Connect the camera with a USB-C data cable, directly to the computer (no hub)." }
                Callout { text: "2.  On the camera, set the USB mode to PC control / PTP (not mass storage). On a Z 9 this is under the Network menu \u25B8 USB data connection; the exact wording varies with firmware." }
                Callout { text: "3.  Set USB connection priority to Shooting if the camera offers it." }
                Callout { text: "4.  If another app (a photo importer, a vendor tool) grabs the camera, quit it first." }
            }
            Callout { text: "Tethering is new and has so far been confirmed on a single camera. If something misbehaves, the log (next page) tells us what the camera said."; color: tour.secondary }
            Item { Layout.fillHeight: true }
        }
    }
    Component {
        id: page5
        ColumnLayout {
            spacing: 12
            Header { symbol: "\u2699"; title: "Where things live" }
            ColumnLayout {
                spacing: 10
                Repeater {
                    model: onboarding.storageRows()
                    ColumnLayout {
                        required property var modelData
                        spacing: 1
                        Label { text: modelData.label; font.pixelSize: 12; font.weight: Font.Medium }
                        TextEdit {
                            text: modelData.place
                            readOnly: true
                            selectByMouse: true
                            font.family: "monospace"
                            font.pixelSize: 11
                            color: tour.secondary
                        }
                    }
                }
            }
            RowLayout {
                Button { objectName: "showLogFolder"; text: "Show Log Folder"; onClicked: onboarding.showFolder("logs") }
                Button { objectName: "showCatalogFolder"; text: "Show Catalog Folder"; onClicked: onboarding.showFolder("data") }
            }
            Callout { text: "Catalog backups are verified and rolling. Your original RAW files are never written to."; color: tour.secondary }
            Item { Layout.fillHeight: true }
        }
    }
    Component {
        id: page6
        ColumnLayout {
            spacing: 12
            Header { symbol: "\u2302"; title: "Your photos stay on your computer" }
            ColumnLayout {
                spacing: 8
                Check { text: "Nothing is uploaded. Photos, catalogs and edits never leave this computer." }
                Check { text: "No account and no tracking. Zelto can optionally share anonymous speed and crash data to help find slow spots, but only if you say yes: you are asked once, it is off until then, and Settings \u25B8 Privacy shows exactly what would be sent." }
                Check {
                    objectName: "networkRequests"
                    text: "The only network requests Zelto can make are the optional update check (only when a build has an update feed configured and you tick the box in Settings \u25B8 Updates), OpenStreetMap's place-name and map services for photos that carry GPS (coordinates rounded to about 1 km are sent to OpenStreetMap's Nominatim service to name the place, and the Info panel's map downloads OpenStreetMap tiles of the area around the photo while it is shown; switch both off in Settings \u25B8 General), and, only if you opt in, the anonymous data above."
                }
            }
            Item { Layout.fillHeight: true }
        }
    }
}
