// The camera's settings: a picker per writable setting, a value otherwise.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    objectName: "cameraSettingsSection"
    spacing: 6

    RowLayout {
        Layout.fillWidth: true
        SectionTitle { text: "Camera settings" }
        Item { Layout.fillWidth: true }
        Button { objectName: "refreshSettings"; flat: true; text: "Refresh"; onClicked: tether.refreshProperties() }
    }
    Repeater {
        model: tether.properties
        delegate: RowLayout {
            required property var modelData
            objectName: "setting." + modelData.property
            Layout.fillWidth: true
            Label { text: modelData.label; opacity: 0.7 }
            Item { Layout.fillWidth: true }
            ComboBox {
                objectName: "choices"
                visible: modelData.editable
                model: modelData.choices
                textRole: "text"
                currentIndex: modelData.currentIndex
                displayText: modelData.display
                onActivated: (i) => tether.setProperty(modelData.property, modelData.choices[i].raw)
            }
            Label { objectName: "value"; visible: !modelData.editable; text: modelData.display; font.family: "monospace" }
        }
    }
}
