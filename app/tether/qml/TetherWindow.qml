// The tether window: the control column on the left, the photo area on the
// right. Shown: the model starts its session and the window takes the
// keys; closed: only live view stops.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/zelto/controls/qml"

Item {
    id: root
    objectName: "tetherView"
    implicitWidth: 980
    implicitHeight: 640
    focus: true

    readonly property var window: Window.window

    function editingText() {
        const item = root.window ? root.window.activeFocusItem : null
        return item !== null && item !== undefined && item.hasOwnProperty("cursorPosition")
    }

    function shown() {
        tether.startSession()
        root.forceActiveFocus()
    }

    readonly property bool windowVisible: root.window !== null && root.window.visible
    onWindowVisibleChanged: windowVisible ? shown() : tether.windowClosed()
    Component.onCompleted: if (windowVisible) shown()

    // Space is the shutter wherever the focus is in this window: a shortcut
    // comes before the focused control, so a clicked button, list or switch
    // never takes it. A text field keeps it for typing.
    Shortcut {
        objectName: "shutterShortcut"
        sequence: "Space"
        context: Qt.WindowShortcut
        onActivated: tether.handleKey("shutter", root.editingText())
    }

    Keys.onPressed: (event) => {
        if (event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier)) return
        let action = ""
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) action = "shutter"
        else if (event.text === "v") action = "liveView"
        if (action !== "" && tether.handleKey(action, root.editingText())) event.accepted = true
    }

    // A message (a refused live view, a failed connection) shows in the
    // camera section's banner at the top of the column: scrolled into sight.
    Connections {
        target: tether
        function onMessageChanged() { if (tether.message !== "") column.contentItem.contentY = 0 }
    }

    FolderPicker {
        id: sessionFolderDialog
        purpose: "tether"
        objectName: "sessionFolderDialog"
        title: "Choose the session folder"
        onAccepted: tether.customFolder = selectedFolder.toString()
    }
    FolderPicker {
        id: hotFolderDialog
        purpose: "tether.hot"
        objectName: "hotFolderDialog"
        title: "Choose a hot folder"
        onAccepted: tether.hotFolder = selectedFolder.toString()
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        ScrollView {
            id: column
            objectName: "controlColumn"
            Layout.preferredWidth: 330
            Layout.fillHeight: true
            contentWidth: 330 - 32
            clip: true
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn

            ColumnLayout {
                x: 16
                y: 16
                width: 330 - 32
                spacing: 18
                CameraSection { Layout.fillWidth: true }
                WirelessSection { Layout.fillWidth: true; onAddCamera: addSheet.open() }
                SessionSection { Layout.fillWidth: true; onChooseFolder: sessionFolderDialog.open() }
                ShootingSection { Layout.fillWidth: true }
                LiveViewSection { Layout.fillWidth: true; visible: tether.hasLiveView }
                ColumnLayout {
                    id: afterArrival
                    objectName: "afterArrivalSection"
                    Layout.fillWidth: true
                    spacing: 8
                    SectionTitle { text: "Each new photo" }
                    Label {
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        font.pixelSize: 11
                        opacity: 0.7
                        text: "Imported into the library as soon as it lands, then selected."
                    }
                    // Only where the application has its presets model.
                    readonly property var presets: typeof presetModel !== "undefined" ? presetModel : null
                    Switch {
                        objectName: "applyPresetSwitch"
                        visible: afterArrival.presets !== null
                        text: "Apply a preset"
                        checked: tether.applyPreset
                        onToggled: tether.applyPreset = checked
                    }
                    RowLayout {
                        visible: afterArrival.presets !== null && tether.applyPreset
                        Layout.fillWidth: true
                        Label { text: "Preset" }
                        ComboBox {
                            id: presetPicker
                            objectName: "presetPicker"
                            Layout.fillWidth: true
                            // "Choose…", then each group's header and its presets.
                            readonly property var entries: {
                                const out = [{ id: "", name: "Choose…", header: false }]
                                const groups = afterArrival.presets ? afterArrival.presets.groupedPresets : []
                                for (const g of groups) {
                                    out.push({ id: "", name: g.name, header: true })
                                    for (const p of g.presets) out.push({ id: p.id, name: p.name, header: false })
                                }
                                return out
                            }
                            model: entries
                            textRole: "name"
                            currentIndex: {
                                for (let i = 1; i < entries.length; ++i)
                                    if (!entries[i].header && entries[i].id === tether.presetID) return i
                                return tether.presetID === "" ? 0 : -1
                            }
                            displayText: currentIndex < 0 ? "" : currentText
                            delegate: ItemDelegate {
                                required property var modelData
                                required property int index
                                width: presetPicker.width
                                enabled: !modelData.header
                                text: modelData.name
                                font.bold: modelData.header
                                font.pixelSize: modelData.header ? 11 : 13
                                leftPadding: modelData.header || index === 0 ? 8 : 20
                                highlighted: presetPicker.highlightedIndex === index
                            }
                            onActivated: (i) => { if (!entries[i].header) tether.presetID = entries[i].id }
                        }
                    }
                }
                CameraSettingsSection { Layout.fillWidth: true; visible: tether.properties.length > 0 }
                HotFolderSection { Layout.fillWidth: true; onChooseFolder: hotFolderDialog.open() }
                RowLayout {
                    Layout.fillWidth: true
                    Button {
                        objectName: "showLogButton"
                        flat: true
                        font.pixelSize: 11
                        text: "Show Log in File Manager"
                        onClicked: tether.showLog()
                    }
                    Item { Layout.fillWidth: true }
                }
                Item { height: 16 }
            }
        }
        Rectangle { Layout.fillHeight: true; width: 1; color: palette.mid }
        PhotoArea { Layout.fillWidth: true; Layout.fillHeight: true }
    }

    AddCameraSheet { id: addSheet; anchors.centerIn: parent }
    PairingSheet { anchors.centerIn: parent }
}
