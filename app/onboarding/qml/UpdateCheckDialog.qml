// The update check's own windows: checking, up to date, an offered
// release (downloaded only when accepted, never run), and refusals.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Dialog {
    id: dialog
    objectName: "updateCheckDialog"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: 440
    visible: updates.checkState !== ""
    closePolicy: Popup.CloseOnEscape
    onRejected: updates.dismissCheck()
    title: ({ checking: "Checking for Updates\u2026", upToDate: "You\u2019re up to date",
              available: "Version " + updates.offerVersion + " is available",
              downloading: "Downloading\u2026", downloaded: "Update downloaded",
              failed: "The update check failed" })[updates.checkState] ?? ""

    contentItem: ColumnLayout {
        spacing: 10
        BusyIndicator { visible: updates.checkState === "checking" || updates.checkState === "downloading"; running: visible }
        Label {
            objectName: "updateCheckText"
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: ({ checking: "Asking the update feed for new releases.",
                     upToDate: "Zelto " + Qt.application.version + " is the newest version available on your channel.",
                     available: updates.offerNotes,
                     downloading: "The release is being checked against the signed feed as it arrives.",
                     downloaded: "Saved to " + updates.savedPath + ". Install it with your system's package tool.",
                     failed: updates.checkMessage })[updates.checkState] ?? ""
        }
        RowLayout {
            Item { Layout.fillWidth: true }
            Button {
                text: updates.checkState === "available" ? "Not Now" : "OK"
                onClicked: updates.dismissCheck()
            }
            Button {
                objectName: "downloadUpdate"
                visible: updates.checkState === "available"
                text: "Download"
                highlighted: true
                onClicked: updates.acceptOffer()
            }
        }
    }
}
