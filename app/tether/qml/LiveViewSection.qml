// The live-view controls: start and stop, guides, the last-photo overlay
// and the statistics switch.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    objectName: "liveViewSection"
    spacing: 8

    SectionTitle { text: "Live view" }
    Button {
        objectName: "liveViewButton"
        Layout.fillWidth: true
        icon.source: "qrc:/zelto/controls/qml/icons/" + (tether.liveViewActive ? "stop.fill" : "video") + ".svg"
        text: tether.liveViewActive ? "Stop Live View" : "Live View"
        ToolTip.visible: hovered
        ToolTip.text: "Show the camera's live picture here (V). The shutter button keeps working."
        onClicked: tether.toggleLiveView()
    }
    Label {
        objectName: "liveViewCaption"
        readonly property var captions: ({ "starting": "Starting live view…", "running": "Live",
                                           "pausedForShot": "Taking the picture, live view resumes in a moment…" })
        visible: captions[tether.liveViewState] !== undefined
        text: captions[tether.liveViewState] || ""
        font.pixelSize: 11
        opacity: 0.7
    }
    Switch { objectName: "gridSwitch"; text: "Rule-of-thirds grid"; checked: tether.liveViewGrid; onToggled: tether.liveViewGrid = checked }
    Switch { objectName: "crossSwitch"; text: "Center cross"; checked: tether.liveViewCross; onToggled: tether.liveViewCross = checked }
    RowLayout {
        Layout.fillWidth: true
        Label { text: "Last photo overlay"; opacity: 0.7 }
        Slider {
            objectName: "ghostSlider"
            Layout.fillWidth: true
            from: 0; to: 0.8
            enabled: tether.hasLatestImage
            value: tether.liveViewGhost
            onMoved: tether.liveViewGhost = value
            ToolTip.visible: hovered
            ToolTip.text: "Draws the last captured photo over the live picture to line up the next shot."
        }
    }
    Switch { objectName: "statsSwitch"; text: "Show FPS and latency"; checked: tether.liveViewDebug; onToggled: tether.liveViewDebug = checked }
}
