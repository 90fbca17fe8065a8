// One titled group of a finished archive's files, opened and closed by its
// header. Its rows are asked of `archiveSheet` only while it is open.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    id: view
    property var group
    property int itemIndex
    property int groupIndex
    property bool open: false
    readonly property var files: open ? archiveSheet.groupFiles(itemIndex, groupIndex) : []
    readonly property bool orange: group.kind === "kept"
    spacing: 2
    Accessible.name: group.title + ", " + group.fileCount + " files"

    RowLayout {
        objectName: "groupHeader"
        spacing: 6
        Layout.fillWidth: true
        Label { text: view.open ? "▾" : "▸"; opacity: 0.65 }
        ArchiveSymbol {
            Layout.preferredWidth: 18
            tint: view.orange ? "#e08a00" : palette.placeholderText
            symbol: ({
                moved: "externaldrive.badge.checkmark", copied: "doc.on.doc",
                exports: "square.and.arrow.up.on.square", trashed: "trash", left: "laptopcomputer",
                skipped: "arrow.uturn.right", kept: "exclamationmark.triangle" })[view.group.kind]
        }
        Label { text: view.group.title; font.weight: Font.Medium; color: view.orange ? "#e08a00" : palette.windowText }
        Item { Layout.fillWidth: true; Layout.minimumWidth: 4 }
        Label { text: view.group.countText; font.pixelSize: 11; opacity: 0.65 }
        TapHandler { onTapped: view.open = !view.open }
    }
    Label {
        visible: view.open && !!view.group.caption
        text: view.group.caption || ""
        wrapMode: Text.WordWrap
        font.pixelSize: 11
        opacity: 0.65
        Layout.fillWidth: true
        Layout.leftMargin: 4
    }
    ListView {
        objectName: "groupFiles"
        visible: view.open
        interactive: false
        Layout.fillWidth: true
        Layout.leftMargin: 4
        Layout.topMargin: 2
        Layout.preferredHeight: contentHeight
        spacing: 1
        model: view.files
        reuseItems: true
        delegate: RowLayout {
            required property var modelData
            width: ListView.view.width
            spacing: 8
            Label { text: modelData.name; elide: Text.ElideMiddle; font.pixelSize: 11; Layout.fillWidth: true }
            Label { visible: !!modelData.note; text: modelData.note || ""; font.pixelSize: 11; opacity: 0.65 }
            Label { visible: modelData.size !== ""; text: modelData.size; font.pixelSize: 11; opacity: 0.65 }
        }
    }
}
