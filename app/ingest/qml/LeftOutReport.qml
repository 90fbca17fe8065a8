// What the import leaves out and why: a line by kind, and on request the
// name of every file with its reason.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    id: report
    property string text
    property var files: []
    property bool expanded: false
    visible: text !== ""
    spacing: 2

    RowLayout {
        spacing: 8
        Label { objectName: "leftOutCount"; text: report.text; opacity: 0.65 }
        Button {
            objectName: "leftOutToggle"
            flat: true
            text: report.expanded ? "Hide Files" : "Show Files"
            onClicked: report.expanded = !report.expanded
        }
    }
    Repeater {
        objectName: "leftOutFiles"
        model: report.expanded ? report.files : []
        delegate: Label {
            required property string modelData
            text: modelData
            font.pixelSize: 11
            opacity: 0.65
            leftPadding: 12
            elide: Text.ElideMiddle
            Layout.fillWidth: true
        }
    }
}
