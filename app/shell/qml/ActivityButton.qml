// The toolbar's activity button: one ring for every running job but the
// cull analysis; a click lists them with a Show button each. The popover's
// rows change in place as their jobs report (a list model), so its Show
// buttons stay the same items while their jobs run.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ToolButton {
    id: button
    focusPolicy: Qt.TabFocus
    readonly property bool anyFraction: app.activity.anyFraction
    readonly property bool running: app.activity.buttonRows.count > 0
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
                model: app.activity.buttonRows
                RowLayout {
                    id: row
                    required property string kind
                    required property string title
                    required property string detail
                    required property var fraction
                    required property bool canShow
                    objectName: "activityPopoverRow." + kind
                    spacing: 10
                    ProgressRing { fraction: row.fraction; size: 22; lineWidth: 3 }
                    ColumnLayout {
                        spacing: 1
                        Label { text: row.title; elide: Text.ElideRight; Layout.fillWidth: true }
                        Label {
                            text: row.detail
                            font.pixelSize: 11
                            opacity: 0.65
                            wrapMode: Text.WordWrap
                            maximumLineCount: 2
                            Layout.fillWidth: true
                        }
                    }
                    Item { Layout.fillWidth: true; Layout.minimumWidth: 12 }
                    Button {
                        objectName: "activityShow." + row.kind
                        visible: row.canShow
                        text: "Show"
                        onClicked: { popup.close(); app.activity.show(row.kind) }
                    }
                }
            }
        }
    }
}
