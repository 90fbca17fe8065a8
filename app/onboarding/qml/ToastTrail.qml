// Where one notice stood a moment ago, and where it is coming to: a click
// there is the notice's even once the notice has moved, narrowed or gone
// (a second click of a double-click on its Undo, which has just turned the
// notice into the narrower "Undid …"; a click on a notice still sliding in).
// It lies beneath every notice, so their own buttons keep their clicks, and
// it shrinks back to the notice's face a double-click's time after the last
// change of its place or size.
import QtQuick

MouseArea {
    id: trail
    objectName: "toastTrail"
    // The overlay's slot of the notice (its Loader, a child of the stack).
    required property Item slot
    readonly property Item card: slot.item
    readonly property Item face: card && card.face ? card.face : null
    readonly property int hold: Math.max(Qt.styleHints.mouseDoubleClickInterval, 400)
    acceptedButtons: Qt.AllButtons

    // Places as {left, right, top, bottom}, top and bottom counted upwards
    // from the bottom of the layer: the notices stand on that edge while the
    // layer itself grows and shrinks with them.
    readonly property var now: {
        if (!face || !slot.visible || !card.visible) return null
        const stack = slot.parent
        const left = stack.x + slot.x + card.x + face.x
        const top = trail.parent.height - (stack.y + slot.y + card.y + face.y)
        // A notice on its way in covers up to where it comes to rest.
        const reach = card.shown ? Math.max(top, restingTop()) : top
        return { left: left, right: left + face.width, top: reach, bottom: top - face.height }
    }
    // The top of the notice's face once the stack has settled: on the
    // stack's bottom edge, above the notices below it that stay.
    function restingTop() {
        const stack = slot.parent
        let up = trail.parent.height - (stack.y + stack.height)
        let below = false
        for (let i = 0; i < stack.children.length; ++i) {
            const other = stack.children[i]
            if (other === slot) below = true
            else if (below && other.item) {
                const height = restingHeight(other.item)
                if (height > 0) up += height + stack.spacing
            }
        }
        return up + face.height
    }
    function restingHeight(notice) {
        if (notice.shown === undefined) return notice.implicitHeight
        return notice.shown && notice.face ? notice.face.height : 0
    }
    property var kept: null

    function same(a, b) {
        if (!a || !b) return a === b
        return a.left === b.left && a.right === b.right && a.top === b.top && a.bottom === b.bottom
    }
    function joined(a, b) {
        if (!a) return b
        if (!b) return a
        return { left: Math.min(a.left, b.left), right: Math.max(a.right, b.right),
                 top: Math.max(a.top, b.top), bottom: Math.min(a.bottom, b.bottom) }
    }
    property var last: null
    onNowChanged: {
        if (same(now, last)) return
        last = now
        kept = joined(kept, now)
        settle.restart()
    }
    Timer {
        id: settle
        interval: trail.hold
        onTriggered: trail.kept = trail.now
    }

    x: kept ? kept.left : 0
    y: kept ? parent.height - kept.top : 0
    width: kept ? kept.right - kept.left : 0
    height: kept ? kept.top - kept.bottom : 0
}
