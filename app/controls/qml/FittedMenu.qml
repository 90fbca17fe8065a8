// A menu that fits what it lists and where it opens: as wide as its widest
// item (a title and its shortcut are never cut short), and never taller
// than its window: a longer list scrolls inside it. Every menu and submenu
// of the program is one of these.
//
// Example:
//   FittedMenu { title: "Profile"; Repeater { model: profiles; MenuItem { text: modelData.title } } }
import QtQuick
import QtQuick.Controls

Menu {
    id: menu
    margins: 0
    width: {
        let w = 200
        for (let i = 0; i < count; ++i) {
            const it = itemAt(i)
            if (it && it.visible) w = Math.max(w, it.implicitWidth)
        }
        return Math.ceil(w) + leftPadding + rightPadding
    }
    // The window's height, less the margins the menu keeps from its edges.
    readonly property real roomInWindow: {
        const w = parent && parent.Window ? parent.Window.window : null
        return w ? w.height - Math.max(0, topMargin) - Math.max(0, bottomMargin) : implicitHeight
    }
    height: Math.min(implicitHeight, roomInWindow)
}
