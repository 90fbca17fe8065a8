// The menu bar: `app.commands.menus`, built once for this build's features.
//
// A menu left by Escape while the pointer still rests on its title leaves
// the bar in its menu mode: the next title the pointer crosses would open
// its menu, and the click on that title would close it again at once. Once
// such a menu has closed, its title is triggered as a second click on it
// would be, which ends the menu mode, and the keys go back to the window. A
// menu closed by a click on its own title needs nothing.
import QtQuick
import QtQuick.Controls

MenuBar {
    id: bar

    function titleOf(menu) {
        for (let i = 0; i < count; ++i) {
            const item = itemAt(i)
            if (item && item.menu === menu) return item
        }
        return null
    }

    function endMenuModeAfter(menu) {
        const title = titleOf(menu)
        if (!title) return
        let clickedTitle = false
        let hoveredTitle = false
        menu.aboutToShow.connect(() => { clickedTitle = false })
        title.pressedChanged.connect(() => { if (title.pressed && menu.visible) clickedTitle = true })
        menu.aboutToHide.connect(() => { hoveredTitle = title.hovered })
        menu.closed.connect(() => {
            if (!clickedTitle && hoveredTitle && title.highlighted) {
                title.triggered()
                // The keys go back to the window, not to the title.
                bar.focus = false
            }
        })
    }

    Component.onCompleted: {
        const component = Qt.createComponent("ShellMenu.qml")
        for (const entry of app.commands.menus) {
            const menu = component.createObject(bar, { title: entry.title, entries: entry.entries })
            bar.addMenu(menu)
            bar.endMenuModeAfter(menu)
        }
    }
}
