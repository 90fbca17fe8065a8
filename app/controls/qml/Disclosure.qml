// A titled disclosure: a clickable header with a turning chevron, and the
// content below it while expanded. `title` is shown as given; `capitals`
// shows it upper-cased in the small caption style; `dot` marks it in use.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    id: root
    property string title
    property bool expanded: false
    property bool capitals: false
    property bool dot: false
    property real contentTopPadding: 8
    property real contentSpacing: 10
    default property alias content: body.data
    signal toggled(bool expanded)
    spacing: 0
    Layout.fillWidth: true

    RowLayout {
        objectName: "disclosure:" + root.title
        spacing: 5
        Layout.fillWidth: true
        Symbol {
            name: "chevron.right"
            size: 10
            opacity: 0.7
            rotation: root.expanded ? 90 : 0
            Behavior on rotation { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
        }
        Label {
            text: root.capitals ? root.title.toUpperCase() : root.title
            font.pixelSize: root.capitals ? 10 : 11
            font.weight: root.capitals ? Font.DemiBold : Font.Normal
            color: root.palette.mid
        }
        Rectangle {
            visible: root.dot
            implicitWidth: 6
            implicitHeight: 6
            radius: 3
            color: root.palette.highlight
        }
        Item { Layout.fillWidth: true; implicitHeight: 14 }
        TapHandler { onTapped: { root.expanded = !root.expanded; root.toggled(root.expanded) } }
        Accessible.role: Accessible.Button
        Accessible.name: root.title
    }
    ColumnLayout {
        id: body
        visible: root.expanded
        spacing: root.contentSpacing
        Layout.fillWidth: true
        Layout.topMargin: root.contentTopPadding
    }
}
