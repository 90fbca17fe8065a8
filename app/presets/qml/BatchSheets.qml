// The presenter of the batch sheets: the sync-settings sheet or the
// match-look sheet, whichever the batch model asks for. Each new sheet
// identity builds a fresh sheet; closing one clears the model's sheet.
// Below them, the batch notice: the running batch's progress. The note a
// finished batch leaves is shown by the notices overlay, not here.
import QtQuick
import QtQuick.Controls

Item {
    id: root
    objectName: "batchSheets"
    property var batchModel: typeof batch !== "undefined" ? batch : null

    Repeater {
        model: root.batchModel && root.batchModel.sheetKind === "sync" ? [root.batchModel.sheetID] : []
        Item { SyncSettingsSheet { batchModel: root.batchModel } }
    }
    Repeater {
        model: root.batchModel && root.batchModel.sheetKind === "matchLook" ? [root.batchModel.sheetID] : []
        Item { MatchLookSheet { batchModel: root.batchModel; session: root.batchModel.matchSession } }
    }

    Popup {
        id: notice
        objectName: "batchNotice"
        readonly property string line: root.batchModel && root.batchModel.isBusy
            ? root.batchModel.progressTitle + "… " + root.batchModel.progressDone + " of " + root.batchModel.progressTotal
            : ""
        parent: Overlay.overlay
        visible: line !== ""
        modal: false
        focus: false
        closePolicy: Popup.NoAutoClose
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? parent.height - height - 24 : 0
        padding: 10
        contentItem: Row {
            spacing: 10
            BusyIndicator {
                width: 16
                height: 16
                running: notice.visible
            }
            Label { objectName: "batchNoticeText"; text: notice.line; font.pixelSize: 12 }
        }
    }
}
