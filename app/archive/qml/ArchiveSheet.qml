// The archive sheet: the review of what goes to the NAS with the choices
// to make, then the run's progress, its pause and its results. Every text
// and rule comes from `archiveSheet`; the run is `archiveModel`'s. The
// sheet keeps only whether the export-folder picker is open.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/zelto/controls/qml"

Popup {
    id: sheet
    objectName: "archiveSheet"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 580
    height: 600
    modal: true
    focus: true
    padding: 20
    closePolicy: Popup.NoAutoClose
    visible: archiveModel.isPresented
    onClosed: if (archiveModel.isPresented) archiveModel.close()

    property bool pickingExports: false
    readonly property var review: archiveSheet.review
    readonly property string stage: archiveSheet.stage
    readonly property var done: archiveSheet.finished

    component Caption: Label {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        font.pixelSize: 11
        opacity: 0.65
    }
    component Orange: Label {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        color: "#e08a00"
    }
    component IconLabel: RowLayout {
        property string symbol
        property string text
        property color tint: sheet.palette.windowText
        property bool bold: false
        spacing: 6
        ArchiveSymbol { symbol: parent.symbol; tint: parent.tint }
        Label {
            text: parent.text
            color: parent.tint
            font.bold: parent.bold
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
    }

    function startPressed() { if (review.startEnabled) archiveModel.requestStart() }
    function escapePressed() {
        if (stage === "running" || stage === "paused" || stage === "finished" || stage === "ready"
                || stage === "idle" || stage === "planning")
            archiveModel.close()
    }
    function returnPressed() {
        if (stage === "ready") startPressed()
        else if (stage === "paused") archiveModel.resume()
        else if (stage === "finished") archiveModel.close()
    }

    contentItem: ColumnLayout {
        spacing: 12
        focus: true
        Keys.onEscapePressed: sheet.escapePressed()
        Keys.onReturnPressed: sheet.returnPressed()
        Keys.onEnterPressed: sheet.returnPressed()

        Label {
            text: "Archive to NAS"
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }

        // ---- waiting -------------------------------------------------------
        ColumnLayout {
            objectName: "archivePlanning"
            visible: sheet.stage === "idle" || sheet.stage === "planning"
            Layout.fillWidth: true
            Layout.fillHeight: true
            RowLayout {
                BusyIndicator { running: parent.visible; Layout.preferredWidth: 24; Layout.preferredHeight: 24 }
                Label { text: "Looking at what there is to archive…" }
            }
            Item { Layout.fillHeight: true }
            RowLayout {
                Item { Layout.fillWidth: true }
                Button { text: "Cancel"; onClicked: archiveModel.close() }
            }
        }

        // ---- review ----------------------------------------------------------
        ColumnLayout {
            objectName: "archiveReview"
            visible: sheet.stage === "ready" && archiveSheet.reviewKind !== ""
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 8

            ScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: availableWidth
                clip: true
                ColumnLayout {
                    width: parent.width
                    spacing: 10
                    Loader {
                        Layout.fillWidth: true
                        sourceComponent: archiveSheet.reviewKind === "collection" ? collectionReview : folderReview
                    }

                    // The keep-or-move choice: before the exports of a collection.
                    Loader {
                        active: archiveSheet.reviewKind === "collection"
                        visible: active
                        Layout.fillWidth: true
                        sourceComponent: localChoice
                    }

                    // The exports of a collection.
                    ColumnLayout {
                        visible: archiveSheet.reviewKind === "collection"
                        spacing: 4
                        Layout.fillWidth: true
                        Label { text: "Exports"; font.bold: true }
                        Caption { visible: !!sheet.review.exportMissing; text: sheet.review.exportMissing || "" }
                        Switch {
                            objectName: "collectionExports"
                            visible: !!sheet.review.exportToggle
                            text: sheet.review.exportToggle || ""
                            checked: archiveModel.includeExports
                            onToggled: archiveModel.includeExports = checked
                        }
                        Caption {
                            visible: !!sheet.review.exportDestination
                            text: sheet.review.exportDestination || ""
                            elide: Text.ElideMiddle
                            maximumLineCount: 2
                        }
                        Button {
                            text: sheet.review.chooseExportLabel || ""
                            onClicked: sheet.pickingExports = true
                        }
                    }

                    MenuSeparator { Layout.fillWidth: true }
                    Label { objectName: "archiveTotal"; text: sheet.review.total || "" }
                    RowLayout {
                        objectName: "notConnectedRow"
                        visible: !!sheet.review.notConnected
                        IconLabel {
                            symbol: "externaldrive.badge.xmark"
                            text: "The archive volume is not connected."
                            tint: "#e08a00"
                        }
                        Button { text: "Connect…"; onClicked: archiveStatus.connectArchive() }
                    }
                    Label {
                        visible: !!sheet.review.notConnected && text !== ""
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        color: "#e0524a"
                        text: archiveStatus.connectProblem
                    }
                    IconLabel {
                        objectName: "lacksSpace"
                        visible: !!sheet.review.lacksSpace
                        symbol: "exclamationmark.triangle.fill"
                        text: "There is not enough free space on the NAS."
                        tint: "#e08a00"
                    }
                    Switch {
                        objectName: "folderExports"
                        visible: archiveSheet.reviewKind === "folder"
                        text: "Also archive the export folder next to it"
                        checked: archiveModel.includeExports
                        onToggled: archiveModel.includeExports = checked
                    }
                    Switch {
                        objectName: "backupToggle"
                        visible: archiveSheet.reviewKind === "folder"
                        enabled: !!sheet.review.backupEnabled
                        text: sheet.review.backupLabel || ""
                        checked: archiveModel.backUpExports
                        onToggled: archiveModel.backUpExports = checked
                    }
                    // The keep-or-move choice: last in a folder review.
                    Loader {
                        active: archiveSheet.reviewKind === "folder"
                        visible: active
                        Layout.fillWidth: true
                        sourceComponent: localChoice
                    }
                }
            }
            RowLayout {
                Item { Layout.fillWidth: true }
                Button { text: "Cancel"; onClicked: archiveModel.close() }
                Button {
                    objectName: "startButton"
                    text: sheet.review.startLabel || "Start Archive"
                    highlighted: true
                    enabled: !!sheet.review.startEnabled
                    onClicked: sheet.startPressed()
                }
            }
        }

        // ---- running -----------------------------------------------------------
        ColumnLayout {
            objectName: "archiveRunning"
            visible: sheet.stage === "running"
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 10
            readonly property var run: archiveSheet.running
            Label { objectName: "statusLine"; text: parent.run.statusLine; Layout.fillWidth: true; elide: Text.ElideRight }
            ProgressBar {
                Layout.fillWidth: true
                indeterminate: !parent.run.hasProgress
                value: parent.run.hasProgress ? parent.run.fraction : 0
            }
            Label { objectName: "progressLine"; visible: parent.run.hasProgress; text: parent.run.line || "" }
            Caption {
                visible: !!parent.run.currentFile
                text: parent.run.currentFile || ""
                elide: Text.ElideMiddle
                wrapMode: Text.NoWrap
            }
            Caption {
                text: "Each file is copied, then read back from the NAS and compared. Hide this and keep using Zelto meanwhile: the progress ring in the toolbar, the sidebar and the launcher show how far it is."
            }
            Item { Layout.fillHeight: true }
            RowLayout {
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "hideButton"
                    text: "Hide"
                    ToolTip.visible: hovered
                    ToolTip.text: "Keep archiving in the background. The progress ring in the toolbar brings this back."
                    onClicked: archiveModel.close()
                }
                Button {
                    objectName: "pauseButton"
                    text: archiveModel.isUserPaused ? "Resume" : "Pause"
                    onClicked: archiveModel.isUserPaused ? archiveModel.resume() : archiveModel.pause()
                }
                Button { objectName: "cancelArchive"; text: "Cancel Archive"; onClicked: archiveModel.cancel() }
            }
        }

        // ---- paused ------------------------------------------------------------
        ColumnLayout {
            objectName: "archivePaused"
            visible: sheet.stage === "paused"
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 10
            IconLabel { symbol: "externaldrive.badge.xmark"; text: archiveModel.pausedReason; tint: "#e08a00" }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                opacity: 0.65
                text: "Nothing was lost. Files that were already copied and verified stay on the NAS. Reconnect it and Resume continues where it stopped."
            }
            Label {
                visible: text !== ""
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: "#e0524a"
                text: archiveStatus.connectProblem
            }
            Item { Layout.fillHeight: true }
            RowLayout {
                Item { Layout.fillWidth: true }
                Button { text: "Close"; onClicked: archiveModel.close() }
                Button { text: "Connect…"; onClicked: archiveStatus.connectArchive() }
                Button { objectName: "resumeButton"; text: "Resume"; highlighted: true; onClicked: archiveModel.resume() }
            }
        }

        // ---- finished ------------------------------------------------------------
        ColumnLayout {
            objectName: "archiveFinished"
            visible: sheet.stage === "finished"
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 10
            IconLabel {
                objectName: "headline"
                visible: !!sheet.done.hasSummary
                symbol: sheet.done.isClean ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
                tint: sheet.done.isClean ? "#2e9e4f" : "#e08a00"
                text: sheet.done.headline || ""
                bold: true
            }
            ScrollView {
                visible: !!sheet.done.hasSummary
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: availableWidth
                clip: true
                ColumnLayout {
                    width: parent.width
                    spacing: 8
                    Repeater {
                        model: sheet.done.items || []
                        delegate: ColumnLayout {
                            id: itemBlock
                            required property var modelData
                            required property int index
                            Layout.fillWidth: true
                            Layout.bottomMargin: 4
                            spacing: 6
                            Label { text: itemBlock.modelData.name; font.bold: true }
                            Repeater {
                                model: itemBlock.modelData.destinations
                                delegate: RowLayout {
                                    required property var modelData
                                    spacing: 6
                                    Label { text: modelData.label; font.pixelSize: 11; opacity: 0.65; Layout.preferredWidth: 58 }
                                    TextEdit {
                                        objectName: "destinationPath"
                                        text: modelData.path
                                        readOnly: true
                                        selectByMouse: true
                                        font.pixelSize: 11
                                        color: sheet.palette.windowText
                                        // Lines break after a "/" (or a space or hyphen), inside a name only when it is wider than the line.
                                        wrapMode: Text.Wrap
                                        Layout.fillWidth: true
                                    }
                                    Button {
                                        objectName: "revealDestination"
                                        text: "Show in File Manager"
                                        flat: true
                                        enabled: archiveSheet.foundFolders.indexOf(modelData.path) >= 0
                                        onClicked: archiveSheet.reveal(modelData.path)
                                    }
                                }
                            }
                            Repeater {
                                model: itemBlock.modelData.reportLines
                                delegate: Label { required property var modelData; text: modelData; Layout.fillWidth: true; wrapMode: Text.WordWrap }
                            }
                            RowLayout {
                                spacing: 10
                                IconLabel { visible: !!itemBlock.modelData.duration; symbol: "clock"; text: itemBlock.modelData.duration || "" }
                                IconLabel { visible: !!itemBlock.modelData.freed; symbol: "internaldrive"; text: itemBlock.modelData.freed || ""; tint: "#2e9e4f" }
                            }
                            Repeater {
                                model: itemBlock.modelData.notes
                                delegate: Caption { required property var modelData; text: modelData }
                            }
                            Repeater {
                                model: itemBlock.modelData.groups
                                delegate: ArchiveGroupView {
                                    required property var modelData
                                    required property int index
                                    Layout.fillWidth: true
                                    group: modelData
                                    itemIndex: itemBlock.index
                                    groupIndex: index
                                    open: modelData.open
                                }
                            }
                        }
                    }
                    Label { objectName: "conflictsHeading"; visible: (sheet.done.conflicts || []).length > 0; text: "Already on the NAS with different content (not overwritten)"; font.bold: true }
                    Repeater {
                        model: sheet.done.conflicts || []
                        delegate: Caption { required property var modelData; text: modelData }
                    }
                    Label { objectName: "problemsHeading"; visible: (sheet.done.problems || []).length > 0; text: "Skipped or failed"; font.bold: true }
                    Repeater {
                        model: sheet.done.problems || []
                        delegate: Caption { required property var modelData; text: modelData }
                    }
                }
            }
            Item { visible: !sheet.done.hasSummary; Layout.fillHeight: true }
            RowLayout {
                Item { Layout.fillWidth: true }
                Button { objectName: "doneButton"; text: "Done"; highlighted: true; onClicked: archiveModel.close() }
            }
        }
    }

    Component {
        id: localChoice
        ColumnLayout {
            spacing: 4
            Layout.fillWidth: true
            Label { text: "Photos on this computer"; font.bold: true }
            RadioButton {
                objectName: "keepChoice"
                text: "Keep them here too"
                checked: archiveSheet.localChoice === "keep"
                onToggled: archiveSheet.localChoice = "keep"
            }
            RadioButton {
                objectName: "moveChoice"
                text: "Move them to the NAS"
                checked: archiveSheet.localChoice === "move"
                onToggled: archiveSheet.localChoice = "move"
            }
            Label {
                objectName: "localCaption"
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                font.pixelSize: 11
                text: sheet.review.localCaption || ""
                color: sheet.review.localChosen ? palette.placeholderText : "#e08a00"
            }
        }
    }

    Component {
        id: folderReview
        ColumnLayout {
            spacing: 10
            Repeater {
                model: sheet.review.items || []
                delegate: ColumnLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 3
                    IconLabel { symbol: "folder"; text: modelData.name; bold: true }
                    Label { text: modelData.counts; opacity: 0.65 }
                    Caption { text: modelData.destination; elide: Text.ElideMiddle; maximumLineCount: 2 }
                    Caption { visible: !!modelData.exports; text: modelData.exports || "" }
                    Orange { objectName: modelData.issues ? "itemIssues" : ""; visible: !!modelData.issues; text: modelData.issues || ""; font.pixelSize: 11 }
                }
            }
        }
    }

    Component {
        id: collectionReview
        ColumnLayout {
            spacing: 10
            ColumnLayout {
                spacing: 3
                IconLabel { symbol: sheet.review.smart ? "folder.badge.gearshape" : "folder"; text: sheet.review.name || ""; bold: true }
                Caption { text: sheet.review.destination || ""; elide: Text.ElideMiddle; maximumLineCount: 2 }
                Caption { visible: !!sheet.review.smart; text: "A smart collection is archived as the photos it holds right now." }
                Caption { visible: !!sheet.review.archivedBefore; text: sheet.review.archivedBefore || "" }
            }
            ColumnLayout {
                spacing: 3
                Repeater {
                    model: sheet.review.countRows || []
                    delegate: RowLayout {
                        required property var modelData
                        spacing: 6
                        Label {
                            text: modelData.count
                            font.bold: true
                            horizontalAlignment: Text.AlignRight
                            Layout.minimumWidth: 34
                        }
                        Label { text: modelData.label; color: modelData.orange ? "#e08a00" : palette.windowText }
                    }
                }
            }
            ColumnLayout {
                objectName: "rejectedSection"
                visible: !!sheet.review.rejectedTitle
                spacing: 4
                Label { text: sheet.review.rejectedTitle || ""; font.bold: true }
                Repeater {
                    model: [{ tag: "leave", text: "Leave them on this computer, not archived" },
                            { tag: "archive", text: "Archive them like the others" },
                            { tag: "delete", text: "Move them to the Trash and remove them from the library" }]
                    delegate: RadioButton {
                        required property var modelData
                        text: modelData.text
                        checked: archiveSheet.rejectedChoice === modelData.tag
                        onToggled: archiveSheet.rejectedChoice = modelData.tag
                    }
                }
                Label {
                    visible: text !== ""
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    font.pixelSize: 11
                    text: sheet.review.rejectedCaption || ""
                    color: archiveSheet.rejectedChoice === "" ? "#e08a00" : palette.placeholderText
                }
            }
        }
    }

    // The confirmation before local files are removed or photos trashed.
    Dialog {
        id: confirm
        objectName: "archiveConfirm"
        parent: Overlay.overlay
        anchors.centerIn: parent
        // Wide enough for its buttons side by side, within the window.
        width: Math.min(Math.max(460, confirmButtons.implicitWidth), parent ? parent.width - 24 : 460)
        modal: true
        visible: archiveModel.confirmDelete
        title: sheet.review.confirmTitle || ""
        onClosed: archiveModel.confirmDelete = false
        contentItem: Label {
            wrapMode: Text.WordWrap
            text: "Every file is copied, read back from the NAS and compared by SHA-256 first. Only then are the local files removed, and only if each one is unchanged. The library keeps your edits and ratings and shows the photos as Offline when the NAS is not connected."
        }
        footer: DialogButtonBox {
            id: confirmButtons
            Button {
                objectName: "confirmAction"
                text: sheet.review.confirmAction || ""
                onClicked: { archiveModel.confirmDelete = false; archiveModel.start() }
            }
            Button {
                objectName: "confirmKeep"
                visible: !!sheet.review.confirmOfferKeep
                text: "Archive and Keep Local Copy"
                onClicked: archiveSheet.keepAndStart()
            }
            Button {
                text: "Cancel"
                onClicked: archiveModel.confirmDelete = false
            }
        }
    }

    FolderPicker {
        id: exportPicker
        purpose: "export"
        title: "Choose Export Folder"
        visible: sheet.pickingExports
        onAccepted: {
            sheet.pickingExports = false
            archiveSheet.chooseExportFolder(selectedFolder)
        }
        onRejected: sheet.pickingExports = false
    }
}
