// A block caption: upper-cased, small, semibold, secondary colour.
import QtQuick
import QtQuick.Controls

Label {
    property string caption
    text: caption.toUpperCase()
    font.pixelSize: 10
    font.weight: Font.DemiBold
    color: palette.mid
}
