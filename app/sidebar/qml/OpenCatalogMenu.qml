// File > Open Catalog: the known catalogs, the open one checked, then
// "Open…" for a catalog folder. Choosing a catalog asks before Zelto
// restarts on it, warning of a running import; the open one does nothing.
import QtQuick
import QtQuick.Controls
import "qrc:/zelto/controls/qml"

FittedMenu {
    id: menu
    objectName: "openCatalogMenu"
    property var library: null
    title: "Open Catalog"
    readonly property bool importRunning: typeof app !== "undefined" && app !== null && app.importRunning
    onAboutToShow: catalogs.reloadRegistry()

    Instantiator {
        model: catalogs.catalogs
        delegate: MenuItem {
            required property var modelData
            required property int index
            objectName: "openCatalog." + index
            text: modelData.name
            checkable: true
            checked: modelData.isActive
            onTriggered: {
                checked = Qt.binding(() => modelData.isActive)
                catalogs.chooseCatalog(modelData.id, menu.importRunning)
            }
        }
        onObjectAdded: (index, object) => menu.insertItem(index, object)
        onObjectRemoved: (index, object) => menu.removeItem(object)
    }
    MenuSeparator {}
    MenuItem {
        objectName: "openCatalog.open"
        text: "Open\u2026"
        onTriggered: catalogs.openCatalogRequested()
    }
}
