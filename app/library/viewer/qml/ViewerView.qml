// The single-photo area of the library window while the mode is the loupe:
// the loupe (browsing) or the edit canvas with the adjustment panel beside
// it (editing), the rating bar under the loupe, a hairline and the
// filmstrip. Always dark, whatever the appearance.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelto.Library
import "qrc:/zelto/library/grid/qml"

Control {
    id: root
    property LibraryModel model: library
    // The develop subsystem's adjustment panel, when it is built.
    readonly property string panelURL: typeof app !== "undefined" ? app.viewURL("develop.panel") : ""
    // Dark whatever the appearance: the controls inside take the dark look's colours.
    readonly property var dark: typeof app !== "undefined" ? app.appearance.darkColors : null
    readonly property color darkText: dark ? dark.text : "#e6e6e6"
    readonly property color darkMid: dark ? dark.mid : "#8a8a8a"
    palette.window: dark ? dark.window : "#1e1e1e"
    palette.base: dark ? dark.base : "#252525"
    palette.button: dark ? dark.button : "#3a3a3a"
    palette.mid: darkMid
    palette.placeholderText: darkMid
    // The texts per group: disabled items and controls keep the dark look's dimmer colour.
    palette.active.windowText: darkText
    palette.inactive.windowText: darkText
    palette.disabled.windowText: darkMid
    palette.active.text: darkText
    palette.inactive.text: darkText
    palette.disabled.text: darkMid
    palette.active.buttonText: darkText
    palette.inactive.buttonText: darkText
    palette.disabled.buttonText: darkMid
    palette.toolTipBase: dark ? dark.base : "#252525"
    palette.toolTipText: dark ? dark.text : "#e6e6e6"
    padding: 0
    background: Rectangle { color: ViewerLogic.canvas }

    contentItem: ColumnLayout {
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0
            Loader {
                objectName: "photoArea"
                Layout.fillWidth: true
                Layout.fillHeight: true
                sourceComponent: root.model.isEditing ? canvasComponent : loupeComponent
            }
            // The adjustment panel with its hairline slides in from the
            // right edge on entering the editor and out on leaving it.
            Item {
                id: panelSlot
                objectName: "adjustmentPanelSlot"
                property real reveal: root.model.isEditing ? 1 : 0
                Behavior on reveal { ViewerSpring {} }
                visible: reveal > 0 && panel.item !== null
                clip: true
                Layout.fillHeight: true
                Layout.preferredWidth: Math.round(Math.max(0, reveal) * (panel.width + 1))
                Rectangle {
                    width: 1
                    height: parent.height
                    color: ViewerLogic.hairline
                }
                Loader {
                    id: panel
                    objectName: "adjustmentPanel"
                    x: 1
                    width: 300
                    height: parent.height
                    visible: item !== null
                    active: (root.model.isEditing || panelSlot.reveal > 0) && root.panelURL !== ""
                    source: root.panelURL
                }
            }
        }
        RatingBar {
            objectName: "ratingBar"
            visible: !root.model.isEditing
            Layout.fillWidth: true
            model: root.model
        }
        Rectangle {
            objectName: "filmstripHairline"
            Layout.fillWidth: true
            implicitHeight: 1
            color: ViewerLogic.hairline
        }
        Filmstrip {
            objectName: "filmstrip"
            Layout.fillWidth: true
            implicitHeight: 74
            model: root.model
            color: ViewerLogic.strip
        }
    }

    // Kept hidden behind the grid once built, the loupe lets go of its photo there.
    Component { id: loupeComponent; LoupeView { objectName: "loupe"; model: root.model; suspended: !root.visible } }
    Component { id: canvasComponent; EditCanvas { objectName: "editCanvas"; model: root.model } }
}
