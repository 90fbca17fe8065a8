// The editor's photo: the develop model's frames, and until the first
// frame of the full photo is drawn the library's cached preview, with a
// "Loading full resolution…" badge while it decodes, and why when the
// photo could not be decoded. An edited photo's cached preview shows only
// as edited: its unedited preview would flash the photo without its edits.
import QtQuick
import QtQuick.Controls
import Zelto.Library
import Zelto.Develop

Item {
    id: root
    readonly property var developModel: develop

    Rectangle { anchors.fill: parent; color: Qt.rgba(0.11, 0.11, 0.11, 1) }
    Loader {
        objectName: "loadingPreview"
        anchors.fill: parent
        active: typeof library !== "undefined" && library !== null
                && !(root.developModel.hasPhoto && viewport.hasFrame)
        sourceComponent: LoupeImage { model: library; editedOnly: true }
    }
    DevelopViewport {
        id: viewport
        objectName: "developViewport"
        anchors.fill: parent
        model: root.developModel
    }
    Label {
        objectName: "loadingBadge"
        visible: root.developModel.isLoading
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 14
        text: "Loading full resolution\u2026"
        color: "white"
        font.pixelSize: 11
        leftPadding: 10 + 18
        rightPadding: 10
        topPadding: 5
        bottomPadding: 5
        background: Rectangle { radius: height / 2; color: Qt.rgba(0, 0, 0, 0.55) }
        BusyIndicator {
            anchors.left: parent.left
            anchors.leftMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            running: parent.visible
        }
    }
    Label {
        objectName: "loadFailureBadge"
        visible: root.developModel.loadFailure !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 14
        width: Math.min(implicitWidth, parent.width - 28)
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        text: root.developModel.loadFailure
        color: "white"
        font.pixelSize: 12
        leftPadding: 12
        rightPadding: 12
        topPadding: 6
        bottomPadding: 6
        background: Rectangle { radius: 8; color: Qt.rgba(0.55, 0.1, 0.1, 0.85) }
    }
}
