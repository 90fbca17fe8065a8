// The notices along the bottom of the library window's detail area: one
// slot per notice, in a fixed order, each filled by the view of the model
// that owns it ("toast.<area>"); a slot of a model not built stays empty.
// A slot shows while its notice takes room (its own `visible` would read
// false inside a hidden slot). The slots are written out, not repeated: a
// repeated item is no child object of the window, not found by its name.
import QtQuick

Item {
    id: overlay
    objectName: "toastOverlay"
    implicitHeight: stack.implicitHeight + 14

    component Slot: Loader {
        required property string area
        objectName: "toast." + area
        anchors.horizontalCenter: parent.horizontalCenter
        // Never wider than the detail area: a long notice wraps or elides
        // inside it rather than run past the window's edge.
        width: Math.min(implicitWidth, stack.width)
        source: app.viewURL("toast." + area)
        visible: item !== null && item.implicitHeight > 0
    }

    Column {
        id: stack
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 14
        width: Math.max(0, parent.width - 32)
        spacing: 6
        Slot { area: "card" }
        Slot { area: "import" }
        Slot { area: "batch" }
        Slot { area: "cull" }
        Slot { area: "merge" }
        Slot { area: "brackets" }
        Slot { area: "tether" }
        Slot { area: "archive" }
        Slot { area: "error" }
        Slot { area: "missing" }
        Slot { area: "temporaryCatalog" }
    }
}
