// The Lens & Profile group: the lens correction switch and strengths, and
// the camera profile picker with the import of ".dcp" profiles.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/zelto/controls/qml"

ColumnLayout {
    id: root
    required property var panel
    required property var host
    spacing: 10
    Layout.fillWidth: true

    ColumnLayout {
        spacing: 8
        Layout.fillWidth: true
        Caption { caption: "Lens Corrections" }
        CheckBox {
            objectName: "applyLens"
            text: "Apply corrections"
            font.pixelSize: 12
            enabled: root.panel.hasLensProfile
            checked: root.panel.lensEnabled
            onToggled: root.panel.lensEnabled = checked
        }
        RowLayout {
            objectName: "lensRow"
            spacing: 8
            Button {
                objectName: "detectLens"
                text: "Detect Lens"
                font.pixelSize: 11
                implicitHeight: 24
                enabled: root.panel.hasPhoto
                onClicked: root.panel.detectLens()
            }
            RowLayout {
                objectName: "profileSet"
                visible: root.panel.hasLensProfile
                spacing: 3
                Symbol { name: "checkmark.circle"; size: 11; Layout.alignment: Qt.AlignVCenter }
                Label { text: "profile set"; font.pixelSize: 11; color: "#34c759" }
            }
        }
        Label {
            objectName: "lensStatus"
            visible: text !== ""
            text: root.panel.lensStatus
            font.pixelSize: 11
            color: root.palette.mid
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        TextField {
            objectName: "lensSearch"
            placeholderText: "Search lens database…"
            font.pixelSize: 11
            implicitHeight: 24
            Layout.fillWidth: true
            text: root.panel.lensQuery
            onTextEdited: root.panel.lensQuery = text
            onAccepted: root.panel.searchLenses()
        }
        Repeater {
            model: root.panel.lensResults
            delegate: ItemDelegate {
                required property var modelData
                required property int index
                objectName: "lensResult:" + index
                Layout.fillWidth: true
                implicitHeight: 20
                padding: 2
                // The title gives way first: the detail, which tells rows
                // of the same title apart, stays whole.
                contentItem: RowLayout {
                    spacing: 6
                    Label {
                        objectName: "lensRowTitle"
                        text: modelData.title
                        font.pixelSize: 11
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        horizontalAlignment: Text.AlignLeft
                        Layout.fillWidth: true
                        Layout.minimumWidth: 40
                    }
                    Label {
                        objectName: "lensRowDetail"
                        visible: text !== ""
                        text: modelData.detail
                        font.pixelSize: 11
                        color: root.palette.mid
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        Layout.maximumWidth: implicitWidth
                    }
                }
                onClicked: root.panel.applyLens(index)
            }
        }
        SliderBlock { visible: root.panel.hasLensProfile; panel: root.panel; block: "lens"; spacing: 8 }
    }
    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Qt.rgba(1, 1, 1, 0.08) }
    ColumnLayout {
        spacing: 8
        Layout.fillWidth: true
        Caption { caption: "Camera Profile" }
        ComboBox {
            id: picker
            objectName: "profilePicker"
            Layout.fillWidth: true
            implicitHeight: 24
            font.pixelSize: 11
            textRole: "title"
            valueRole: "tag"
            // The choices, with a divider (an entry without a tag) before the imported profiles.
            model: root.panel.profileChoices
            currentIndex: { const t = root.panel.profileTag; return model.findIndex(c => c.tag === t) }
            onActivated: (i) => { if (model[i].tag !== "") root.panel.profileTag = model[i].tag }
            Accessible.name: "Profile"
            delegate: ItemDelegate {
                id: choice
                required property var modelData
                required property int index
                readonly property bool divider: modelData.tag === ""
                objectName: divider ? "profileDivider" : "profileChoice:" + modelData.tag
                width: ListView.view ? ListView.view.width : implicitWidth
                enabled: !divider
                text: divider ? "" : modelData.title
                font: picker.font
                highlighted: picker.highlightedIndex === index
                implicitHeight: divider ? 9 : Math.max(implicitBackgroundHeight, implicitContentHeight + topPadding + bottomPadding)
                background: Rectangle {
                    color: choice.divider ? "transparent" : choice.highlighted ? choice.palette.highlight : "transparent"
                    Rectangle {
                        visible: choice.divider
                        anchors.verticalCenter: parent.verticalCenter
                        x: 6
                        width: parent.width - 12
                        height: 1
                        color: Qt.rgba(1, 1, 1, 0.15)
                    }
                }
            }
        }
        Label {
            text: "Standard, Vivid and Portrait are Zelto's own looks. Import a camera's .dcp profile to use it."
            font.pixelSize: 11
            color: root.palette.mid
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Button {
            objectName: "importDCP"
            text: "Import DCP…"
            font.pixelSize: 11
            implicitHeight: 24
            onClicked: importer.open()
        }
    }
    FolderPicker {
        id: importer
        objectName: "profileImporter"
        title: "Import a camera profile (DCP)"
        fileMode: "open"
        purpose: "profile"
        acceptLabel: "Import"
        nameFilters: ["Camera profiles (*.dcp *.DCP)"]
        onAccepted: root.panel.importProfile(selectedFile.toString())
    }
}
