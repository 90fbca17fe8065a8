import QtQuick
// The waiting range pick: the next click on the photo gives the selected
// mask layer its colour or tone.
PickOverlay {
    objectName: "rangePickOverlay"
    hint: develop.pickingRange === "color" ? "Click the colour to select \u00b7 Esc to cancel"
                                           : "Click a tone to select \u00b7 Esc to cancel"
    onPicked: (x, y, width, height) => develop.applyRangePickAt(x, y, width, height)
}
