// The Wi-Fi and Ethernet camera section: link, capture target, pairing and
// local-network banners, saved cameras, the add button and the guide.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    id: section
    objectName: "wirelessSection"
    spacing: 8
    property bool showHelp: false
    signal addCamera()

    readonly property var dotColours: ({ "yellow": "#e0b020", "green": "#34c759", "orange": "#ff9500", "gray": "#8e8e93", "red": "#ff3b30" })

    component Caption: Label {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        font.pixelSize: 11
        opacity: 0.7
    }
    component Banner: Rectangle {
        default property alias content: inner.data
        property color tint
        Layout.fillWidth: true
        implicitHeight: inner.implicitHeight + 20
        radius: 8
        color: tint
        ColumnLayout { id: inner; x: 10; y: 10; width: parent.width - 20; spacing: 4 }
    }

    SectionTitle { text: "Wireless / Network" }
    Caption {
        text: "Wi-Fi or Ethernet cameras that speak PTP/IP (Nikon Z 9 and others). Found automatically when the camera announces itself, or add one by IP address. Nikon Z cameras must be paired once."
    }
    RowLayout {
        objectName: "linkRow"
        visible: tether.showLinkRow
        Layout.fillWidth: true
        spacing: 6
        Rectangle {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 5
            width: 9; height: 9; radius: 4.5
            color: dotColours[tether.linkColour]
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Label { objectName: "linkSummary"; Layout.fillWidth: true; wrapMode: Text.WordWrap; text: tether.linkSummary }
            Caption { visible: tether.linkQualityNote !== ""; text: tether.linkQualityNote }
        }
    }
    Banner {
        objectName: "captureTargetPanel"
        visible: tether.isNikonNetworkCamera
        tint: Qt.rgba(0.5, 0.5, 0.5, 0.1)
        Caption { visible: tether.transferDescription !== ""; text: tether.transferDescription }
        ComboBox {
            objectName: "captureTarget"
            Layout.fillWidth: true
            model: [{ value: "automatic", text: "Automatic" }, { value: "card", text: "Camera card" }, { value: "memory", text: "Camera memory" }]
            textRole: "text"
            valueRole: "value"
            currentIndex: ["automatic", "card", "memory"].indexOf(tether.captureTarget)
            onActivated: tether.setCaptureTarget(currentValue)
        }
        Caption {
            text: "Camera card keeps every photo on the card. Camera memory sends it to the camera's RAM only. Automatic starts with the card and learns what lets Zelto download."
        }
        RowLayout {
            Button {
                objectName: "checkQueueButton"
                text: "Check camera for photos"
                enabled: !tether.isCheckingQueue
                onClicked: tether.checkUploadQueue()
            }
            Button {
                text: tether.diagnosticsCopied ? "Copied" : "Copy diagnostics"
                onClicked: tether.copyWirelessDiagnostics()
            }
        }
        Caption { objectName: "queueResult"; visible: tether.queueCheckResult !== ""; text: tether.queueCheckResult }
        Caption { text: "If photos do not arrive, press Copy diagnostics after a shot and send the text to the developer." }
    }
    Banner {
        objectName: "pairFirstBanner"
        visible: tether.pairingBanner === "pairFirst"
        tint: Qt.rgba(1, 0.58, 0, 0.15)
        Label { text: "Pair this camera first"; font.bold: true }
        Caption {
            opacity: 1
            text: "This camera is waiting to be paired with a computer. Zelto will not take pictures or read settings until it is paired."
        }
        RowLayout {
            Button { objectName: "pairButton"; text: "Pair Camera…"; highlighted: true; onClicked: tether.startPairing("") }
            Button { flat: true; text: "Show setup steps"; onClicked: section.showHelp = true }
        }
    }
    Banner {
        objectName: "pairedElsewhereBanner"
        visible: tether.pairingBanner === "pairedElsewhere"
        tint: Qt.rgba(1, 0.23, 0.19, 0.12)
        Label { text: "Paired with another computer"; font.bold: true }
        Caption {
            opacity: 1
            text: tether.pairedElsewhereText
        }
        Button { flat: true; text: "Show setup steps"; onClicked: section.showHelp = true }
    }
    Banner {
        objectName: "localNetworkBanner"
        visible: tether.localNetworkDenied
        tint: Qt.rgba(1, 0.23, 0.19, 0.12)
        Label { text: "Local network blocked"; font.bold: true }
        Caption {
            opacity: 1
            text: "A firewall or the system is blocking Zelto from reaching devices on your network. Allow connections to the camera (PTP/IP uses TCP port 15740), then reconnect."
        }
    }
    Repeater {
        objectName: "savedCameras"
        model: tether.savedWirelessCameras
        delegate: RowLayout {
            required property var modelData
            objectName: "savedCamera." + modelData.id
            Layout.fillWidth: true
            ColumnLayout {
                spacing: 0
                Label { text: modelData.name }
                Label { text: modelData.address; font.family: "monospace"; font.pixelSize: 11; opacity: 0.7 }
            }
            Item { Layout.fillWidth: true }
            Button { flat: true; font.pixelSize: 11; text: "Forget"; onClicked: tether.removeWirelessCamera(modelData.id) }
        }
    }
    Button {
        objectName: "addCameraButton"
        text: "Add camera by IP address…"
        onClicked: {
            tether.resetWirelessTest()
            section.addCamera()
        }
    }
    Button {
        objectName: "helpToggle"
        flat: true
        text: (section.showHelp ? "▾ " : "▸ ") + "First-time setup and pairing (Nikon Z 9)"
        onClicked: section.showHelp = !section.showHelp
    }
    ColumnLayout {
        objectName: "setupGuide"
        visible: section.showHelp
        Layout.fillWidth: true
        spacing: 6
        Caption {
            font.italic: true
            text: "The camera side comes from Nikon's Z 9 manual. The pairing handshake comes from a community report (libgphoto2 issue #1314, tested on a Nikon ZR); Nikon does not document it. Neither has been confirmed with Zelto on a real Z 9 yet."
        }
        Repeater {
            model: [
                "On the camera: <b>Network menu ▸ Connect to computer ▸ Network settings ▸ Create profile</b>, or select an existing profile. Choose <b>Wi-Fi</b> (the camera's own network, or both on your router) or <b>Wired LAN</b> with a cable.",
                "Join the same network on this computer. For the camera's own network, pick its name in the desktop's Wi-Fi menu.",
                "The camera shows its connection page with a pairing prompt (with Back and Cancel). Leave it open.",
                "In Zelto choose the camera (it appears as “Needs pairing”) and press <b>Pair Camera…</b>.",
                "Zelto shows a code. Check that it matches the one on the camera, then confirm on the camera.",
                "The camera restarts its Wi-Fi. Zelto reconnects by itself (up to a minute) and you can shoot."
            ]
            delegate: RowLayout {
                required property string modelData
                required property int index
                Layout.fillWidth: true
                spacing: 6
                Label { Layout.preferredWidth: 12; Layout.alignment: Qt.AlignTop; horizontalAlignment: Text.AlignHCenter; font.bold: true; font.pixelSize: 11; text: index + 1 }
                Label { Layout.fillWidth: true; wrapMode: Text.WordWrap; font.pixelSize: 11; textFormat: Text.StyledText; text: modelData }
            }
        }
        Caption {
            text: "A network profile on the camera is paired with only one computer (per the community report). If it says “Paired with another computer”, delete the profile on the camera or create a new Wi-Fi profile, then pair again. Zelto remembers its pairing; if you re-install or reset it, create a fresh profile on the camera."
        }
        Caption {
            text: "If something fails, send the tether log (Show Log in File Manager, at the bottom of this window) and look for the lines tagged [pair] and [ptpip]."
        }
    }
}
