// A text button of a notice, drawn as a link.
import QtQuick
import QtQuick.Controls

Label {
    id: link
    signal clicked()
    color: palette.highlight
    font.pixelSize: 12
    font.underline: hover.hovered
    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: link.clicked() }
    Accessible.role: Accessible.Button
    Accessible.name: text
}
