// The section checklist of a preset scope: two rows of quick choices that
// replace the whole scope, then one check box per recipe section.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    id: root
    objectName: "scopeChecklist"
    property var batchModel: typeof batch !== "undefined" ? batch : null
    property int scope: 0
    spacing: 2

    function has(bits) { return (root.scope & bits) === bits }

    Flow {
        spacing: 4
        Layout.fillWidth: true
        Repeater {
            model: root.batchModel ? root.batchModel.quickScopes() : []
            Button {
                required property var modelData
                objectName: "quick:" + modelData.title
                text: modelData.title.replace("&", "&&")
                font.pixelSize: 11
                implicitHeight: 24
                onClicked: root.scope = modelData.bits
            }
        }
    }
    Flow {
        spacing: 4
        Layout.fillWidth: true
        Label {
            text: "Only:"
            font.pixelSize: 11
            color: "#8a8a8a"
            height: 24
            verticalAlignment: Text.AlignVCenter
        }
        Repeater {
            model: root.batchModel ? root.batchModel.onlyScopes() : []
            Button {
                required property var modelData
                objectName: "only:" + modelData.title
                text: modelData.title.replace("&", "&&")
                font.pixelSize: 11
                implicitHeight: 24
                onClicked: root.scope = modelData.bits
            }
        }
    }
    Repeater {
        model: root.batchModel ? root.batchModel.scopeSections() : []
        CheckBox {
            required property var modelData
            objectName: "section:" + modelData.bits
            text: modelData.title
            font.pixelSize: 12
            topPadding: 1
            bottomPadding: 1
            checked: root.has(modelData.bits)
            onToggled: root.scope = checked ? (root.scope | modelData.bits) : (root.scope & ~modelData.bits)
        }
    }
}
