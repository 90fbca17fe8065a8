// The Archive tab of the settings window. Every control writes one field
// of the archive settings at once (there is no Save); the folder pickers,
// the presets and "Connect" go through `archiveStatus`.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/zelto/controls/qml"

ScrollView {
    id: pane
    objectName: "archiveSettingsPane"
    contentWidth: availableWidth
    readonly property var s: archiveStatus.settings
    property bool picking: false
    property string pickTarget: "root"
    onVisibleChanged: if (visible) archiveStatus.refreshRootConnected()
    Component.onCompleted: archiveStatus.refreshRootConnected()

    function pick(target) {
        pickTarget = target
        picking = true
    }
    function set(key, value) { archiveStatus.setSetting(key, value) }

    component SectionTitle: Label {
        Layout.topMargin: 14
        font.bold: true
    }
    component Caption: Label {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        font.pixelSize: 11
        opacity: 0.65
    }
    // A switch of a section that archiving off disables: its label is
    // dimmed, and when on its track keeps the colour of on, where the
    // disabled palette's grey would read as off.
    component SettingSwitch: Switch {
        palette.disabled.highlight: pane.palette.highlight
    }
    component PathLabel: Label {
        property string path
        property string empty
        text: path === "" ? empty : path
        opacity: path === "" ? 0.65 : 1
        elide: Text.ElideMiddle
        Layout.fillWidth: true
    }

    ColumnLayout {
        width: parent.width - 40
        x: 20
        spacing: 6

        Switch {
            objectName: "archiveEnabled"
            Layout.topMargin: 14
            text: "Archive finished events to a NAS"
            checked: pane.s.enabled
            onToggled: pane.set("enabled", checked)
        }
        Caption { text: "Optional. Nothing is copied, moved or deleted unless you choose Archive to NAS on a folder." }

        ColumnLayout {
            enabled: pane.s.enabled
            Layout.fillWidth: true
            spacing: 6

            SectionTitle { text: "Destination" }
            RowLayout {
                PathLabel { objectName: "rootPath"; path: pane.s.rootPath; empty: "No folder chosen" }
                Label {
                    objectName: "rootStatus"
                    visible: archiveStatus.rootConnected !== undefined && archiveStatus.rootConnected !== null && pane.s.rootPath !== ""
                    text: archiveStatus.rootConnected ? "Connected" : "Not connected"
                    color: archiveStatus.rootConnected ? "#2e9e4f" : "#e08a00"
                    font.pixelSize: 11
                }
                Button { text: "Choose…"; onClicked: pane.pick("root") }
            }
            RowLayout {
                TextField {
                    objectName: "networkURL"
                    Layout.fillWidth: true
                    placeholderText: "smb://nas.local/photos"
                    text: pane.s.networkURL
                    onTextEdited: pane.set("networkURL", text)
                    Accessible.name: "Network address (optional)"
                }
                Button {
                    text: "Connect"
                    enabled: pane.s.networkURL !== "" || pane.s.rootPath !== ""
                    onClicked: archiveStatus.connectArchive()
                }
            }
            Label {
                objectName: "connectProblem"
                visible: text !== ""
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: "#e0524a"
                text: archiveStatus.connectProblem
            }
            Caption { text: "A password in the address is not stored: the user name stays, the password is dropped." }
            Caption { text: "Connect the NAS in your file manager (Connect to Server, or Other Locations) or with the address above, then choose a folder on it. The file manager asks for the password; Zelto never stores credentials." }

            SectionTitle { text: "What to archive" }
            RowLayout {
                Label { text: "Originals go to" }
                TextField {
                    objectName: "layoutTemplate"
                    Layout.fillWidth: true
                    text: pane.s.layoutTemplate
                    onTextEdited: pane.set("layoutTemplate", text)
                }
            }
            RowLayout {
                Label { text: "Exports go to" }
                TextField {
                    objectName: "exportLayoutTemplate"
                    Layout.fillWidth: true
                    placeholderText: "beside the originals"
                    text: pane.s.exportLayoutTemplate
                    onTextEdited: pane.set("exportLayoutTemplate", text)
                }
            }
            Caption {
                objectName: "layoutExample"
                text: "Folders under the destination. Tokens: {year} {month} {date} {event} {event folder name}, and {export folder name} for exports. With \"Exports go to\" empty the export folder sits beside the originals. Example: " + archiveStatus.layoutExample
            }
            RowLayout {
                Label { text: "Presets:"; font.pixelSize: 11; opacity: 0.65 }
                Button { objectName: "presetByYear"; text: "By year"; onClicked: archiveStatus.applyPreset("byYear") }
                Button {
                    objectName: "presetImportExport"
                    text: "import / export folders"
                    ToolTip.visible: hovered
                    ToolTip.text: "A NAS with an import folder and an export folder: originals in import/2026-10-10 - japan - import, exports in export/2026-10-10 - japan - export"
                    onClicked: archiveStatus.applyPreset("importExport")
                }
            }
            // Always archived: it cannot be turned off, and it is on.
            SettingSwitch {
                objectName: "originalsSwitch"
                text: "Originals and sidecars"
                checked: true
                enabled: false
            }
            SettingSwitch {
                objectName: "includeExports"
                text: "Export folder next to the originals"
                checked: pane.s.includeExports
                onToggled: pane.set("includeExports", checked)
            }
            Caption { text: "Your edits, ratings, keywords and versions live in the catalog and are kept. The catalog itself is backed up separately." }

            SectionTitle { text: "Safety" }
            RowLayout {
                Label { text: "Verify with" }
                ComboBox {
                    Layout.fillWidth: true
                    model: [{ text: "Size and SHA-256 of every file (recommended)", value: "sizeAndHash" },
                            { text: "Size only (faster, weaker; never removes local files)", value: "sizeOnly" }]
                    textRole: "text"
                    valueRole: "value"
                    currentIndex: { count; return indexOfValue(pane.s.verification) }
                    onActivated: pane.set("verification", currentValue)
                }
            }
            Caption { text: "Every archive asks whether to keep the photos on this computer or move them to the NAS." }
            SettingSwitch {
                objectName: "deleteLocalWithoutAsking"
                text: "Skip the extra confirmation before local files are removed"
                checked: pane.s.deleteLocalWithoutAsking
                onToggled: pane.set("deleteLocalWithoutAsking", checked)
            }
            RowLayout {
                Label { objectName: "parallelismLabel"; text: "Files copied at once: " + pane.s.parallelism; Layout.fillWidth: true }
                SpinBox {
                    objectName: "parallelism"
                    from: 1
                    to: 4
                    value: pane.s.parallelism
                    onValueModified: pane.set("parallelism", value)
                }
            }

            SectionTitle { text: "Back up exports" }
            SettingSwitch {
                text: "Offer to back up the export folder"
                checked: pane.s.backUpExports
                onToggled: pane.set("backUpExports", checked)
            }
            RowLayout {
                PathLabel { path: pane.s.exportBackupRootPath; empty: "No backup folder chosen" }
                Button { text: "Choose…"; onClicked: pane.pick("backup") }
            }
        }

        SectionTitle { text: "Space on this computer" }
        FreeUpSpaceView { Layout.fillWidth: true }
        Item { Layout.preferredHeight: 14 }
    }

    readonly property string pickTitle: pane.pickTarget === "root" ? "Choose the NAS Folder" : "Choose the Backup Folder"
    FolderPicker {
        objectName: "volumePicker"
        purpose: "archive"
        title: pane.pickTitle
        visible: pane.picking
        onAccepted: {
            pane.picking = false
            archiveStatus.folderPicked(pane.pickTarget, selectedFolder)
        }
        onRejected: pane.picking = false
    }
}
