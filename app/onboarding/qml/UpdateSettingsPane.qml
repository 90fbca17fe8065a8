// Settings ▸ Updates: automatic checks, the release channel and a check
// now, or why this build does not update.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ScrollView {
    id: pane
    objectName: "updatePane"
    contentWidth: availableWidth
    component Caption: Label { Layout.fillWidth: true; wrapMode: Text.WordWrap; font.pixelSize: 11; opacity: 0.65 }

    ColumnLayout {
        x: 20
        width: pane.availableWidth - 40
        spacing: 8
        Label { Layout.topMargin: 14; font.bold: true; text: "Software update" }

        CheckBox {
            objectName: "automaticChecks"
            visible: updates.isConfigured
            text: "Check for updates automatically"
            checked: { updates.revision; return updates.checksAutomatically }
            onToggled: updates.checksAutomatically = checked
        }
        RowLayout {
            visible: updates.isConfigured
            Label { text: "Update channel"; Layout.fillWidth: true }
            ComboBox {
                objectName: "channelPicker"
                model: [{ text: "Stable", value: "stable" }, { text: "Beta", value: "beta" }, { text: "Alpha", value: "alpha" }]
                textRole: "text"
                valueRole: "value"
                currentIndex: { count; updates.revision; return indexOfValue(updates.channel) }
                onActivated: updates.channel = currentValue
            }
        }
        Caption { objectName: "channelDescription"; visible: updates.isConfigured; text: updates.channelDescription }
        Button { objectName: "checkNow"; visible: updates.isConfigured; text: "Check Now"; onClicked: updates.checkNow() }

        Label {
            objectName: "updateExplanation"
            visible: !updates.isConfigured
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: "\u2139  " + updates.explanation
        }
        Caption {
            objectName: "updateOffNote"
            visible: !updates.isConfigured
            text: "Update checking is off. Release builds that carry a feed address show a \u201cCheck for updates automatically\u201d box here and check once a day when it is ticked; the check sends only the app version and Linux version to the feed you host, and nothing else."
        }
    }
}
