// The sidebar's block of running jobs, the cull analysis included: a bar
// each, with Pause or Resume and Cancel where the job offers them; a click
// on a row shows its job's window.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: block
    readonly property var rows: app.activity.rows
    visible: rows.length > 0
    implicitHeight: visible ? column.implicitHeight + 20 : 0

    Rectangle { width: parent.width; height: 1; color: palette.mid; opacity: 0.5 }

    ColumnLayout {
        id: column
        x: 12
        y: 10
        width: parent.width - 24
        spacing: 10
        Repeater {
            model: block.rows
            Item {
                required property var modelData
                objectName: "activityRow." + modelData.kind
                Layout.fillWidth: true
                implicitHeight: rowColumn.implicitHeight
                ToolTip.visible: area.containsMouse && modelData.canShow
                ToolTip.text: "Click to show its window"
                MouseArea {
                    id: area
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: if (modelData.canShow) app.activity.show(modelData.kind)
                }
                ColumnLayout {
                    id: rowColumn
                    width: parent.width
                    spacing: 4
                    RowLayout {
                        spacing: 6
                        Label { text: modelData.title; elide: Text.ElideRight; Layout.fillWidth: true; Layout.minimumWidth: 4 }
                        ToolButton {
                            visible: modelData.canPause
                            text: modelData.isPaused ? "\u25B6" : "\u275A\u275A"
                            ToolTip.text: modelData.isPaused ? "Resume" : "Pause"
                            ToolTip.visible: hovered
                            Accessible.name: (modelData.isPaused ? "Resume " : "Pause ") + modelData.title
                            onClicked: app.activity.togglePause(modelData.kind)
                        }
                        ToolButton {
                            visible: modelData.canCancel
                            text: "\u2715"
                            ToolTip.text: "Cancel"
                            ToolTip.visible: hovered
                            Accessible.name: "Cancel " + modelData.title
                            onClicked: app.activity.cancel(modelData.kind)
                        }
                    }
                    ProgressBar {
                        Layout.fillWidth: true
                        indeterminate: modelData.fraction === null
                        value: modelData.fraction === null || isNaN(modelData.fraction) ? 0 : Math.min(Math.max(modelData.fraction, 0), 1)
                    }
                    Label {
                        text: modelData.detail
                        font.pixelSize: 11
                        color: modelData.isPaused ? "orange" : palette.windowText
                        opacity: modelData.isPaused ? 1 : 0.65
                        wrapMode: Text.WordWrap
                        maximumLineCount: 2
                        Layout.fillWidth: true
                    }
                }
            }
        }
    }
}
