// One of the panel's icons, by its symbol name.
import QtQuick

Image {
    property string name
    property int size: 14
    source: name === "" ? "" : "qrc:/zelto/controls/qml/icons/" + name + ".svg"
    sourceSize.width: size
    sourceSize.height: size
    width: size
    height: size
    fillMode: Image.PreserveAspectFit
}
