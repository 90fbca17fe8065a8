// The pairing sheet: progress, the code to compare, and the way out.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Popup {
    id: sheet
    objectName: "pairingSheet"
    modal: true
    focus: true
    width: 420
    padding: 20
    closePolicy: Popup.NoAutoClose
    visible: tether.showPairingSheet

    readonly property string state: tether.pairingState
    readonly property bool finished: state === "failed" || state === "done"

    contentItem: ColumnLayout {
        spacing: 14
        focus: true
        Keys.onEscapePressed: if (!sheet.finished) tether.closePairingSheet()
        Keys.onReturnPressed: if (sheet.finished) tether.closePairingSheet()
        Label { objectName: "pairingTitle"; text: tether.pairingTitle; font.bold: true; font.pixelSize: 17 }

        ColumnLayout {
            visible: sheet.state === "idle" || sheet.state === "connecting"
            RowLayout { BusyIndicator { running: parent.visible; implicitWidth: 20; implicitHeight: 20 } Label { text: "Connecting to the camera…" } }
            Label { font.pixelSize: 11; opacity: 0.7; text: "Keep the camera on its connection page." }
        }
        ColumnLayout {
            visible: sheet.state === "code"
            Layout.fillWidth: true
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: code.implicitHeight + 16
                radius: 10
                color: Qt.rgba(0.5, 0.5, 0.5, 0.15)
                Label {
                    id: code
                    objectName: "pairingCode"
                    anchors.centerIn: parent
                    text: tether.pairingCode
                    font.pixelSize: 60
                    font.weight: Font.DemiBold
                    font.family: "monospace"
                    font.letterSpacing: 8
                    Accessible.name: "Pairing code " + tether.pairingCode.split("").join(" ")
                }
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: "Check that this code matches the one on the camera, then confirm on the camera."
            }
            RowLayout { BusyIndicator { running: parent.visible; implicitWidth: 20; implicitHeight: 20 } Label { font.pixelSize: 11; text: "Waiting for you to confirm on the camera…" } }
        }
        ColumnLayout {
            visible: sheet.state === "confirmed" || sheet.state === "reconnecting"
            RowLayout { BusyIndicator { running: parent.visible; implicitWidth: 20; implicitHeight: 20 } Label { text: "Paired. Reconnecting…" } }
            Label { font.pixelSize: 11; opacity: 0.7; text: "The camera restarts its Wi-Fi; this can take up to a minute." }
        }
        Label { visible: sheet.state === "done"; color: "#34c759"; text: "✔ Paired. Reconnecting…" }
        Label {
            objectName: "pairingFailure"
            visible: sheet.state === "failed"
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            color: "#ff9500"
            text: "⚠ " + tether.pairingText
        }
        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            Button {
                objectName: "tryAgainButton"
                visible: sheet.state === "failed" && tether.pairingCanRetry
                text: "Try Again"
                onClicked: tether.retryPairing()
            }
            Button {
                objectName: "closePairingButton"
                visible: sheet.finished
                highlighted: true
                text: "Close"
                onClicked: tether.closePairingSheet()
            }
            Button {
                objectName: "cancelPairingButton"
                visible: !sheet.finished
                text: "Cancel"
                onClicked: tether.closePairingSheet()
            }
        }
    }
}
