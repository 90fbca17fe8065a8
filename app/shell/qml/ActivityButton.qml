// The toolbar's activity button: one ring for every running job but the
// cull analysis; a click lists them with a Show button each.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ToolButton {
    id: button
    focusPolicy: Qt.TabFocus
    readonly property var rows: app.activity.buttonRows
    readonly property bool anyFraction: rows.some(r => r.fraction !== null)
    readonly property bool running: rows.length > 0
    visible: running
    Accessible.name: "Activity"
    ToolTip.visible: hovered && !popup.visible
    ToolTip.text: app.activity.tooltip
    contentItem: ProgressRing {
        objectName: "activityRing"
        fraction: button.anyFraction ? app.activity.overallFraction : null
        size: 16
        lineWidth: 2.2
    }
    leftPadding: 2
    rightPadding: 2
    onClicked: popup.visible ? popup.close() : popup.open()

    Popup {
        id: popup
        objectName: "activityPopup"
        y: button.height
        width: 340
        padding: 14
        ColumnLayout {
            width: parent.width
            spacing: 12
            Repeater {
                model: button.rows
                RowLayout {
                    required property var modelData
                    spacing: 10
                    ProgressRing { fraction: modelData.fraction; size: 22; lineWidth: 3 }
                    ColumnLayout {
                        spacing: 1
                        Label { text: modelData.title; elide: Text.ElideRight; Layout.fillWidth: true }
                        Label {
                            text: modelData.detail
                            font.pixelSize: 11
                            opacity: 0.65
                            wrapMode: Text.WordWrap
                            maximumLineCount: 2
                            Layout.fillWidth: true
                        }
                    }
                    Item { Layout.fillWidth: true; Layout.minimumWidth: 12 }
                    Button {
                        visible: modelData.canShow
                        text: "Show"
                        onClicked: { popup.close(); app.activity.show(modelData.kind) }
                    }
                }
            }
        }
    }
}
