// The sync-settings sheet: copies the checked sections of the current
// photo's settings onto the other selected photos, or onto every other
// photo in view, as one batch that one Undo reverts.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/zelto/controls/qml"

Popup {
    id: root
    objectName: "syncSettingsSheet"
    property var batchModel: null
    property bool toAll: batchModel ? batchModel.syncSelectedCount() === 0 : false
    property alias scope: checklist.scope
    readonly property int selectedCount: batchModel ? batchModel.syncSelectedCount() : 0
    readonly property int allCount: batchModel ? batchModel.syncAllCount() : 0
    readonly property int targetCount: toAll || selectedCount === 0 ? allCount : selectedCount
    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: 440
    padding: 16
    closePolicy: Popup.CloseOnEscape
    Component.onCompleted: {
        checklist.scope = batchModel ? batchModel.syncInitialScope() : 0xEFFE
        open()
    }
    onClosed: if (batchModel && batchModel.sheetKind === "sync") batchModel.closeSheet()

    function sync() {
        if (root.scope === 0 || root.targetCount === 0) return
        const scope = root.scope
        const all = root.toAll
        const model = root.batchModel
        model.confirmSync(scope, all)
    }

    contentItem: ColumnLayout {
        spacing: 10
        focus: true
        Keys.onReturnPressed: root.sync()
        Keys.onEnterPressed: root.sync()
        Label { text: "Sync Settings"; font.pixelSize: 14; font.weight: Font.DemiBold }
        Label {
            objectName: "syncDescription"
            text: root.batchModel ? root.batchModel.syncDescription() : ""
            font.pixelSize: 11
            color: root.palette.mid
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        RowLayout {
            visible: root.selectedCount > 0
            spacing: 8
            Label { text: "Sync to"; font.pixelSize: 12 }
            Segmented {
                objectName: "syncTarget"
                items: [{value: "selection", title: "Selected (" + root.selectedCount + ")"},
                        {value: "all", title: "All in view (" + root.allCount + ")"}]
                current: root.toAll ? "all" : "selection"
                onChosen: value => root.toAll = value === "all"
            }
        }
        RowLayout {
            visible: root.selectedCount === 0
            spacing: 6
            Layout.fillWidth: true
            Image {
                source: "qrc:/zelto/presets/qml/icons/photo.on.rectangle.angled.svg"
                sourceSize: Qt.size(16, 16)
                Layout.alignment: Qt.AlignTop
            }
            Label {
                objectName: "syncAllLine"
                text: "To all " + root.allCount + " other photos in view. Select photos first to sync to just those."
                font.pixelSize: 12
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: root.palette.mid; opacity: 0.4 }
        ScopeChecklist {
            id: checklist
            batchModel: root.batchModel
            Layout.fillWidth: true
        }
        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            Button { objectName: "cancelSync"; text: "Cancel"; onClicked: root.close() }
            Button {
                objectName: "sync"
                text: "Sync " + root.targetCount + " Photo" + (root.targetCount === 1 ? "" : "s")
                highlighted: true
                enabled: root.scope !== 0 && root.targetCount > 0
                onClicked: root.sync()
            }
        }
    }
}
