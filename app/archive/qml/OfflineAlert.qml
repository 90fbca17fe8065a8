// The alert shown when editing or exporting was refused because the
// originals lie on an archive volume that is not connected. Closing it by
// either button clears the library's notice.
import QtQuick
import QtQuick.Controls

Dialog {
    id: alert
    objectName: "offlineAlert"
    readonly property var notice: archiveStatus.alert
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 420
    modal: true
    visible: notice.visible
    title: notice.title || ""
    closePolicy: Popup.CloseOnEscape
    onRejected: archiveStatus.alertClosed()
    onClosed: if (archiveStatus.alert.visible) archiveStatus.alertClosed()
    contentItem: Label {
        objectName: "offlineMessage"
        text: alert.notice.message || ""
        wrapMode: Text.WordWrap
    }
    footer: DialogButtonBox {
        Button {
            objectName: "offlineConnect"
            text: "Connect…"
            highlighted: true
            onClicked: archiveStatus.alertConnect()
        }
        Button {
            text: "Cancel"
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }
}
