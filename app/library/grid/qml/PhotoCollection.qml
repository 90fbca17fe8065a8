// One scrolling photo collection, the grid or the filmstrip: a Flickable
// over one PhotoCollectionView that draws every cell itself, one shared
// tooltip for all cells and the photos' context menu, built anew for each
// right click from the library's state.
import QtQuick
import QtQuick.Controls
import "qrc:/zelto/controls/qml"
import Zelto.Library

Item {
    id: root
    required property LibraryModel model
    property int style: PhotoCollectionView.Grid
    property int columnCount: 6
    property alias view: view
    property alias flickable: flick
    property alias contextMenu: menu

    readonly property bool strip: style === PhotoCollectionView.Strip

    Flickable {
        id: flick
        anchors.fill: parent
        clip: true
        contentWidth: view.width
        contentHeight: view.height
        boundsBehavior: root.strip ? Flickable.DragAndOvershootBounds : Flickable.StopAtBounds
        flickableDirection: root.strip ? Flickable.HorizontalFlick : Flickable.AutoFlickIfNeeded
        ScrollBar.vertical: ScrollBar { policy: root.strip ? ScrollBar.AlwaysOff : ScrollBar.AsNeeded }
        ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AsNeeded }
        // Live scrolls of the grid and the filmstrip are timed for telemetry.
        onMovementStarted: if (typeof telemetryCenter !== "undefined" && telemetryCenter) telemetryCenter.scrollStarted(flick)
        onMovementEnded: if (typeof telemetryCenter !== "undefined" && telemetryCenter) telemetryCenter.scrollEnded(flick)

        PhotoCollectionView {
            id: view
            objectName: "photoCollectionView"
            model: root.model
            style: root.style
            columnCount: root.columnCount
            viewport: Qt.rect(flick.contentX, flick.contentY, flick.width, flick.height)
            Accessible.role: Accessible.List
            Accessible.name: cursorDescription
            onScrollRequested: (x, y) => { flick.contentX = x; flick.contentY = y }
            onContextMenuRequested: (photo, x, y) => menu.openFor(photo, x, y)
        }
        // The day bands are drawn by the view (which has no item per cell or
        // band); these stand for them to accessibility, over the view.
        Repeater {
            model: view.dayHeaders
            Item {
                required property var modelData
                objectName: "dayHeader." + modelData.group
                x: view.x + modelData.x; y: view.y + modelData.y
                width: modelData.width; height: modelData.height
                Accessible.role: Accessible.StaticText
                Accessible.name: modelData.name
                Accessible.description: "Click to select this day"
            }
        }
    }

    // The hovered cell's tip, 0.6 s after the pointer came to the cell. It
    // is drawn over the cells (in the filmstrip, which has no room below
    // them, over the cell itself and the next) but takes no pointer input:
    // a click on it is the cell's beneath, at once.
    Rectangle {
        id: tip
        objectName: "cellToolTip"
        readonly property bool wanted: view.hoverTip !== "" && !menu.visible
        property bool waited: false
        visible: wanted && waited
        z: 1
        x: Math.max(0, Math.min(root.width - width, view.hoverRect.x - flick.contentX))
        y: Math.max(0, Math.min(root.height - height, view.hoverRect.y + view.hoverRect.height - flick.contentY + 4))
        width: Math.min(tipText.implicitWidth + 12, root.width)
        height: tipText.implicitHeight + 12
        color: root.palette.toolTipBase
        border.color: root.palette.mid
        radius: 2
        Text {
            id: tipText
            x: 6; y: 6
            width: parent.width - 12
            text: view.hoverTip
            color: root.palette.toolTipText
            wrapMode: Text.Wrap
        }
        onWantedChanged: {
            waited = false
            if (wanted) tipDelay.restart(); else tipDelay.stop()
        }
        Timer { id: tipDelay; interval: 600; onTriggered: tip.waited = true }
        Accessible.role: Accessible.ToolTip
        Accessible.name: view.hoverTip
    }

    PhotoMenuModel {
        id: menus
        model: root.model
        merge: typeof mergeModel !== "undefined" ? mergeModel : null
        commands: typeof app !== "undefined" && app ? app.commands : null
    }

    // `appCommand`: the application's command the entry runs, if any.
    Component { id: itemComponent; MenuItem { property string command; property string appCommand; property var photo } }
    Component { id: submenuComponent; FittedMenu {} }
    Component { id: separatorComponent; MenuSeparator {} }

    FittedMenu {
        id: menu
        objectName: "photoContextMenu"
        property var photo: -1

        // Every entry is made with a parent in the menu it goes in (its list
        // for items, the menu for a submenu): an object made without one
        // belongs to the JavaScript engine, whose garbage collector may
        // destroy a submenu the menu still holds, and the menu's own
        // destruction (when the grid goes, as for Edit) then reaches into
        // freed memory.
        function fill(target, entries) {
            for (const e of entries) {
                if (e.kind === "separator") {
                    target.addItem(separatorComponent.createObject(target.contentItem))
                } else if (e.kind === "menu") {
                    const sub = submenuComponent.createObject(target, { title: e.title, enabled: e.enabled })
                    fill(sub, e.children)
                    target.addMenu(sub)
                } else {
                    const item = itemComponent.createObject(target.contentItem, { text: e.title, enabled: e.enabled,
                                                                                   command: e.command, appCommand: e.appCommand,
                                                                                   photo: menu.photo })
                    item.triggered.connect(() => menus.run(item.command, item.photo))
                    target.addItem(item)
                }
            }
        }
        function openFor(photo, x, y) {
            while (count > 0) {
                const old = itemAt(0)
                if (old && old.subMenu) takeMenu(0).destroy(); else takeItem(0).destroy()
            }
            menu.photo = photo
            fill(menu, menus.entries(photo))
            popup(view, x, y)
        }
    }
}
