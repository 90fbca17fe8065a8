// The sidebar's block of running jobs, the cull analysis included: a bar
// each, with Pause or Resume and Cancel where the job offers them; a click
// on a row shows its job's window. The rows change in place as their jobs
// report (app.activity.rows is a list model): a row and its buttons stay
// the same items while their job runs, so a press on them is never lost.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: block
    visible: app.activity.rows.count > 0
    implicitHeight: visible ? column.implicitHeight + 20 : 0

    Rectangle { width: parent.width; height: 1; color: palette.mid; opacity: 0.5 }

    ColumnLayout {
        id: column
        x: 12
        y: 10
        width: parent.width - 24
        spacing: 10
        Repeater {
            model: app.activity.rows
            Item {
                id: row
                required property string kind
                required property string title
                required property string detail
                required property var fraction
                required property bool isPaused
                required property bool canShow
                required property bool canPause
                required property bool canCancel
                objectName: "activityRow." + kind
                Layout.fillWidth: true
                implicitHeight: rowColumn.implicitHeight
                ToolTip.visible: area.containsMouse && canShow
                ToolTip.text: "Click to show its window"
                MouseArea {
                    id: area
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: if (row.canShow) app.activity.show(row.kind)
                }
                ColumnLayout {
                    id: rowColumn
                    width: parent.width
                    spacing: 4
                    RowLayout {
                        spacing: 6
                        Label { text: row.title; elide: Text.ElideRight; Layout.fillWidth: true; Layout.minimumWidth: 4 }
                        ToolButton {
                            objectName: "activityPause." + row.kind
                            visible: row.canPause
                            text: row.isPaused ? "\u25B6" : "\u275A\u275A"
                            ToolTip.text: row.isPaused ? "Resume" : "Pause"
                            ToolTip.visible: hovered
                            Accessible.name: (row.isPaused ? "Resume " : "Pause ") + row.title
                            onClicked: app.activity.togglePause(row.kind)
                        }
                        ToolButton {
                            objectName: "activityCancel." + row.kind
                            visible: row.canCancel
                            text: "\u2715"
                            ToolTip.text: "Cancel"
                            ToolTip.visible: hovered
                            Accessible.name: "Cancel " + row.title
                            onClicked: app.activity.cancel(row.kind)
                        }
                    }
                    ProgressBar {
                        Layout.fillWidth: true
                        indeterminate: row.fraction === null
                        value: row.fraction === null || isNaN(row.fraction) ? 0 : Math.min(Math.max(row.fraction, 0), 1)
                    }
                    Label {
                        objectName: "activityDetail." + row.kind
                        text: row.detail
                        font.pixelSize: 11
                        color: row.isPaused ? "orange" : palette.windowText
                        opacity: row.isPaused ? 1 : 0.65
                        wrapMode: Text.WordWrap
                        maximumLineCount: 2
                        Layout.fillWidth: true
                    }
                }
            }
        }
    }
}
