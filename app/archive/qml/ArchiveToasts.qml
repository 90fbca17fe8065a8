// The archive's toasts: a finished run's headline with View and Dismiss,
// or how many archived photos are offline with Connect…. At most one shows.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: toasts
    objectName: "archiveToasts"
    readonly property var toast: archiveStatus.toast
    implicitWidth: bubble.implicitWidth
    implicitHeight: toast.kind === "" ? 0 : bubble.implicitHeight
    visible: toast.kind !== ""
    // The capsule itself: the overlay keeps the clicks where it stood.
    readonly property Item face: bubble

    ToastBubble {
        id: bubble
        anchors.horizontalCenter: parent.horizontalCenter
        // The slot's width when it is narrower: the text wraps instead of
        // the capsule running past the slot's edges.
        width: Math.min(implicitWidth, toasts.width)
        help: toasts.toast.kind === "offline" ? "Previews still work. Connect the NAS to edit or export these photos." : ""
        ArchiveSymbol {
            symbol: toasts.toast.kind === "offline" ? "externaldrive.badge.xmark"
                    : toasts.toast.isClean ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
            tint: toasts.toast.kind === "offline" ? palette.placeholderText : toasts.toast.isClean ? "#2e9e4f" : "#e08a00"
        }
        Label {
            objectName: "toastText"
            text: toasts.toast.text || ""
            maximumLineCount: 2
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
            Layout.maximumWidth: 420
        }
        Button {
            objectName: "toastView"
            visible: toasts.toast.kind === "finished"
            text: "View"
            flat: true
            onClicked: archiveStatus.viewResults()
        }
        Button {
            objectName: "toastDismiss"
            visible: toasts.toast.kind === "finished"
            icon.source: archiveStatus.icon("xmark")
            icon.color: palette.windowText
            flat: true
            Accessible.name: "Dismiss"
            onClicked: archiveStatus.dismissFinished()
        }
        Button {
            objectName: "toastConnect"
            visible: toasts.toast.kind === "offline"
            text: "Connect…"
            flat: true
            onClicked: archiveStatus.connectOffline()
        }
    }
}
