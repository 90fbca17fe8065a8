// One row of the sidebar list: a section header (the collections' header
// with its add menu), a library source, a folder, a keyword or a
// collection, indented by its depth, with its mark and count.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: row
    required property int index
    required property string kind
    required property string key
    required property string title
    required property string symbol
    required property var count
    required property int depth
    required property bool expandable
    required property bool expanded
    required property string tooltip
    required property string markSymbol
    required property string markColour
    required property string markHelp
    required property string markName
    required property bool offline
    required property string path
    required property bool selected
    required property bool archiving
    required property var archiveFraction
    objectName: "row." + key
    readonly property bool isHeader: kind === "header"
    readonly property bool renaming: kind === "folder" && sidebar.renamingFolder === path && path !== ""
    implicitHeight: isHeader ? 28 : 24

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        radius: 4
        visible: row.selected
        color: palette.highlight
        opacity: 0.55
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        enabled: !row.isHeader
        onClicked: (mouse) => {
            if (mouse.button === Qt.RightButton) sidebarView().openRowMenu(row.index)
            else sidebar.select(row.index)
        }
    }
    ToolTip.visible: area.containsMouse && row.tooltip !== "" && !row.renaming
    ToolTip.text: row.tooltip
    ToolTip.delay: 600

    function sidebarView() {
        let p = row.parent
        while (p && p.objectName !== "sidebarView") p = p.parent
        return p
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12 + row.depth * 14
        anchors.rightMargin: 12
        spacing: 6

        Label {
            visible: row.isHeader
            text: row.title
            font.pixelSize: 11
            font.bold: true
            opacity: 0.6
        }
        ToolButton {
            objectName: "addCollectionButton"
            visible: row.isHeader && row.key === "header:Collections"
            text: "+"
            flat: true
            implicitWidth: 22
            implicitHeight: 22
            padding: 0
            ToolTip.visible: hovered
            ToolTip.text: "New collection, set or smart collection"
            Accessible.name: "New collection"
            onClicked: row.sidebarView().openAddMenu(this)
        }

        Label {
            objectName: "disclosure"
            visible: !row.isHeader
            text: row.expandable ? (row.expanded ? "\u25BE" : "\u25B8") : ""
            Layout.preferredWidth: 10
            opacity: 0.6
            MouseArea { anchors.fill: parent; enabled: row.expandable; onClicked: sidebar.toggleExpanded(row.index) }
        }
        SidebarSymbol { visible: !row.isHeader; name: row.symbol; opacity: 0.8 }
        Label {
            visible: !row.isHeader && !row.renaming
            text: row.title
            elide: Text.ElideRight
            maximumLineCount: 1
            Layout.fillWidth: true
        }
        TextField {
            id: renameField
            objectName: "renameField"
            visible: row.renaming
            Layout.fillWidth: true
            placeholderText: "Name"
            text: sidebar.folderName
            onTextEdited: sidebar.folderName = text
            onAccepted: sidebar.commitRename()
            Keys.onEscapePressed: sidebar.cancelRename()
            onActiveFocusChanged: if (!activeFocus && row.renaming) sidebar.commitRename()
            onVisibleChanged: if (visible) Qt.callLater(forceActiveFocus)
        }
        Item { Layout.fillWidth: true; visible: row.isHeader }
        // While the row's folder or collection is being archived: the activity ring, with its percentage.
        Loader {
            id: ringLoader
            objectName: "archiveRing"
            active: row.archiving
            visible: active
            source: "qrc:/zelto/shell/qml/ProgressRing.qml"
            onLoaded: item.size = 14
            Binding {
                target: ringLoader.item
                when: ringLoader.item !== null
                property: "fraction"
                value: row.archiveFraction === undefined ? null : row.archiveFraction
            }
            HoverHandler { id: ringHover }
            ToolTip.visible: ringHover.hovered
            ToolTip.text: row.markHelp
        }
        SidebarSymbol {
            objectName: "archiveMark"
            visible: row.markSymbol !== "" && !row.archiving
            name: row.markSymbol
            color: row.markColour === "orange" ? "orange" : palette.windowText
            opacity: row.markColour === "orange" ? 1 : 0.6
            Accessible.name: row.markName
            HoverHandler { id: markHover }
            ToolTip.visible: markHover.hovered
            ToolTip.text: row.markHelp
        }
        Label {
            visible: row.offline
            text: "Offline"
            color: "orange"
            font.pixelSize: 10
        }
        Label {
            visible: row.count !== undefined && row.count !== null
            text: row.count !== undefined && row.count !== null ? Number(row.count).toString() : ""
            opacity: 0.55
            font.pixelSize: 11
        }
    }
}
