// The menu bar: `app.commands.menus`, built once for this build's features.
import QtQuick
import QtQuick.Controls

MenuBar {
    id: bar
    Component.onCompleted: {
        const component = Qt.createComponent("ShellMenu.qml")
        for (const menu of app.commands.menus)
            bar.addMenu(component.createObject(bar, { title: menu.title, entries: menu.entries }))
    }
}
