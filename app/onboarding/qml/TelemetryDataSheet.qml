// What would be sent next and what was sent last, exactly as the telemetry
// service renders them; loaded afresh each time the sheet opens.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Popup {
    id: sheet
    objectName: "telemetryDataSheet"
    modal: true
    anchors.centerIn: Overlay.overlay
    // At most the window's size less a margin: the text scrolls in a smaller window.
    width: Math.min(640, Overlay.overlay ? Overlay.overlay.width - 24 : 640)
    height: Math.min(480, Overlay.overlay ? Overlay.overlay.height - 24 : 480)
    padding: 20
    property string pending: "Loading\u2026"
    property var lastSent: undefined
    property int tab: 0
    readonly property string shownText: tab === 0 ? pending : (lastSent === undefined || lastSent === null ? "Nothing has been sent yet." : lastSent)

    onAboutToShow: {
        pending = "Loading\u2026"
        lastSent = undefined
        tab = 0
        tabs.currentIndex = 0
        loads.enabled = true
        telemetryCenter.loadPreview()
    }
    onClosed: loads.enabled = false
    Connections {
        id: loads
        target: telemetryCenter
        enabled: false
        function onPreviewReady(pending, lastSent) {
            sheet.pending = pending
            sheet.lastSent = lastSent
            loads.enabled = false
        }
    }

    // The style's tabs differ by a few grey levels in the dark scheme: the
    // shown one is marked by the accent beneath it and a bold title.
    component DataTab: TabButton {
        id: tab
        width: implicitWidth
        font.bold: checked
        background: Item {
            implicitHeight: 30
            Rectangle {
                anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
                height: 3
                color: tab.checked ? tab.palette.highlight : "transparent"
            }
        }
    }

    contentItem: ColumnLayout {
        spacing: 12
        Label { text: "What would be sent"; font.bold: true; font.pixelSize: 14 }
        TabBar {
            id: tabs
            objectName: "dataTabs"
            onCurrentIndexChanged: sheet.tab = currentIndex
            DataTab { text: "Waiting to send" }
            DataTab { text: "Last sent" }
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            background: Rectangle { radius: 6; color: palette.base }
            TextArea {
                objectName: "dataText"
                readOnly: true
                selectByMouse: true
                wrapMode: Text.NoWrap
                font.family: "monospace"
                font.pixelSize: 11
                padding: 8
                text: sheet.shownText
            }
        }
        RowLayout {
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                opacity: 0.65
                font.pixelSize: 11
                text: "Times are in milliseconds. \u201Cbuckets\u201D is a compact histogram of the same timings."
            }
            Button { objectName: "dataDone"; text: "Done"; highlighted: true; onClicked: sheet.close() }
        }
    }
    Shortcut { enabled: sheet.visible; sequences: ["Return", "Enter"]; onActivated: sheet.close() }
}
