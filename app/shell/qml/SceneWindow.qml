// The frame of every single window (settings, About, and the windows other
// features add): created once by ZeltoApp.openWindow; closing it takes it
// off the screen and keeps its state, so it shows the same when it is
// opened again. It never refuses a close, so it never holds up a quit.
// Ctrl+W closes it.
import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: sceneWindow
    property string sceneId
    property string content
    objectName: "window." + sceneId
    color: palette.window
    palette.window: app.appearance.colors.window
    palette.alternateBase: app.appearance.colors.window
    palette.highlightedText: app.appearance.colors.highlightedText
    palette.mid: app.appearance.colors.mid
    palette.placeholderText: app.appearance.colors.placeholderText
    palette.toolTipBase: app.appearance.colors.base
    palette.toolTipText: app.appearance.colors.text
    // A colour given to the palette as a whole is every group's, the disabled
    // one's too: the colours a disabled control draws in its own way are set
    // per group, so that it looks disabled.
    palette.active.windowText: app.appearance.colors.windowText
    palette.inactive.windowText: app.appearance.colors.windowText
    palette.disabled.windowText: app.appearance.colors.mid
    palette.active.text: app.appearance.colors.text
    palette.inactive.text: app.appearance.colors.text
    palette.disabled.text: app.appearance.colors.mid
    palette.active.buttonText: app.appearance.colors.buttonText
    palette.inactive.buttonText: app.appearance.colors.buttonText
    palette.disabled.buttonText: app.appearance.colors.mid
    palette.active.base: app.appearance.colors.base
    palette.inactive.base: app.appearance.colors.base
    palette.disabled.base: app.appearance.colors.disabledBase
    palette.active.button: app.appearance.colors.button
    palette.inactive.button: app.appearance.colors.button
    palette.disabled.button: app.appearance.colors.disabledButton
    palette.active.highlight: app.appearance.colors.highlight
    palette.inactive.highlight: app.appearance.colors.highlight
    palette.disabled.highlight: app.appearance.colors.disabledHighlight

    // Ctrl+W (the desktop's close key) closes this window, as the close button does.
    Shortcut {
        sequences: [StandardKey.Close]
        onActivated: sceneWindow.close()
    }

    Loader {
        objectName: "content"
        anchors.fill: parent
        source: sceneWindow.content
    }
}
