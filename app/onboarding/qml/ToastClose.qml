// A notice's close button.
import QtQuick
import QtQuick.Controls

ToastLink {
    text: "\u2715"
    color: palette.windowText
    opacity: 0.6
    Accessible.name: "Dismiss"
}
