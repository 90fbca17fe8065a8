// The photo area: live view, the last photo or the empty state, the status
// bar and the countdown.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelto.Tether

Rectangle {
    objectName: "photoArea"
    color: Qt.darker(palette.window, 1.25)

    LiveViewItem {
        objectName: "liveView"
        anchors.fill: parent
        anchors.margins: 12
        visible: tether.liveViewActive
        feed: tether
        showGrid: tether.liveViewGrid
        showCross: tether.liveViewCross
        ghostOpacity: tether.liveViewGhost
        ghost: tether.latestImage
    }
    Rectangle {
        objectName: "liveSpinner"
        anchors.centerIn: parent
        visible: tether.liveViewState === "starting" || tether.liveViewState === "pausedForShot"
        width: 88; height: 88; radius: 10
        color: Qt.rgba(0, 0, 0, 0.4)
        BusyIndicator { anchors.centerIn: parent; running: parent.visible }
    }
    Rectangle {
        objectName: "liveStats"
        visible: tether.liveViewActive && tether.liveViewDebug
        x: 20; y: 20
        width: statsText.implicitWidth + 12; height: statsText.implicitHeight + 12
        radius: 6
        color: Qt.rgba(0, 0, 0, 0.6)
        Label { id: statsText; x: 6; y: 6; color: "white"; font.pixelSize: 11; font.family: "monospace"; text: tether.liveStatsText }
    }
    LiveViewItem {
        objectName: "lastPhoto"
        anchors.fill: parent
        anchors.margins: 12
        visible: !tether.liveViewActive && tether.hasLatestImage
        showGrid: false
        still: tether.latestImage
    }
    ColumnLayout {
        objectName: "emptyState"
        anchors.centerIn: parent
        visible: !tether.liveViewActive && !tether.hasLatestImage
        spacing: 8
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "◉"
            font.pixelSize: 54
            opacity: 0.4
        }
        Label {
            objectName: "emptyText"
            Layout.alignment: Qt.AlignHCenter
            opacity: 0.7
            text: !tether.isConnected ? "Connect a camera to start"
                  : tether.canShoot ? "Press Space to take the first picture"
                  : "Press the camera's own button to take the first picture"
        }
    }
    Rectangle {
        objectName: "statusBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 34
        color: Qt.rgba(0.5, 0.5, 0.5, 0.18)
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 14
            anchors.rightMargin: 14
            Label { objectName: "receivedText"; visible: tether.receivedText !== ""; font.family: "monospace"; text: tether.receivedText }
            Item { Layout.fillWidth: true }
            ProgressBar {
                visible: tether.downloadName !== ""
                Layout.preferredWidth: 120
                from: 0; to: 1
                value: Math.max(0, tether.downloadFraction)
            }
            Label { visible: tether.downloadName !== ""; font.pixelSize: 11; text: "Receiving " + tether.downloadName }
        }
    }
    Label {
        objectName: "countdownFigure"
        anchors.centerIn: parent
        visible: tether.hasCountdown
        text: tether.countdownFigure
        font.pixelSize: 120
        font.weight: Font.Thin
        color: Qt.rgba(1, 1, 1, 0.85)
        style: Text.Raised
        styleColor: Qt.rgba(0, 0, 0, 0.33)
    }
}
