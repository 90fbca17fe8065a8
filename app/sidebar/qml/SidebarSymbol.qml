// One of the sidebar's symbols, by the icon set's name, drawn as a glyph
// of the interface font.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Label {
    property string name: ""
    readonly property var glyphs: ({
        "photo.on.rectangle": "\u25A3",
        "clock": "\u25F7",
        "folder": "\u25AD",
        "folder.fill": "\u25AC",
        "folder.badge.gearshape": "\u2699",
        "externaldrive": "\u26C1",
        "externaldrive.badge.checkmark": "\u2713",
        "externaldrive.badge.xmark": "\u2717",
        "exclamationmark.triangle.fill": "\u26A0",
        "tag": "#",
        "plus": "+",
        "trash": "\u2715",
        "minus.circle": "\u2296"
    })
    text: glyphs[name] !== undefined ? glyphs[name] : ""
    horizontalAlignment: Text.AlignHCenter
    Layout.preferredWidth: 16
}
