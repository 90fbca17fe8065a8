// The viewer's spring as an animation: every switch between the grid, the
// loupe and the editor moves with it. Where the desktop asks for less
// motion it takes no time, and the switch happens at once.
//
// Example:
//   Behavior on reveal { ViewerSpring {} }
import QtQuick
import Zelto.Library

NumberAnimation {
    duration: typeof app !== "undefined" && app.appearance.reduceMotion ? 0 : ViewerLogic.springDuration
    easing: ViewerLogic.spring
}
