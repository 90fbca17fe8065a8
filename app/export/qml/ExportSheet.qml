// The export sheet: a modal sheet over the library window in which every
// control reads and writes a field of `exportModel` and every button calls
// one of its operations; the sheet keeps only which open panel is showing.
// `library` gives the number of target photos and is handed to the export
// operations. While an export runs the form is inert and the footer offers
// Cancel Export and Hide (Escape); Hide leaves the export running. After an
// export into a folder the footer offers, once per folder and launch, to
// back that folder up through the archive model.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/zelto/controls/qml"

Popup {
    id: sheet
    objectName: "exportSheet"
    parent: Overlay.overlay
    anchors.centerIn: parent
    // At most the window's size less a margin: the content scrolls in a smaller window.
    width: Math.min(520, parent ? parent.width - 24 : 520)
    height: Math.min(640, parent ? parent.height - 24 : 640)
    modal: true
    padding: 0
    closePolicy: Popup.NoAutoClose
    visible: exportModel.isPresented
    onOpened: exportModel.refreshEventContext(library)
    onClosed: {
        pickingFolder = false
        pickingWatermark = false
        exportModel.isPresented = false
    }

    property bool pickingFolder: false
    property bool pickingWatermark: false
    readonly property bool running: exportModel.isRunning
    readonly property string templateError: {
        exportModel.filenameTemplate
        exportModel.folderTemplate
        return exportModel.templateErrorText()
    }
    readonly property bool hasDestination: exportModel.destination !== ""
    // The archive model where the application gives one (it decides and runs the backup).
    readonly property var archive: typeof archiveModel !== "undefined" ? archiveModel : null
    // After a finished export into a folder, the offer to back that folder up, once per launch.
    readonly property bool offersBackup: {
        if (sheet.running || !exportModel.message.startsWith("Exported") || !sheet.hasDestination) return false
        if (sheet.archive === null) return false
        sheet.archive.offeredBackups
        sheet.archive.stageName
        sheet.archive.exportBackupName
        return sheet.archive.shouldOfferExportBackup(exportModel.destination)
    }
    // Return in a text field is the field's (the preset name saves), not Export's.
    readonly property bool typing: {
        const focused = form.Window.activeFocusItem
        return focused !== null && "echoMode" in focused
    }

    // A row of exclusive buttons standing for one enumeration.
    component Segmented: RowLayout {
        id: seg
        property var choices: []   // [{value, label}]
        property var current
        signal chosen(var value)
        spacing: 0
        Repeater {
            model: seg.choices
            Button {
                required property var modelData
                objectName: seg.objectName + "." + modelData.label
                text: modelData.label
                highlighted: seg.current === modelData.value
                onClicked: seg.chosen(modelData.value)
            }
        }
    }
    // A pop-up picker over [{value, label}].
    component Picker: ComboBox {
        property var current
        signal chosen(var value)
        textRole: "label"
        valueRole: "value"
        currentIndex: { count; return indexOfValue(current) }
        onActivated: chosen(currentValue)
        Layout.fillWidth: true
    }
    // "Label 20 %" over a slider of whole numbers.
    component LabelledSlider: ColumnLayout {
        id: ls
        property string title
        property string unit: ""
        property real value
        property real from: 0
        property real to: 100
        signal moved(real value)
        spacing: 0
        Layout.fillWidth: true
        Label { objectName: ls.objectName + "Label"; text: ls.title + " " + Math.trunc(ls.value) + ls.unit }
        Slider {
            objectName: ls.objectName + "Slider"
            Layout.fillWidth: true
            from: ls.from
            to: ls.to
            stepSize: 1
            snapMode: Slider.SnapAlways
            value: ls.value
            onMoved: ls.moved(value)
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ScrollView {
            id: form
            objectName: "exportForm"
            Layout.fillWidth: true
            Layout.fillHeight: true
            enabled: !sheet.running
            contentWidth: availableWidth
            clip: true

            ColumnLayout {
                width: form.availableWidth
                spacing: 10

                GroupBox {
                    title: "Preset"
                    Layout.fillWidth: true
                    Layout.margins: 10
                    Layout.bottomMargin: 0
                    ColumnLayout {
                        anchors.fill: parent
                        Picker {
                            objectName: "presetPicker"
                            model: exportModel.presets.map(p => ({value: p.id, label: p.name}))
                            current: exportModel.selectedPresetID
                            onChosen: (v) => exportModel.selectedPresetID = v
                        }
                        RowLayout {
                            TextField {
                                objectName: "presetName"
                                Layout.fillWidth: true
                                placeholderText: "Save current settings as\u2026"
                                text: exportModel.newPresetName
                                onTextEdited: exportModel.newPresetName = text
                                onAccepted: exportModel.savePreset()
                            }
                            Button {
                                objectName: "savePreset"
                                text: "Save"
                                enabled: exportModel.newPresetName !== ""
                                onClicked: exportModel.savePreset()
                            }
                            Button {
                                objectName: "deletePreset"
                                text: "Delete"
                                palette.buttonText: "#d03030"
                                enabled: !exportModel.isBuiltIn(exportModel.selectedPresetID)
                                opacity: enabled ? 1 : 0.45
                                onClicked: exportModel.deleteSelectedPreset()
                            }
                        }
                    }
                }

                GroupBox {
                    title: "Image"
                    Layout.fillWidth: true
                    Layout.leftMargin: 10
                    Layout.rightMargin: 10
                    ColumnLayout {
                        anchors.fill: parent
                        Segmented {
                            objectName: "format"
                            choices: [{value: "JPEG", label: "JPEG"}, {value: "TIFF", label: "TIFF"},
                                      {value: "PNG", label: "PNG"}]
                            current: exportModel.formatKind
                            onChosen: (v) => exportModel.formatKind = v
                        }
                        LabelledSlider {
                            objectName: "quality"
                            visible: exportModel.formatKind === "JPEG"
                            title: "Quality"
                            from: 1
                            value: exportModel.quality
                            onMoved: (v) => exportModel.quality = v
                        }
                        CheckBox {
                            objectName: "sixteenBit"
                            visible: exportModel.formatKind !== "JPEG"
                            text: "16 bit"
                            checked: exportModel.sixteenBit
                            onToggled: exportModel.sixteenBit = checked
                        }
                        RowLayout {
                            CheckBox {
                                objectName: "limitSize"
                                text: "Limit long edge"
                                checked: exportModel.limitSize
                                onToggled: exportModel.limitSize = checked
                            }
                            TextField {
                                objectName: "pixels"
                                visible: exportModel.limitSize
                                Layout.preferredWidth: 90
                                placeholderText: "Pixels"
                                text: exportModel.formatPixels(exportModel.longEdge)
                                onEditingFinished: {
                                    exportModel.setLongEdgeText(text)
                                    text = Qt.binding(() => exportModel.formatPixels(exportModel.longEdge))
                                }
                            }
                        }
                        RowLayout {
                            Label { text: "Colour space" }
                            Picker {
                                objectName: "colorSpace"
                                model: [{value: "sRGB", label: "sRGB"}, {value: "displayP3", label: "Display P3"},
                                        {value: "adobeRGB", label: "Adobe RGB"}]
                                current: exportModel.colorSpace
                                onChosen: (v) => exportModel.colorSpace = v
                            }
                        }
                        RowLayout {
                            Label { text: "Output sharpening" }
                            Picker {
                                objectName: "sharpening"
                                model: [{value: "none", label: "None"}, {value: "screen", label: "Screen"},
                                        {value: "print", label: "Print"}]
                                current: exportModel.sharpening
                                onChosen: (v) => exportModel.sharpening = v
                            }
                        }
                    }
                }

                GroupBox {
                    title: "Watermark"
                    Layout.fillWidth: true
                    Layout.leftMargin: 10
                    Layout.rightMargin: 10
                    ColumnLayout {
                        anchors.fill: parent
                        Segmented {
                            objectName: "watermarkKind"
                            choices: [{value: "None", label: "None"}, {value: "Text", label: "Text"},
                                      {value: "Image", label: "Image"}]
                            current: exportModel.watermarkKind
                            onChosen: (v) => exportModel.watermarkKind = v
                        }
                        TextField {
                            objectName: "watermarkText"
                            visible: exportModel.watermarkKind === "Text"
                            Layout.fillWidth: true
                            placeholderText: "Text, e.g. \u00A9 Your Name"
                            text: exportModel.watermarkText
                            onTextEdited: exportModel.watermarkText = text
                        }
                        RowLayout {
                            visible: exportModel.watermarkKind === "Text"
                            Label { text: "Text colour" }
                            Segmented {
                                objectName: "textColour"
                                choices: [{value: true, label: "White"}, {value: false, label: "Black"}]
                                current: exportModel.watermarkLightText
                                onChosen: (v) => exportModel.watermarkLightText = v
                            }
                        }
                        RowLayout {
                            visible: exportModel.watermarkKind === "Image"
                            Label {
                                objectName: "watermarkImage"
                                Layout.fillWidth: true
                                elide: Text.ElideMiddle
                                readonly property string path: exportModel.watermarkImagePath
                                text: path === "" ? "No image chosen" : path.substring(path.lastIndexOf("/") + 1)
                                opacity: path === "" ? 0.55 : 1
                            }
                            Button {
                                objectName: "chooseWatermark"
                                text: "Choose\u2026"
                                onClicked: sheet.pickingWatermark = true
                            }
                        }
                        ColumnLayout {
                            objectName: "placement"
                            visible: exportModel.watermarkKind !== "None"
                            Layout.fillWidth: true
                            RowLayout {
                                Label { text: "Position" }
                                Picker {
                                    objectName: "position"
                                    model: exportModel.watermarkPositions()
                                    current: exportModel.watermarkPosition
                                    onChosen: (v) => exportModel.watermarkPosition = v
                                }
                            }
                            LabelledSlider {
                                objectName: "size"
                                title: "Size"
                                unit: " %"
                                from: 1
                                value: exportModel.watermarkSize
                                onMoved: (v) => exportModel.watermarkSize = v
                            }
                            LabelledSlider {
                                objectName: "opacity"
                                title: "Opacity"
                                unit: " %"
                                value: exportModel.watermarkOpacity
                                onMoved: (v) => exportModel.watermarkOpacity = v
                            }
                            LabelledSlider {
                                objectName: "margin"
                                title: "Margin"
                                unit: " %"
                                to: 25
                                value: exportModel.watermarkMargin
                                onMoved: (v) => exportModel.watermarkMargin = v
                            }
                        }
                    }
                }

                GroupBox {
                    title: "Metadata"
                    Layout.fillWidth: true
                    Layout.leftMargin: 10
                    Layout.rightMargin: 10
                    ColumnLayout {
                        anchors.fill: parent
                        RowLayout {
                            Label { text: "Include" }
                            Picker {
                                objectName: "metadataMode"
                                model: [{value: "keepAll", label: "All"},
                                        {value: "stripLocation", label: "Without location"},
                                        {value: "stripAll", label: "None"}]
                                current: exportModel.metadataMode
                                onChosen: (v) => exportModel.metadataMode = v
                            }
                        }
                        TextField {
                            objectName: "copyright"
                            Layout.fillWidth: true
                            placeholderText: "Copyright"
                            text: exportModel.copyright
                            onTextEdited: exportModel.copyright = text
                        }
                        TextField {
                            objectName: "creator"
                            Layout.fillWidth: true
                            placeholderText: "Creator"
                            text: exportModel.creator
                            onTextEdited: exportModel.creator = text
                        }
                    }
                }

                GroupBox {
                    title: "Destination"
                    Layout.fillWidth: true
                    Layout.leftMargin: 10
                    Layout.rightMargin: 10
                    Layout.bottomMargin: 10
                    ColumnLayout {
                        anchors.fill: parent
                        RowLayout {
                            Label {
                                objectName: "destinationText"
                                Layout.fillWidth: true
                                elide: Text.ElideMiddle
                                text: sheet.hasDestination ? exportModel.destination : "No folder chosen"
                                opacity: sheet.hasDestination ? 1 : 0.55
                            }
                            Button {
                                objectName: "chooseDestination"
                                text: "Choose\u2026"
                                onClicked: sheet.pickingFolder = true
                            }
                        }
                        Label {
                            objectName: "eventFolderNote"
                            visible: {
                                exportModel.destination
                                exportModel.eventContext
                                return exportModel.isEventExportFolderValue()
                            }
                            text: "This event's export folder. It is created when you export."
                            font.pixelSize: 11
                            opacity: 0.55
                        }
                        TextField {
                            objectName: "filenameTemplate"
                            Layout.fillWidth: true
                            placeholderText: "File name"
                            text: exportModel.filenameTemplate
                            onTextEdited: exportModel.filenameTemplate = text
                        }
                        TextField {
                            objectName: "folderTemplate"
                            Layout.fillWidth: true
                            placeholderText: "Sub-folder (optional)"
                            text: exportModel.folderTemplate
                            onTextEdited: exportModel.folderTemplate = text
                        }
                        Label {
                            objectName: "templateHint"
                            Layout.fillWidth: true
                            wrapMode: Text.WordWrap
                            font.pixelSize: 11
                            color: sheet.templateError !== "" ? "#e03030" : palette.windowText
                            opacity: sheet.templateError !== "" ? 1 : 0.55
                            text: sheet.templateError !== "" ? sheet.templateError
                                  : "Tokens: {name} {seq:3} {date:yyyyMMdd} {camera} {rating} {label}"
                        }
                        RowLayout {
                            Label { text: "If a file exists" }
                            Picker {
                                objectName: "collision"
                                model: [{value: "rename", label: "Rename"}, {value: "overwrite", label: "Overwrite"},
                                        {value: "skip", label: "Skip"}]
                                current: exportModel.collision
                                onChosen: (v) => exportModel.collision = v
                            }
                        }
                    }
                }
            }
        }

        Rectangle { Layout.fillWidth: true; height: 1; color: palette.mid }

        ColumnLayout {
            objectName: "footer"
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 8

            ColumnLayout {
                objectName: "progressRow"
                visible: sheet.running && exportModel.progress !== undefined
                Layout.fillWidth: true
                spacing: 2
                ProgressBar {
                    Layout.fillWidth: true
                    from: 0
                    to: 1
                    value: exportModel.progress !== undefined ? exportModel.progress.fractionCompleted : 0
                }
                Label {
                    objectName: "progressText"
                    text: { exportModel.progress; return exportModel.progressText() }
                }
            }
            Label {
                objectName: "messageText"
                visible: exportModel.message !== ""
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: exportModel.message
                color: exportModel.failures.length > 0 ? "#e08a00" : palette.windowText
                opacity: exportModel.failures.length > 0 ? 1 : 0.65
            }
            RowLayout {
                objectName: "backupOffer"
                visible: sheet.offersBackup
                Layout.fillWidth: true
                Label { text: "\u26C1"; font.pixelSize: 15 }  // a drive
                Label {
                    objectName: "backupOfferText"
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    text: sheet.archive !== null ? "Back up this export folder to " + sheet.archive.exportBackupName + "?" : ""
                }
                Button {
                    objectName: "backupNotNow"
                    text: "Not Now"
                    onClicked: sheet.archive.declineExportBackup(exportModel.destination)
                }
                Button {
                    objectName: "backupStart"
                    text: "Back Up"
                    onClicked: sheet.archive.startExportBackup(exportModel.destination)
                }
            }
            ScrollView {
                id: failuresScroll
                objectName: "failuresList"
                visible: exportModel.failures.length > 0
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(failureColumn.implicitHeight, 70)
                ScrollBar.vertical.policy: ScrollBar.AlwaysOn
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                clip: true
                Column {
                    id: failureColumn
                    // Each line whole: wrapped at the list's width, never cut off.
                    width: failuresScroll.availableWidth
                    Repeater {
                        model: exportModel.failures
                        Label {
                            required property string modelData
                            width: failureColumn.width
                            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                            text: modelData
                            font.pixelSize: 11
                        }
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Label {
                    objectName: "photoCount"
                    text: exportModel.photoCount(library.targetCount)
                    opacity: 0.65
                }
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "cancelExport"
                    visible: sheet.running
                    text: "Cancel Export"
                    palette.buttonText: "#d03030"
                    onClicked: exportModel.cancelExport()
                }
                Button {
                    objectName: "hide"
                    visible: sheet.running
                    text: "Hide"
                    ToolTip.visible: hovered
                    ToolTip.text: "Keep exporting in the background. The progress ring in the toolbar brings this back."
                    onClicked: exportModel.isPresented = false
                }
                Button {
                    objectName: "close"
                    visible: !sheet.running
                    text: "Close"
                    onClicked: exportModel.isPresented = false
                }
                Button {
                    objectName: "exportOriginals"
                    text: "Export Originals"
                    enabled: !sheet.running && sheet.hasDestination
                    ToolTip.visible: hovered
                    ToolTip.text: "Copy the untouched original files and sidecars (as shot) to the destination folder"
                    onClicked: exportModel.exportOriginals(library)
                }
                Button {
                    objectName: "export"
                    text: "Export"
                    highlighted: true
                    enabled: !sheet.running && sheet.hasDestination && sheet.templateError === ""
                    onClicked: exportModel.startExport(library)
                }
            }
        }
    }

    Shortcut {
        sequence: "Escape"
        enabled: sheet.visible && sheet.running
        onActivated: exportModel.isPresented = false
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: sheet.visible && !sheet.running && !sheet.typing && sheet.hasDestination && sheet.templateError === ""
        onActivated: exportModel.startExport(library)
    }

    FolderPicker {
        id: folderPanel
        objectName: "destinationPicker"
        title: "Choose a destination folder"
        purpose: "export"
        onAccepted: {
            exportModel.chooseDestination(selectedFolder)
            sheet.pickingFolder = false
        }
        onRejected: sheet.pickingFolder = false
    }
    FolderPicker {
        id: watermarkPanel
        objectName: "watermarkPicker"
        title: "Choose a watermark image"
        fileMode: "open"
        purpose: "watermark"
        nameFilters: ["Images (*.png *.jpg *.jpeg *.tif *.tiff *.webp *.bmp *.gif)"]
        onAccepted: {
            exportModel.chooseWatermarkImage(selectedFile)
            sheet.pickingWatermark = false
        }
        onRejected: sheet.pickingWatermark = false
    }
    onPickingFolderChanged: if (pickingFolder) {
        folderPanel.startFolder = exportModel.pickerFolder
        folderPanel.open()
    }
    onPickingWatermarkChanged: if (pickingWatermark) watermarkPanel.open()
}
