// The sheet that adds a Wi-Fi camera by its address, with a connection test.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Popup {
    id: sheet
    objectName: "addCameraSheet"
    modal: true
    focus: true
    width: 440
    padding: 20
    closePolicy: Popup.CloseOnEscape

    readonly property bool canSubmit: tether.hostAccepted(host.text) && tether.portAccepted(port.text)

    onAboutToShow: {
        host.text = ""
        port.text = "15740"
        name.text = ""
        host.forceActiveFocus()
    }

    function add() {
        if (!canSubmit) return
        tether.addWirelessCamera(host.text, port.text, name.text)
        sheet.close()
    }

    contentItem: ColumnLayout {
        spacing: 12
        Keys.onReturnPressed: sheet.add()
        Keys.onEnterPressed: sheet.add()
        Label { text: "Add camera by IP address"; font.bold: true; font.pixelSize: 17 }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            opacity: 0.7
            text: "Use the address shown in the camera's network settings, or its host name. PTP/IP normally uses port 15740."
        }
        GridLayout {
            columns: 2
            Layout.fillWidth: true
            Label { text: "IP address or host name" }
            TextField { id: host; objectName: "hostField"; Layout.fillWidth: true; placeholderText: "192.168.1.20"; onAccepted: sheet.add() }
            Label { text: "Port" }
            TextField { id: port; objectName: "portField"; Layout.fillWidth: true; onAccepted: sheet.add() }
            Label { text: "Name (optional)" }
            TextField { id: name; objectName: "nameField"; Layout.fillWidth: true; placeholderText: "Studio Z 9"; onAccepted: sheet.add() }
        }
        RowLayout {
            objectName: "testRow"
            Layout.fillWidth: true
            Button {
                objectName: "testButton"
                text: "Test connection"
                enabled: sheet.canSubmit && tether.testState !== "testing"
                onClicked: tether.testWirelessCamera(host.text, port.text)
            }
            BusyIndicator { visible: tether.testState === "testing"; running: visible; implicitWidth: 20; implicitHeight: 20 }
            Label { visible: tether.testState === "testing"; text: "Connecting…" }
            Label { objectName: "testOk"; visible: tether.testState === "ok"; color: "#34c759"; text: "✔ " + tether.testText }
        }
        Label {
            objectName: "testFailed"
            visible: tether.testState === "failed"
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            color: "#ff9500"
            text: tether.testText
        }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            font.pixelSize: 11
            opacity: 0.7
            text: "The test opens a connection and closes it again; it does not take a picture."
        }
        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            Button { objectName: "cancelAddButton"; text: "Cancel"; onClicked: sheet.close() }
            Button { objectName: "addButton"; text: "Add"; highlighted: true; enabled: sheet.canSubmit; onClicked: sheet.add() }
        }
    }
}
