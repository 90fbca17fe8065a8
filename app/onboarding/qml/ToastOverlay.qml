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

    // Beneath the notices: where each stood a moment ago (ToastTrail).
    Item {
        id: trails
        objectName: "toastTrails"
        anchors.fill: parent
    }

    component Slot: Loader {
        id: slot
        required property string area
        objectName: "toast." + area
        anchors.horizontalCenter: parent.horizontalCenter
        // Never wider than the detail area: a long notice wraps or elides
        // inside it rather than run past the window's edge.
        width: Math.min(implicitWidth, stack.width)
        source: app.viewURL("toast." + area)
        visible: item !== null && item.implicitHeight > 0
        readonly property ToastTrail trail: ToastTrail { parent: trails; slot: slot }
    }

    // The grid's column control takes the bottom-right corner: the notices
    // keep clear of it, centred under the photos while the area has room
    // on both sides, else in what is left beside the control.
    readonly property real corner: 200
    readonly property bool roomy: width >= 2 * corner + 480

    Column {
        id: stack
        x: overlay.roomy ? overlay.corner : 16
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 14
        width: Math.max(0, overlay.roomy ? parent.width - 2 * overlay.corner : parent.width - overlay.corner - 16)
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
        Slot { area: "silent" }
        Slot { area: "missing" }
        Slot { area: "temporaryCatalog" }
        Slot { area: "unsavedSettings" }
    }
}
