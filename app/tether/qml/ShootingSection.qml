// The shooting section: Shoot, the delay and interval shooting.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/zelto/controls/qml"

ColumnLayout {
    objectName: "shootingSection"
    spacing: 8

    SectionTitle { text: "Shooting" }
    Button {
        objectName: "shootButton"
        Layout.fillWidth: true
        highlighted: true
        enabled: tether.canShoot
        icon.source: "qrc:/zelto/controls/qml/icons/camera.svg"
        text: tether.shutterLabel
        ToolTip.visible: hovered
        ToolTip.text: "Release the shutter (Space or Return)"
        onClicked: tether.shutter()
    }
    RowLayout {
        Label { text: "Delay" }
        ComboBox {
            objectName: "captureDelay"
            Layout.fillWidth: true
            model: [{ value: 0, text: "No delay" }, { value: 2, text: "2 s" }, { value: 5, text: "5 s" }, { value: 10, text: "10 s" }]
            textRole: "text"
            valueRole: "value"
            currentIndex: [0, 2, 5, 10].indexOf(tether.captureDelay)
            onActivated: tether.captureDelay = currentValue
        }
    }
    Rectangle { Layout.fillWidth: true; height: 1; color: palette.mid }
    RowLayout {
        Label { objectName: "framesLabel"; text: "Frames: " + tether.intervalCount }
        Stepper {
            objectName: "intervalCount"
            from: 1; to: 9999
            value: tether.intervalCount
            onValueModified: tether.intervalCount = value
        }
    }
    RowLayout {
        Label { objectName: "everyLabel"; text: "Every " + Number(tether.intervalSeconds).toLocaleString(Qt.locale(), "f", 0) + " s" }
        Stepper {
            objectName: "intervalSeconds"
            from: 1; to: 3600
            value: tether.intervalSeconds
            onValueModified: tether.intervalSeconds = value
        }
    }
    RowLayout {
        objectName: "intervalRow"
        Button {
            objectName: "intervalButton"
            text: tether.intervalRunning ? "Stop Interval" : "Start Interval"
            enabled: tether.intervalRunning || tether.canShoot
            onClicked: tether.intervalRunning ? tether.stopInterval() : tether.startInterval()
        }
        Label { objectName: "intervalText"; font.pixelSize: 11; opacity: 0.7; text: tether.intervalText }
    }
}
