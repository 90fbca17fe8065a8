// The merge sheet: the photos picked for an HDR merge or a panorama, the
// options of that kind, the result's name and folder. Every control reads
// and writes a property of `mergeModel`; the run is the model's. The sheet
// keeps only whether the folder chooser is open.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/zelto/controls/qml"

Popup {
    id: sheet
    objectName: "mergeSheet"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 520
    modal: true
    focus: true  // Escape closes the sheet only while it holds the focus
    padding: 0
    closePolicy: Popup.CloseOnEscape
    visible: mergeModel.isPresented
    onClosed: {
        choosingFolder = false
        mergeModel.isPresented = false
    }

    property bool choosingFolder: false
    readonly property bool hdr: mergeModel.kind === "hdr"

    function runMerge() {
        if (mergeModel.canRun()) mergeModel.run(library)
    }

    contentItem: ColumnLayout {
        id: column
        spacing: 0

        Label {
            objectName: "mergeTitle"
            text: mergeModel.title
            font.pixelSize: 20
            font.weight: Font.DemiBold
            Layout.fillWidth: true
            Layout.topMargin: 20
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 4
        }
        RowLayout {
            objectName: "mergeNote"
            visible: mergeModel.note !== ""
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 6
            ToolButton {
                objectName: "mergeNoteIcon"
                focusPolicy: Qt.NoFocus
                background: null
                icon.source: "qrc:/zelto/controls/qml/icons/" + (mergeModel.noteIsWarning ? "exclamationmark.triangle" : "info.circle") + ".svg"
                icon.color: mergeModel.noteIsWarning ? "orange" : palette.placeholderText
                icon.width: 16
                icon.height: 16
            }
            Label {
                objectName: "mergeNoteText"
                text: mergeModel.note
                wrapMode: Text.WordWrap
                color: mergeModel.noteIsWarning ? "orange" : palette.placeholderText
                Layout.fillWidth: true
            }
        }

        GroupBox {
            title: qsTr("Photos")
            Layout.fillWidth: true
            Layout.margins: 12
            ColumnLayout {
                anchors.fill: parent
                Repeater {
                    objectName: "mergeSources"
                    model: mergeModel.sources
                    RowLayout {
                        required property var modelData
                        Layout.fillWidth: true
                        Label {
                            text: modelData.name
                            elide: Text.ElideMiddle
                            Layout.fillWidth: true
                        }
                        Label {
                            objectName: "exposure." + modelData.name
                            visible: text !== ""
                            text: modelData.exposureText
                            font.pixelSize: 11
                            color: palette.placeholderText
                        }
                    }
                }
            }
        }

        GroupBox {
            objectName: "mergeSection"
            visible: sheet.hdr
            title: qsTr("Merge")
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            GridLayout {
                anchors.fill: parent
                columns: 2
                Label { text: qsTr("Alignment") }
                ComboBox {
                    objectName: "alignmentPicker"
                    model: mergeModel.alignmentNames
                    currentIndex: mergeModel.alignment
                    onActivated: index => mergeModel.alignment = index
                    Layout.fillWidth: true
                }
                Label { text: qsTr("Ghost removal") }
                Label {
                    objectName: "strengthText"
                    text: mergeModel.strengthText
                    color: palette.placeholderText
                    Layout.alignment: Qt.AlignRight
                }
                Slider {
                    objectName: "deghostSlider"
                    Accessible.name: qsTr("Ghost removal strength")
                    from: 0
                    to: 1
                    value: mergeModel.deghost
                    onMoved: mergeModel.deghost = value
                    Layout.columnSpan: 2
                    Layout.fillWidth: true
                }
                Label {
                    text: qsTr("Rejects moving subjects, using the reference exposure wherever the frames disagree.")
                    font.pixelSize: 11
                    color: palette.placeholderText
                    wrapMode: Text.WordWrap
                    Layout.columnSpan: 2
                    Layout.fillWidth: true
                }
                Label { text: qsTr("Reference") }
                ComboBox {
                    objectName: "referencePicker"
                    textRole: "name"
                    valueRole: "id"
                    model: [{ "name": qsTr("Middle exposure"), "id": 0 }].concat(mergeModel.sources)
                    currentIndex: Math.max(0, indexOfValue(mergeModel.referenceID))
                    onActivated: mergeModel.referenceID = currentValue
                    Layout.fillWidth: true
                }
            }
        }

        GroupBox {
            objectName: "panoramaSection"
            visible: !sheet.hdr
            title: qsTr("Panorama")
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            GridLayout {
                anchors.fill: parent
                columns: 2
                Label { text: qsTr("Projection") }
                ComboBox {
                    objectName: "projectionPicker"
                    model: mergeModel.projectionNames
                    currentIndex: mergeModel.projection
                    onActivated: index => mergeModel.projection = index
                    Layout.fillWidth: true
                }
                Label { text: qsTr("Blending") }
                ComboBox {
                    objectName: "blendPicker"
                    model: mergeModel.blendNames
                    currentIndex: mergeModel.blend
                    onActivated: index => mergeModel.blend = index
                    Layout.fillWidth: true
                }
                CheckBox {
                    text: qsTr("Crop to the largest complete rectangle")
                    checked: mergeModel.autoCrop
                    onToggled: mergeModel.autoCrop = checked
                    Layout.columnSpan: 2
                }
                CheckBox {
                    text: qsTr("Match brightness between photos")
                    checked: mergeModel.matchExposure
                    onToggled: mergeModel.matchExposure = checked
                    Layout.columnSpan: 2
                }
            }
        }

        GroupBox {
            title: qsTr("Result")
            Layout.fillWidth: true
            Layout.margins: 12
            GridLayout {
                anchors.fill: parent
                columns: 3
                Label { text: qsTr("Name") }
                TextField {
                    objectName: "outputName"
                    text: mergeModel.outputName
                    onTextEdited: mergeModel.outputName = text
                    Layout.columnSpan: 2
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "destinationNote"
                    visible: text !== ""
                    text: mergeModel.destinationNote
                    font.pixelSize: 11
                    color: palette.placeholderText
                    wrapMode: Text.WordWrap
                    Layout.columnSpan: 3
                    Layout.fillWidth: true
                }
                Label { text: qsTr("Folder") }
                Label {
                    objectName: "folderText"
                    text: mergeModel.outputFolder !== "" ? mergeModel.outputFolder : qsTr("Choose…")
                    elide: Text.ElideLeft
                    color: palette.placeholderText
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "chooseFolder"
                    text: qsTr("Choose…")
                    onClicked: sheet.choosingFolder = true
                }
                CheckBox {
                    text: qsTr("Stack with the source photos")
                    checked: mergeModel.stackWithSources
                    onToggled: mergeModel.stackWithSources = checked
                    Layout.columnSpan: 3
                }
                Label {
                    text: qsTr("The result is a new linear 16-bit DNG saved next to the originals. The originals are never changed.")
                    font.pixelSize: 11
                    color: palette.placeholderText
                    wrapMode: Text.WordWrap
                    Layout.columnSpan: 3
                    Layout.fillWidth: true
                }
            }
        }

        RowLayout {
            Layout.margins: 16
            Item { Layout.fillWidth: true }
            Button {
                objectName: "mergeCancel"
                text: qsTr("Cancel")
                onClicked: sheet.close()
            }
            Button {
                objectName: "mergeRun"
                text: sheet.hdr ? qsTr("Merge") : qsTr("Stitch")
                highlighted: true
                enabled: {
                    mergeModel.isRunning
                    mergeModel.outputName
                    mergeModel.outputFolder
                    return mergeModel.canRun()
                }
                onClicked: sheet.runMerge()
            }
        }
    }

    // Return runs the merge from anywhere in the sheet, the name field too.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: sheet.opened
        onActivated: sheet.runMerge()
    }

    FolderPicker {
        id: folderDialog
        purpose: "merge"
        visible: sheet.choosingFolder
        startFolder: mergeModel.outputFolder !== "" ? "file://" + mergeModel.outputFolder : ""
        onAccepted: {
            mergeModel.outputFolder = selectedFolder.toString()
            sheet.choosingFolder = false
        }
        onRejected: sheet.choosingFolder = false
    }
}
