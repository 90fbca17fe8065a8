// The catalog menu at the top of the sidebar: the known catalogs (the open
// one checked), a new catalog, another catalog folder, and the open
// catalog's folder. Switching asks first, then restarts Zelto on the
// chosen catalog; while an import runs the question says it will be
// cancelled. The dialogs here also answer File > New Catalog… and Open….
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/zelto/controls/qml"

Item {
    id: switcher
    implicitHeight: button.implicitHeight
    // Read when a catalog is chosen: the application's imports (none without the application).
    readonly property bool importRunning: typeof app !== "undefined" && app !== null && app.importRunning

    ToolButton {
        id: button
        objectName: "catalogButton"
        anchors.left: parent.left
        width: Math.min(implicitWidth, parent.width)
        text: catalogs.activeName + "  \u25BE"
        font.bold: true
        ToolTip.visible: hovered
        ToolTip.text: catalogs.activePath
        onClicked: {
            catalogs.reloadRegistry()
            menu.popup(button, 0, button.height)
        }
    }

    Connections {
        target: catalogs
        function onNewCatalogRequested() { newCatalogDialog.open() }
        function onOpenCatalogRequested() { openPanel.open() }
    }

    FittedMenu {
        id: menu
        objectName: "catalogMenu"
        Instantiator {
            model: catalogs.catalogs
            delegate: MenuItem {
                required property var modelData
                required property int index
                objectName: "catalogMenu." + index
                text: modelData.name
                checkable: true
                checked: modelData.isActive
                onTriggered: catalogs.chooseCatalog(modelData.id, switcher.importRunning)
            }
            onObjectAdded: (index, object) => menu.insertItem(index, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
        MenuSeparator {}
        MenuItem { text: "New Catalog\u2026"; onTriggered: newCatalogDialog.open() }
        MenuItem { text: "Open Other Catalog\u2026"; onTriggered: openPanel.open() }
        MenuItem { text: "Show Catalog Folder"; onTriggered: catalogs.showActiveFolder() }
    }

    Dialog {
        id: newCatalogDialog
        objectName: "newCatalogDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: "New Catalog"
        width: 360
        focus: true
        onAboutToShow: nameField.text = ""
        onOpened: nameField.forceActiveFocus()
        ColumnLayout {
            anchors.fill: parent
            spacing: 10
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: "A catalog holds its own photos, edits and collections. Your current catalog is kept as it is. Zelto restarts to open the new one."
            }
            TextField {
                id: nameField
                objectName: "catalogNameField"
                Layout.preferredWidth: 280
                placeholderText: "Catalog name"
                onAccepted: newCatalogDialog.accept()
            }
        }
        footer: DialogButtonBox {
            Button {
                text: "Create and Open"
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        }
        onAccepted: catalogs.newCatalog(nameField.text, switcher.importRunning)
    }

    FolderPicker {
        id: openPanel
        purpose: "catalog"
        objectName: "openCatalogPanel"
        title: "Choose a Zelto catalog folder (it contains catalog.sqlite)."
        acceptLabel: "Open"
        onAccepted: catalogs.openOtherCatalog(selectedFolder, switcher.importRunning)
    }

    Dialog {
        id: restartQuestion
        objectName: "restartQuestion"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: 420
        readonly property bool wanted: catalogs.confirmation.title !== undefined
        onWantedChanged: wanted ? open() : close()
        title: catalogs.confirmation.title !== undefined ? catalogs.confirmation.title : ""
        closePolicy: Popup.CloseOnEscape
        focus: true
        Label {
            anchors.fill: parent
            wrapMode: Text.WordWrap
            text: catalogs.confirmation.text !== undefined ? catalogs.confirmation.text : ""
        }
        footer: DialogButtonBox {
            Button { objectName: "restartButton"; text: "Restart"; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        }
        onAccepted: catalogs.answerConfirmation(true)
        onRejected: catalogs.answerConfirmation(false)
        Shortcut {
            sequences: ["Return", "Enter"]
            enabled: restartQuestion.opened
            onActivated: restartQuestion.accept()
        }
    }
}
