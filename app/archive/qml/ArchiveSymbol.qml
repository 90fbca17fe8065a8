// One symbol of the archive views, drawn from the program's own icons and
// tinted in the given colour.
import QtQuick
import QtQuick.Controls

ToolButton {
    property string symbol
    property color tint: palette.windowText
    icon.source: archiveStatus.icon(symbol)
    icon.color: tint
    icon.width: 16
    icon.height: 16
    padding: 0
    background: null
    focusPolicy: Qt.NoFocus
    hoverEnabled: false
    enabled: false
    opacity: 1
}
