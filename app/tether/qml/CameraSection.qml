// The camera section: camera list, connection bar, notes, help and the
// error banner.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts

ColumnLayout {
    objectName: "cameraSection"
    spacing: 8

    readonly property var dotColours: ({ "yellow": "#e0b020", "green": "#34c759", "orange": "#ff9500", "gray": "#8e8e93" })

    SectionTitle { text: "Camera" }
    Label {
        objectName: "lookingForCameras"
        visible: tether.cameras.length === 0
        opacity: 0.7
        text: "Looking for cameras…"
    }
    ComboBox {
        id: cameraList
        objectName: "cameraList"
        visible: tether.cameras.length > 0
        Layout.fillWidth: true
        model: tether.cameras
        textRole: "label"
        valueRole: "id"
        currentIndex: {
            for (let i = 0; i < tether.cameras.length; ++i)
                if (tether.cameras[i].id === tether.selectedCameraID) return i
            return -1
        }
        displayText: currentIndex >= 0 ? tether.cameras[currentIndex].label : ""
        delegate: ItemDelegate {
            required property var modelData
            required property int index
            width: cameraList.width
            contentItem: ColumnLayout {
                spacing: 2
                Label {
                    visible: modelData.network && (index === 0 || !tether.cameras[index - 1].network)
                    text: "Wireless / Network"
                    font.bold: true
                    font.pixelSize: 11
                    opacity: 0.7
                }
                RowLayout {
                    spacing: 6
                    IconImage {
                        name: modelData.icon
                        sourceSize: Qt.size(16, 16)
                        color: palette.text
                    }
                    Label { text: modelData.label }
                }
            }
        }
        onActivated: (i) => tether.selectedCameraID = tether.cameras[i].id
    }
    RowLayout {
        objectName: "connectionBar"
        Layout.fillWidth: true
        Rectangle {
            objectName: "statusDot"
            property string colourName: tether.statusColour
            width: 9; height: 9; radius: 4.5
            color: dotColours[colourName]
        }
        // Wraps: a long camera name never pushes the button out of the pane.
        Label { objectName: "statusText"; text: tether.statusText; wrapMode: Text.Wrap; Layout.fillWidth: true }
        Button {
            objectName: "connectButton"
            text: tether.isConnected ? "Disconnect" : "Connect"
            enabled: tether.isConnected || tether.selectedCameraID !== ""
            onClicked: tether.isConnected ? tether.disconnectCamera() : tether.connectCamera()
        }
    }
    Label {
        objectName: "noShutterNote"
        visible: tether.isConnected && !tether.canShoot
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        font.pixelSize: 11
        opacity: 0.7
        text: "This source cannot release the shutter. Press the camera's own button; frames still arrive here."
    }
    Rectangle {
        objectName: "noCameraHelp"
        visible: !tether.isConnected && !tether.hasNonFolderCamera
        Layout.fillWidth: true
        implicitHeight: help.implicitHeight + 20
        radius: 8
        color: Qt.rgba(0.5, 0.5, 0.5, 0.12)
        ColumnLayout {
            id: help
            x: 10; y: 10
            width: parent.width - 20
            spacing: 6
            Label { text: "No camera found yet"; font.bold: true }
            Label {
                Layout.fillWidth: true; wrapMode: Text.WordWrap; font.pixelSize: 11; textFormat: Text.StyledText
                text: "<b>Nikon Z 9</b>: connect with the USB-C cable and turn the camera on. In the camera menu choose Network ▸ USB Data Connection ▸ <b>PC Control</b> (or MTP/PTP), and set <b>USB Connection Priority</b> to <i>Shooting</i>. Turn off Wi-Fi/Bluetooth pairing to other tether apps."
            }
            Label {
                Layout.fillWidth: true; wrapMode: Text.WordWrap; font.pixelSize: 11; textFormat: Text.StyledText
                text: "<b>Linux</b>: the desktop mounts a USB camera by itself (gvfs-gphoto2) and then holds it; unmount the camera in the file manager, and stop other tether software: only one program can hold the camera."
            }
            Label {
                Layout.fillWidth: true; wrapMode: Text.WordWrap; font.pixelSize: 11; textFormat: Text.StyledText
                text: "Cameras that Zelto cannot control can still be used: choose a <b>hot folder</b> below and let the vendor's tether software save into it."
            }
        }
    }
    RowLayout {
        objectName: "errorBanner"
        visible: tether.message !== ""
        Layout.fillWidth: true
        Label { text: "⚠"; color: "#ff9500" }
        Label {
            objectName: "messageText"
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: tether.message
        }
        Button {
            objectName: "copyDiagnosticsButton"
            visible: tether.isNikonNetworkCamera
            flat: true
            text: "Copy diagnostics"
            onClicked: tether.copyWirelessDiagnostics()
        }
        Button {
            objectName: "dismissButton"
            flat: true
            text: "Dismiss"
            onClicked: tether.dismissMessage()
        }
    }
}
