// The presenter of the batch sheets: the sync-settings sheet or the
// match-look sheet, whichever the batch model asks for. Each new sheet
// identity builds a fresh sheet; closing one clears the model's sheet.
// Below them, the batch notice: the running batch's progress, then its note.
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
        readonly property string line: !root.batchModel ? ""
            : root.batchModel.isBusy ? root.batchModel.progressTitle + "… " + root.batchModel.progressDone + " of " + root.batchModel.progressTotal
            : root.batchModel.note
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
                running: root.batchModel ? root.batchModel.isBusy : false
                visible: running
            }
            Label { objectName: "batchNoticeText"; text: notice.line; font.pixelSize: 12 }
            ToolButton {
                objectName: "dismissBatchNote"
                visible: root.batchModel ? !root.batchModel.isBusy : false
                text: "✕"
                font.pixelSize: 10
                implicitHeight: 18
                implicitWidth: 18
                padding: 0
                onClicked: root.batchModel.note = ""
            }
        }
    }
}
