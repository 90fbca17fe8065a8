// One titled group of a finished archive's files, opened and closed by its
// header. Its rows are asked of `archiveSheet` only while it is open, and
// a long group scrolls in a list of at most `maxRows` rows, so only the
// rows on screen are made.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    id: view
    property var group
    property int itemIndex
    property int groupIndex
    property bool open: false
    property int maxRows: 16
    readonly property var files: open ? archiveSheet.groupFiles(itemIndex, groupIndex) : null
    readonly property int fileCount: files ? files.count : 0
    readonly property real rowHeight: Math.ceil(rowMetrics.height) + 2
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
    FontMetrics { id: rowMetrics; font.pixelSize: 11 }
    ListView {
        id: list
        objectName: "groupFiles"
        readonly property real rowWidth: width - (interactive ? 12 : 0)
        readonly property color secondary: palette.placeholderText
        readonly property color primary: palette.windowText
        visible: view.open
        clip: true
        interactive: view.fileCount > view.maxRows
        boundsBehavior: Flickable.StopAtBounds
        Layout.fillWidth: true
        Layout.leftMargin: 4
        Layout.topMargin: 2
        Layout.preferredHeight: Math.min(view.fileCount, view.maxRows) * view.rowHeight
        model: view.files
        reuseItems: true
        cacheBuffer: 0
        ScrollBar.vertical: ScrollBar { policy: list.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
        // A row is the name and, right-aligned in the secondary colour, its
        // note and size ("detail"): two plain texts, as a row is made for
        // every line that scrolls into view (bench/archive_views).
        delegate: Text {
            required property string name
            required property string detail
            width: list.rowWidth - (detail !== "" ? detailText.implicitWidth + 8 : 4)
            height: view.rowHeight
            verticalAlignment: Text.AlignVCenter
            textFormat: Text.PlainText
            text: name
            elide: Text.ElideMiddle
            font.pixelSize: 11
            color: list.primary
            Text {
                id: detailText
                x: list.rowWidth - implicitWidth
                height: parent.height
                verticalAlignment: Text.AlignVCenter
                textFormat: Text.PlainText
                text: parent.detail
                font.pixelSize: 11
                color: list.secondary
            }
        }
    }
}
