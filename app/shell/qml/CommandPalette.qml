// The command palette: find a command by typing words of its title, run it
// with Return or a click. The list and its rules are `app.palette`'s; a
// command that may not run now is dimmed, and choosing it does nothing.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Rectangle {
    id: root
    width: 460
    height: column.implicitHeight
    radius: 10
    color: palette.base
    border.color: Qt.rgba(0, 0, 0, 0.33)
    border.width: 1

    // The keys go back to where they were when the palette closes, however
    // it closes (its command ran, Escape, or the command could not run): a
    // hidden field would keep them, and the photo keys would do nothing
    // until the next click. Focus the user moved elsewhere meanwhile stays.
    property Item focusBefore: null
    onVisibleChanged: {
        if (visible) {
            focusBefore = Window.activeFocusItem
            field.text = ""
            field.forceActiveFocus()
            return
        }
        const back = focusBefore
        focusBefore = null
        const now = Window.activeFocusItem
        if (now !== null && now !== field && now !== Window.contentItem) return
        // The window's own item holds the field as its focus: focusing it
        // again would leave the keys with the field.
        if (back !== null && back !== Window.contentItem && back.visible && back.enabled) back.forceActiveFocus()
        else field.focus = false
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0
        TextField {
            id: field
            objectName: "paletteField"
            Layout.fillWidth: true
            Layout.margins: 12
            placeholderText: "Type a command\u2026"
            font.pixelSize: 17
            background: null
            onTextEdited: app.palette.query = text
            Keys.onReturnPressed: app.palette.run(app.palette.highlighted)
            Keys.onEnterPressed: app.palette.run(app.palette.highlighted)
            Keys.onDownPressed: app.palette.moveDown()
            Keys.onUpPressed: app.palette.moveUp()
            Keys.onEscapePressed: app.palette.dismiss()
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: palette.mid; opacity: 0.5 }
        // Nothing matches the typed words: say so, where the rows would be.
        Label {
            objectName: "paletteNoMatch"
            visible: app.palette.count === 0
            text: "No matching commands"
            opacity: 0.6
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 10
            Layout.bottomMargin: 10
        }
        ListView {
            id: list
            objectName: "paletteList"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(contentHeight, 280)
            clip: true
            model: app.palette
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            delegate: Rectangle {
                required property int index
                required property string title
                required property string hint
                required property bool runnable
                // A command that may not run now is shown as its menu item is.
                opacity: runnable ? 1 : 0.45
                width: list.width
                height: row.implicitHeight + 12
                color: index === app.palette.highlighted ? Qt.rgba(palette.highlight.r, palette.highlight.g, palette.highlight.b, 0.35) : "transparent"
                RowLayout {
                    id: row
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    Label { text: title; Layout.fillWidth: true }
                    Label { text: hint; opacity: 0.6; font.pixelSize: 11 }
                }
                MouseArea { anchors.fill: parent; onClicked: app.palette.run(index) }
            }
        }
    }
}
