// The catalog sidebar: the catalog switcher, then one list of the
// library's sources, folders, keywords and collections; selecting a row
// shows it in the library. Everything it shows and does goes through
// `sidebar` (the SidebarModel) and `catalogs` (the CatalogCenter).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/zelto/controls/qml"

Item {
    id: root
    objectName: "sidebarView"

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 6
            Layout.bottomMargin: 6
            CatalogSwitcher { objectName: "catalogSwitcher"; Layout.fillWidth: true }
        }
        Label {
            objectName: "catalogMessage"
            visible: catalogs.message !== ""
            text: catalogs.message
            color: "orange"
            wrapMode: Text.WordWrap
            font.pixelSize: 11
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            MouseArea { anchors.fill: parent; onClicked: catalogs.message = "" }
        }

        ListView {
            id: list
            objectName: "sidebarList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: sidebar
            currentIndex: sidebar.selectedRow
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            delegate: SidebarRow { width: list.width }
            // A click on the empty part of the list clears the selection.
            MouseArea {
                z: -1
                anchors.fill: parent
                onClicked: sidebar.clearSelection()
            }
        }
    }

    FittedMenu {
        id: rowMenu
        objectName: "rowMenu"
        property int row: -1
        property var entries: []
        Instantiator {
            model: rowMenu.entries
            delegate: MenuItem {
                id: entry
                required property var modelData
                text: modelData.title
                enabled: modelData.enabled && modelData.title !== ""
                height: modelData.title === "" ? 9 : implicitHeight
                contentItem: Item {
                    implicitWidth: entryLabel.implicitWidth
                    implicitHeight: entryLabel.implicitHeight
                    Rectangle {
                        visible: entry.text === ""
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width
                        height: 1
                        color: palette.mid
                    }
                    Label {
                        id: entryLabel
                        text: entry.text
                        visible: text !== ""
                        color: entry.modelData.destructive ? "#e0524a" : palette.windowText
                        opacity: entry.enabled ? 1 : 0.45
                    }
                }
                onTriggered: sidebar.trigger(rowMenu.row, modelData.action)
            }
            onObjectAdded: (index, object) => rowMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => rowMenu.removeItem(object)
        }
        function openFor(row) {
            entries = sidebar.menu(row)
            if (entries.length === 0) return
            rowMenu.row = row
            popup()
        }
    }
    FittedMenu {
        id: addMenu
        objectName: "addMenu"
        width: 320
        MenuItem { text: "New Collection from Selection"; onTriggered: sidebar.beginAdd("collection") }
        MenuItem { text: "New Collection Set"; onTriggered: sidebar.beginAdd("set") }
        MenuItem { text: "New Smart Collection\u2026"; onTriggered: sidebar.beginAdd("smartRules") }
        MenuItem { text: "New Smart Collection from Current Filter"; onTriggered: sidebar.beginAdd("smart") }
    }
    function openAddMenu(item) { addMenu.popup(item, 0, item.height) }
    function openRowMenu(row) { rowMenu.openFor(row) }

    CreationSheet { objectName: "creationSheet" }

    FolderPicker {
        id: relinkChooser
        purpose: "relink"
        objectName: "relinkChooser"
        title: "Choose the folder's new location"
        property bool wanted: sidebar.relinkSource !== ""
        onWantedChanged: if (wanted) open()
        onAccepted: sidebar.relinkChosen(selectedFolder)
        onRejected: sidebar.cancelRelink()
    }

    SmartRulesEditor { objectName: "smartRulesEditor" }
}
