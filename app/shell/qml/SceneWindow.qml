// The frame of every single window (settings, About, and the windows other
// features add): created once by ZeltoApp.openWindow, hidden on close and
// shown again, with the same state, when it is opened again.
import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: sceneWindow
    property string sceneId
    property string content
    objectName: "window." + sceneId
    color: palette.window
    palette.window: app.appearance.colors.window
    palette.windowText: app.appearance.colors.windowText
    palette.base: app.appearance.colors.base
    palette.alternateBase: app.appearance.colors.window
    palette.text: app.appearance.colors.text
    palette.button: app.appearance.colors.button
    palette.buttonText: app.appearance.colors.buttonText
    palette.highlight: app.appearance.colors.highlight
    palette.highlightedText: app.appearance.colors.highlightedText
    palette.mid: app.appearance.colors.mid
    palette.placeholderText: app.appearance.colors.placeholderText
    palette.toolTipBase: app.appearance.colors.base
    palette.toolTipText: app.appearance.colors.text
    onClosing: (close) => { close.accepted = false; sceneWindow.hide() }

    Loader {
        objectName: "content"
        anchors.fill: parent
        source: sceneWindow.content
    }
}
