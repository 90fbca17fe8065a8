// The notices along the bottom of the library window's detail area: one
// slot per notice, in a fixed order, each filled by the view of the model
// that owns it ("toast.<area>"); a slot of a model not built stays empty.
import QtQuick

Item {
    id: overlay
    objectName: "toastOverlay"
    implicitHeight: stack.implicitHeight + 14
    readonly property var areas: ["card", "import", "batch", "cull", "merge", "brackets", "tether", "archive",
                                  "error", "missing", "temporaryCatalog"]
    Column {
        id: stack
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 14
        width: Math.max(0, parent.width - 32)
        spacing: 6
        Repeater {
            model: overlay.areas
            Loader {
                required property string modelData
                objectName: "toast." + modelData
                anchors.horizontalCenter: parent.horizontalCenter
                source: app.viewURL("toast." + modelData)
                visible: item !== null && item.visible
            }
        }
    }
}
