// One menu of the menu bar, or a submenu: its items come from `entries`
// (see ShellCommands); titles, enabled states and check marks follow
// `app.commands.itemState`, re-read whenever the commands' revision changes.
// The items (and their shortcuts) are made once the library window's first
// frame is out: the frame shows only the menus' titles. A submenu with a
// view of its own ("menu.<id>") is that view; a view "menu.after.<id>"
// adds the items that follow an item. While a sheet or another modal
// popup covers the window, the items' keys do nothing.
import QtQuick
import QtQuick.Controls
import "qrc:/zelto/controls/qml"
import QtQuick.Layouts

FittedMenu {
    id: menu
    property var entries: []

    Component {
        id: itemComponent
        MenuItem {
            id: item
            property string entryId
            property string shortcutText
            property string nativeShortcut
            readonly property var itemState: { app.commands.revision; return app.commands.itemState(entryId) }
            objectName: "menu." + entryId
            text: itemState.title
            enabled: itemState.enabled
            checked: itemState.checked
            ToolTip.visible: hovered && itemState.help !== ""
            ToolTip.text: itemState.help
            action: Action {
                shortcut: item.shortcutText
                onTriggered: {
                    // A key behind a sheet is not the window's (a click cannot reach the menus then).
                    if (app.librarySheetOpen()) return
                    app.commands.trigger(item.entryId)
                    item.checked = Qt.binding(() => item.itemState.checked)
                }
            }
            contentItem: RowLayout {
                spacing: 24
                Label {
                    Layout.fillWidth: true
                    leftPadding: item.checkable ? item.indicator.width : 0
                    text: item.text
                    opacity: item.enabled ? 1 : 0.45
                }
                Label {
                    text: item.nativeShortcut
                    opacity: item.enabled ? 0.6 : 0.3
                }
            }
        }
    }
    Component { id: separatorComponent; MenuSeparator {} }

    function build() {
        for (const e of entries) {
            if (e.kind === "separator") {
                menu.addItem(separatorComponent.createObject(menu.contentItem))
            } else if (e.kind === "submenu" && app.viewURL("menu." + e.id) !== "") {
                // A submenu of its own (its entries follow its model), given the library.
                const own = Qt.createComponent(app.viewURL("menu." + e.id))
                menu.addMenu(own.createObject(menu, { title: e.title, library: library }))
            } else if (e.kind === "submenu") {
                const sub = Qt.createComponent("ShellMenu.qml")
                menu.addMenu(sub.createObject(menu, { title: e.title, entries: e.entries }))
            } else {
                const props = { entryId: e.id, shortcutText: e.shortcut, nativeShortcut: e.nativeShortcut,
                                checkable: e.kind === "check" }
                menu.addItem(itemComponent.createObject(menu.contentItem, props))
                // Items that follow this one and change with a model (the mounted cards).
                const after = app.viewURL("menu.after." + e.id)
                if (after !== "")
                    Qt.createComponent(after).createObject(menu, { menu: menu, first: menu.count })
            }
        }
    }

    Component.onCompleted: if (app.startedUp) build()
    Connections {
        target: app
        function onStartedUpChanged() { menu.build() }
    }
}
