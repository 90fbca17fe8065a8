// The sheet that chooses which sections of the open photo's settings a
// later paste applies, then copies them. Shown while the develop model
// asks for it; closing it clears the request.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Popup {
    id: root
    property var panel: typeof developPanel !== "undefined" ? developPanel : null
    property int scope: 0xFFFF
    objectName: "copySettingsSheet"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: 380
    padding: 16
    closePolicy: Popup.CloseOnEscape
    // The sheet takes the keys when it opens: Return copies, Escape closes.
    focus: true
    onAboutToShow: scope = 0xFFFF
    onOpened: contentItem.forceActiveFocus()
    onClosed: if (panel) panel.showCopySheet = false
    Component.onCompleted: if (panel && panel.showCopySheet) open()
    Connections {
        target: root.panel
        function onClipboardChanged() {
            if (root.panel.showCopySheet && !root.opened) root.open()
            else if (!root.panel.showCopySheet && root.opened) root.close()
        }
    }

    function copy() {
        if (scope === 0) return
        panel.copySettings(scope)
        close()
    }

    contentItem: ColumnLayout {
        spacing: 10
        focus: true
        Keys.onReturnPressed: root.copy()
        Keys.onEnterPressed: root.copy()
        Label { text: "Copy Settings"; font.pixelSize: 14; font.weight: Font.DemiBold }
        Label {
            text: "Only the checked sections are applied when you paste."
            font.pixelSize: 11
            color: root.palette.mid
        }
        Flow {
            spacing: 4
            Layout.fillWidth: true
            Repeater {
                model: root.panel ? root.panel.quickScopes() : []
                Button {
                    required property var modelData
                    objectName: "quick:" + modelData.title
                    // "&" marks a shortcut letter in a button's text: doubled, it is shown.
                    text: modelData.title.replace("&", "&&")
                    font.pixelSize: 11
                    implicitHeight: 24
                    onClicked: root.scope = modelData.bits
                }
            }
        }
        Repeater {
            model: root.panel ? root.panel.copySections() : []
            CheckBox {
                required property var modelData
                objectName: "section:" + modelData.bits
                text: modelData.title
                font.pixelSize: 12
                topPadding: 1
                bottomPadding: 1
                checked: root.panel.scopeHas(root.scope, modelData.bits)
                onToggled: root.scope = root.panel.scopeWith(root.scope, modelData.bits, checked)
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            Button { objectName: "cancelCopy"; text: "Cancel"; onClicked: root.close() }
            Button {
                objectName: "copy"
                text: "Copy"
                highlighted: true
                enabled: root.scope !== 0
                onClicked: root.copy()
            }
        }
    }
}
