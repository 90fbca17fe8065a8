// A section heading of the tether window's control column.
import QtQuick
import QtQuick.Controls

Label {
    font.bold: true
    font.pixelSize: 14
}
