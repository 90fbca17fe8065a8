// The ingest sheet: copy photos from a card or any folder into dated
// folders. Every control reads and writes a field of `ingest` and every
// button calls one of its operations; the sheet keeps only which folder
// panel is showing. While a copy runs the form is inert and the footer
// offers Pause / Resume and Cancel.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/zelto/controls/qml"
import "symbols.js" as Symbols

Popup {
    id: sheet
    objectName: "ingestSheet"
    parent: Overlay.overlay
    anchors.centerIn: parent
    // At most the window's size less a margin: the content scrolls in a smaller window.
    width: Math.min(640, parent ? parent.width - 24 : 640)
    height: Math.min(720, parent ? parent.height - 24 : 720)
    modal: true
    padding: 0
    closePolicy: Popup.NoAutoClose
    visible: ingest.isPresented
    onOpened: ingest.startCardWatch()
    onClosed: {
        pickingSource = false
        pickingDestination = false
        ingest.stopCardWatch()
        ingest.isPresented = false
    }

    property bool pickingSource: false
    property bool pickingDestination: false
    readonly property color secondary: Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.6)
    readonly property color orange: "#e08a00"

    function toneColor(tone) {
        if (tone === "green") return "#2e9d46"
        if (tone === "orange") return orange
        if (tone === "secondary") return secondary
        return palette.windowText
    }

    component SectionTitle: Label { Layout.topMargin: 12; font.bold: true }
    component Caption: Label { font.pixelSize: 11; color: sheet.secondary }
    component PathLabel: Label {
        property string path
        property string none
        text: path !== "" ? path : none
        color: path !== "" ? palette.windowText : sheet.secondary
        elide: Text.ElideMiddle
        Layout.fillWidth: true
    }
    component LabelledField: RowLayout {
        id: labelled
        property alias label: caption.text
        property alias fieldName: input.objectName
        property string value
        signal edited(string text)
        Layout.fillWidth: true
        Label { id: caption; Layout.preferredWidth: Math.max(150, implicitWidth) }
        TextField {
            id: input
            Layout.fillWidth: true
            selectByMouse: true
            text: labelled.value
            onTextEdited: labelled.edited(text)
        }
    }

    contentItem: ColumnLayout {
        spacing: 0

        ScrollView {
            id: formScroll
            objectName: "formScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true

            ColumnLayout {
                id: form
                objectName: "ingestForm"
                enabled: !ingest.isRunning
                width: formScroll.availableWidth - 32
                x: 16
                spacing: 6

                SectionTitle { text: "Source" }
                RowLayout {
                    Layout.fillWidth: true
                    PathLabel { objectName: "sourcePath"; path: ingest.source; none: "No source chosen" }
                    Button {
                        id: cardsButton
                        objectName: "cardsButton"
                        visible: ingest.cards.length > 0
                        text: "Cards"
                        onClicked: cardsMenu.open()
                        FittedMenu {
                            id: cardsMenu
                            y: cardsButton.height
                            Instantiator {
                                model: ingest.cards
                                delegate: MenuItem {
                                    required property var modelData
                                    required property int index
                                    text: modelData.name
                                    onTriggered: ingest.chooseCard(index)
                                }
                                onObjectAdded: (index, object) => cardsMenu.insertItem(index, object)
                                onObjectRemoved: (index, object) => cardsMenu.removeItem(object)
                            }
                        }
                    }
                    Button {
                        objectName: "chooseSource"
                        text: "Choose…"
                        onClicked: { sheet.pickingSource = true; sourcePanel.open() }
                    }
                }

                SectionTitle { text: "Destination" }
                RowLayout {
                    Layout.fillWidth: true
                    PathLabel { objectName: "destinationPath"; path: ingest.destination; none: "No folder chosen" }
                    Button {
                        objectName: "chooseDestination"
                        text: "Choose…"
                        onClicked: { sheet.pickingDestination = true; destinationPanel.open() }
                    }
                }
                LabelledField {
                    label: "Sub-folder"
                    fieldName: "folderTemplate"
                    value: ingest.folderTemplate
                    onEdited: text => ingest.folderTemplate = text
                }
                LabelledField {
                    label: "File name"
                    fieldName: "filenameTemplate"
                    value: ingest.filenameTemplate
                    onEdited: text => ingest.filenameTemplate = text
                }
                Label {
                    objectName: "templateHelp"
                    font.pixelSize: 11
                    readonly property bool failed: ingest.templateError !== ""
                    text: failed ? ingest.templateError : "Tokens: {name} {seq:4} {date:yyyyMMdd} {camera} {lens} {rating}"
                    color: failed ? "#e03030" : sheet.secondary
                }
                RowLayout {
                    Label { text: "If a file exists"; Layout.preferredWidth: 150 }
                    ComboBox {
                        objectName: "collision"
                        readonly property var values: ["rename", "skip", "overwrite"]
                        model: ["Rename", "Skip", "Overwrite"]
                        currentIndex: values.indexOf(ingest.collision)
                        onActivated: index => ingest.collision = values[index]
                    }
                }

                SectionTitle { text: "Options" }
                CheckBox {
                    objectName: "includeCompanions"
                    text: "Copy matching JPEG / XMP / video files"
                    checked: ingest.includeCompanions
                    onToggled: ingest.includeCompanions = checked
                }
                CheckBox {
                    objectName: "detectDuplicates"
                    text: "Skip photos already in the catalog or destination"
                    checked: ingest.detectDuplicates
                    onToggled: ingest.detectDuplicates = checked
                }
                CheckBox {
                    objectName: "verify"
                    text: "Verify every copy (recommended)"
                    checked: ingest.verify
                    onToggled: ingest.verify = checked
                }
                CheckBox {
                    objectName: "lowercaseExtensions"
                    text: "Lower-case file extensions"
                    checked: ingest.lowercaseExtensions
                    onToggled: ingest.lowercaseExtensions = checked
                }
                LabelledField {
                    label: "Creator (written to each photo's sidecar)"
                    fieldName: "creator"
                    value: ingest.creator
                    onEdited: text => ingest.creator = text
                }
                LabelledField {
                    label: "Copyright"
                    fieldName: "copyright"
                    value: ingest.copyright
                    onEdited: text => ingest.copyright = text
                }

                SectionTitle { text: "Photos"; visible: ingest.hasPlan }
                Label { objectName: "planSummary"; visible: ingest.hasPlan; text: ingest.planSummary }
                ListView {
                    id: rows
                    objectName: "planRows"
                    visible: ingest.hasPlan
                    Layout.fillWidth: true
                    Layout.preferredHeight: 170
                    clip: true
                    spacing: 2
                    model: ingest.rows
                    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
                    delegate: RowLayout {
                        required property var modelData
                        width: rows.width - 14
                        spacing: 6
                        CheckBox {
                            objectName: "select." + modelData.name
                            checked: modelData.selected
                            enabled: modelData.selectable
                            onToggled: ingest.setItemSelected(modelData.id, checked)
                        }
                        ColumnLayout {
                            spacing: 0
                            Layout.fillWidth: true
                            Label { text: modelData.name }
                            Caption {
                                text: "\u2192 " + modelData.relativePath
                                elide: Text.ElideMiddle
                                Layout.fillWidth: true
                            }
                        }
                        Label {
                            objectName: "status." + modelData.name
                            text: modelData.statusSymbol !== "" ? Symbols.glyph(modelData.statusSymbol) : modelData.statusText
                            font.pixelSize: modelData.statusSymbol !== "" ? 14 : 11
                            color: sheet.toneColor(modelData.statusTone)
                        }
                    }
                }
                Caption { objectName: "moreRows"; visible: ingest.hasPlan && text !== ""; text: ingest.moreRows }
                Item { Layout.preferredHeight: 8 }
            }
        }

        Rectangle { Layout.fillWidth: true; height: 1; color: palette.mid }

        ColumnLayout {
            objectName: "ingestFooter"
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 8

            ProgressBar {
                objectName: "copyProgress"
                visible: ingest.isRunning && ingest.hasProgress
                Layout.fillWidth: true
                from: 0
                to: 1
                value: ingest.fraction
            }
            Label {
                objectName: "progressLine"
                visible: ingest.isRunning && ingest.hasProgress
                text: ingest.progressLine
            }
            Label {
                objectName: "message"
                visible: ingest.hasMessage
                text: ingest.message
                color: ingest.failures.length > 0 ? sheet.orange : sheet.secondary
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }
            ScrollView {
                objectName: "failures"
                visible: ingest.failures.length > 0
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(60, failureColumn.implicitHeight)
                clip: true
                // Kept in sight whenever the lines do not all fit.
                ScrollBar.vertical.policy: failureColumn.implicitHeight > height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                Column {
                    id: failureColumn
                    Repeater {
                        model: ingest.failures
                        Caption { required property string modelData; text: modelData }
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "pauseResume"
                    visible: ingest.isRunning
                    text: "Pause / Resume"
                    onClicked: ingest.togglePause()
                }
                Button {
                    objectName: "cancelCopy"
                    visible: ingest.isRunning
                    text: "Cancel"
                    palette.buttonText: "#d03030"
                    onClicked: ingest.cancelCopy()
                }
                Button {
                    objectName: "close"
                    visible: !ingest.isRunning
                    text: "Close"
                    onClicked: ingest.isPresented = false
                }
                Button {
                    objectName: "scan"
                    visible: !ingest.isRunning
                    text: ingest.hasPlan ? "Rescan" : "Scan"
                    enabled: ingest.canScan
                    onClicked: ingest.startPlanning()
                }
                Button {
                    id: copyButton
                    objectName: "copy"
                    visible: !ingest.isRunning
                    text: "Copy " + ingest.copyCount + " Photos"
                    enabled: ingest.hasPlan && ingest.copyCount > 0
                    highlighted: true
                    onClicked: ingest.startCopy()
                }
            }
        }
    }

    // Return presses the copy button.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: sheet.visible && copyButton.visible && copyButton.enabled
        onActivated: ingest.startCopy()
    }

    FolderPicker {
        id: sourcePanel
        purpose: "card"
        title: "Choose a folder to copy from"
        acceptLabel: "Choose"
        startFolder: ingest.folderDialogStart()
        onAccepted: { ingest.chooseSource(selectedFolder); sheet.pickingSource = false }
        onRejected: sheet.pickingSource = false
    }
    FolderPicker {
        id: destinationPanel
        purpose: "ingest"
        title: "Choose a destination folder"
        acceptLabel: "Choose"
        onAccepted: { ingest.chooseDestination(selectedFolder); sheet.pickingDestination = false }
        onRejected: sheet.pickingDestination = false
    }
}
