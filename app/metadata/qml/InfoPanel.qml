// The library window's inspector: what is known about the cursor photo
// (camera, exposure, image, location) above a description editor for the
// photos the library's actions apply to. Everything it shows and does goes
// through `metadataModel` (the MetadataModel); the location block is
// LocationSection.
import QtQuick
import QtQuick.Controls
import "qrc:/zelto/controls/qml"
import QtQuick.Layouts

Item {
    id: panel
    objectName: "infoPanel"

    component SectionTitle: Label {
        font.pixelSize: 10
        font.weight: Font.DemiBold
        opacity: 0.6
    }
    component InfoRow: RowLayout {
        property string label
        property string value
        visible: value !== ""
        spacing: 6
        Label { text: parent.label; opacity: 0.6; Layout.preferredWidth: 84; Layout.alignment: Qt.AlignTop; font.pixelSize: 12 }
        TextEdit {
            Layout.alignment: Qt.AlignTop
            text: parent.value
            readOnly: true
            selectByMouse: true
            color: palette.text
            font.pixelSize: 12
            wrapMode: TextEdit.Wrap
            Layout.fillWidth: true
        }
    }
    component Field: ColumnLayout {
        id: field
        property alias label: fieldLabel.text
        property alias text: input.text
        property alias placeholder: input.placeholderText
        signal edited(string text)
        spacing: 2
        Layout.fillWidth: true
        Label { id: fieldLabel; font.pixelSize: 11; opacity: 0.6 }
        TextField { id: input; Layout.fillWidth: true; onTextEdited: field.edited(text) }
    }

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn

        ColumnLayout {
            width: parent.width - 24
            x: 12
            y: 12
            spacing: 14

            Label {
                objectName: "infoFileName"
                visible: metadataModel.fileName !== ""
                text: metadataModel.fileName
                font.pixelSize: 15
                font.bold: true
                elide: Text.ElideMiddle
                Layout.fillWidth: true
            }

            BusyIndicator {
                objectName: "infoLoading"
                visible: !metadataModel.hasInfo && metadataModel.isLoading
                running: visible
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24
            }
            Label {
                objectName: "infoOriginalNote"
                visible: metadataModel.originalNote !== ""
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: metadataModel.originalNote
                color: "#e08a00"
            }
            Label {
                objectName: "infoSidecarNote"
                visible: metadataModel.sidecarNote !== ""
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: metadataModel.sidecarNote
                color: "#e08a00"
            }
            Label {
                objectName: "infoNoMetadata"
                visible: !metadataModel.hasInfo && !metadataModel.isLoading && metadataModel.originalNote === ""
                         && metadataModel.sections.length === 0
                text: "No metadata"
                opacity: 0.6
            }
            Repeater {
                model: metadataModel.sections
                delegate: ColumnLayout {
                    required property var modelData
                    objectName: "infoSection_" + modelData.title
                    spacing: 3
                    Layout.fillWidth: true
                    SectionTitle { text: modelData.title }
                    Repeater {
                        model: modelData.rows
                        delegate: InfoRow {
                            required property var modelData
                            objectName: "infoRow_" + modelData.label
                            label: modelData.label
                            value: modelData.value
                            Layout.fillWidth: true
                        }
                    }
                }
            }

            ColumnLayout {
                objectName: "infoLocation"
                visible: metadataModel.locationKind !== ""
                spacing: 3
                Layout.fillWidth: true
                SectionTitle { text: "LOCATION" }
                InfoRow {
                    objectName: "infoLocationGPS"
                    label: "GPS"
                    value: metadataModel.locationKind === "map" ? metadataModel.gpsRow : ""
                    Layout.fillWidth: true
                }
                InfoRow {
                    objectName: "infoLocationPlace"
                    label: "Place"
                    value: metadataModel.locationKind === "place" ? metadataModel.placeText : ""
                    Layout.fillWidth: true
                }
                LocationSection {
                    visible: metadataModel.locationKind === "map"
                    Layout.fillWidth: true
                }
            }

            Rectangle { height: 1; color: palette.mid; Layout.fillWidth: true }

            SectionTitle { objectName: "editorHeading"; text: metadataModel.heading }
            Label {
                objectName: "batchHint"
                visible: metadataModel.targetCount >= 2
                text: "Only filled fields are applied. Keywords are added."
                font.pixelSize: 11
                opacity: 0.6
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }
            Field {
                objectName: "titleField"
                label: "Title"
                text: metadataModel.title
                onEdited: (text) => metadataModel.title = text
            }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Label { text: "Caption"; font.pixelSize: 11; opacity: 0.6 }
                Rectangle {
                    radius: 5
                    color: palette.base
                    border.color: palette.mid  // framed like the one-line fields
                    Layout.fillWidth: true
                    Layout.preferredHeight: 64
                    ScrollView {
                        anchors.fill: parent
                        TextArea {
                            objectName: "captionField"
                            text: metadataModel.caption
                            wrapMode: TextEdit.Wrap
                            background: null
                            onTextChanged: if (text !== metadataModel.caption) metadataModel.caption = text
                        }
                    }
                }
            }
            Field {
                objectName: "creatorField"
                label: "Creator"
                text: metadataModel.creator
                onEdited: (text) => metadataModel.creator = text
            }
            Field {
                objectName: "copyrightField"
                label: "Copyright"
                text: metadataModel.copyright
                onEdited: (text) => metadataModel.copyright = text
            }
            Field {
                objectName: "keywordsField"
                label: metadataModel.keywordsLabel
                placeholder: "a, b, Places|Portugal|Lisbon"
                text: metadataModel.keywords
                onEdited: (text) => metadataModel.keywords = text
            }

            RowLayout {
                Layout.fillWidth: true
                Button {
                    objectName: "applyButton"
                    text: "Apply"
                    enabled: metadataModel.applyEnabled
                    onClicked: metadataModel.applyEdit()
                }
                Shortcut {
                    sequences: ["Ctrl+Return", "Ctrl+Enter"]
                    enabled: panel.visible && metadataModel.applyEnabled
                    onActivated: metadataModel.applyEdit()
                }
                Button {
                    objectName: "presetsButton"
                    text: "Presets"
                    onClicked: presetsMenu.popup()
                    FittedMenu {
                        id: presetsMenu
                        objectName: "presetsMenu"
                        // The "Delete" submenu is there only while there is a preset to delete.
                        property bool holdsDelete: false
                        function syncDelete() {
                            const wanted = metadataModel.presets.length > 0
                            if (wanted === holdsDelete) return
                            if (wanted) addMenu(deleteMenu); else takeMenu(count - 1)
                            holdsDelete = wanted
                        }
                        onAboutToShow: syncDelete()
                        Connections { target: metadataModel; function onPresetsChanged() { presetsMenu.syncDelete() } }
                        Instantiator {
                            model: metadataModel.presets
                            delegate: MenuItem {
                                required property var modelData
                                required property int index
                                text: modelData.name
                                onTriggered: metadataModel.applyPresetAt(index)
                            }
                            onObjectAdded: (index, object) => presetsMenu.insertItem(index, object)
                            onObjectRemoved: (index, object) => presetsMenu.removeItem(object)
                        }
                        MenuItem {
                            text: "No presets saved"
                            enabled: false
                            visible: metadataModel.presets.length === 0
                            height: visible ? implicitHeight : 0
                        }
                        MenuSeparator {
                            visible: metadataModel.presets.length > 0
                            height: visible ? implicitHeight : 0
                        }
                    }
                    FittedMenu {
                        id: deleteMenu
                        title: "Delete"
                        Instantiator {
                            model: metadataModel.presets
                            delegate: MenuItem {
                                required property var modelData
                                text: modelData.name
                                onTriggered: metadataModel.deletePreset(modelData.id)
                            }
                            onObjectAdded: (index, object) => deleteMenu.insertItem(index, object)
                            onObjectRemoved: (index, object) => deleteMenu.removeItem(object)
                        }
                    }
                }
                Item { Layout.fillWidth: true }
            }

            RowLayout {
                Layout.fillWidth: true
                TextField {
                    objectName: "presetNameField"
                    placeholderText: "Save fields as preset\u2026"
                    text: metadataModel.newPresetName
                    onTextEdited: metadataModel.newPresetName = text
                    onAccepted: metadataModel.savePreset()
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "savePresetButton"
                    text: "Save"
                    enabled: metadataModel.newPresetName !== ""
                    onClicked: metadataModel.savePreset()
                }
            }

            Label {
                objectName: "infoMessage"
                visible: metadataModel.message !== ""
                text: metadataModel.message
                font.pixelSize: 11
                opacity: 0.6
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }
            Item { Layout.preferredHeight: 12 }
        }
    }
}
