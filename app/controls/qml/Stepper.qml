// A stepper: the up and down arrows of a spin box and nothing else. The
// label beside it shows the value, so no empty field is drawn next to the
// arrows; the arrow keys step it while it has the focus.
import QtQuick
import QtQuick.Controls

SpinBox {
    editable: false
    contentItem: Item { implicitWidth: 0 }
    leftPadding: 0
    rightPadding: 0
    implicitWidth: Math.max(up.implicitIndicatorWidth, down.implicitIndicatorWidth) + 2
}
