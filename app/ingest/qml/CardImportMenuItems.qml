// File > "Import from <card>…": one item per mounted card, in the card
// monitor's order, placed in `menu` from index `first` on. Each opens the
// import window on its card (a running import is only brought to the front).
import QtQuick
import QtQuick.Controls

Instantiator {
    id: items
    property Menu menu
    property int first: 0
    model: cardMonitor.cards
    delegate: MenuItem {
        required property var modelData
        required property int index
        objectName: "menu.importCard." + index
        text: "Import from " + modelData.name + "\u2026"
        onTriggered: app.importFromCard(modelData.path)
    }
    onObjectAdded: (index, object) => items.menu.insertItem(items.first + index, object)
    onObjectRemoved: (index, object) => items.menu.removeItem(object)
}
