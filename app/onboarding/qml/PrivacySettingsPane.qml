// Settings ▸ Privacy: the telemetry switch, what it sends, the data sheet,
// the diagnostics file and the anonymous identifier while sharing is on.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ScrollView {
    id: pane
    objectName: "privacyPane"
    contentWidth: availableWidth
    readonly property bool optedIn: telemetryCenter.consent === "optedIn"

    component SectionTitle: Label { Layout.topMargin: 14; font.bold: true }
    component Caption: Label { Layout.fillWidth: true; wrapMode: Text.WordWrap; font.pixelSize: 11; opacity: 0.65 }

    ColumnLayout {
        x: 20
        width: pane.availableWidth - 40
        spacing: 6

        SectionTitle { text: "Anonymous performance data" }
        Label {
            objectName: "noConfiguration"
            visible: !telemetryCenter.isConfigured
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            opacity: 0.65
            font.pixelSize: 12
            text: "This build of Zelto has no place to send data, so nothing is ever sent. You can still save the diagnostics file below for a bug report."
        }
        Switch {
            objectName: "shareSwitch"
            visible: telemetryCenter.isConfigured
            text: "Share anonymous performance and crash data"
            checked: pane.optedIn
            onToggled: { telemetryCenter.setConsent(checked); checked = Qt.binding(() => pane.optedIn) }
        }
        Caption {
            objectName: "shareCaption"
            visible: telemetryCenter.isConfigured
            text: telemetryCenter.consent === "undecided" ? "Off until you choose. Zelto asks once."
                                                         : "Helps find what is slow on real computers. It is never your photos or anything about them."
        }

        SectionTitle { text: "What is sent when it is on" }
        TelemetryBullets { Layout.fillWidth: true; fontSize: 12 }

        SectionTitle { text: "See for yourself" }
        Button { objectName: "showData"; text: "Show What Would Be Sent\u2026"; onClicked: dataSheet.open() }
        Caption { text: "The exact data, as it would leave this computer, once sharing is on." }
        Button { objectName: "saveDiagnostics"; text: "Save Diagnostics File\u2026"; onClicked: diagnostics.ask() }
        Caption { text: "Saves the same timings to a file for a bug report. It works with sharing off, and nothing is uploaded." }

        SectionTitle { objectName: "anonymousIDSection"; text: "Anonymous ID"; visible: pane.optedIn && telemetryCenter.installID !== "" }
        RowLayout {
            visible: pane.optedIn && telemetryCenter.installID !== ""
            Label { text: "ID" }
            TextEdit {
                objectName: "installID"
                Layout.fillWidth: true
                readOnly: true
                selectByMouse: true
                color: palette.text
                font.family: "monospace"
                text: telemetryCenter.installID
            }
        }
        Caption {
            visible: pane.optedIn && telemetryCenter.installID !== ""
            text: "A random number made when you turned sharing on. Turning it off deletes it and everything not yet sent; turning it on again makes a new one."
        }
        Item { Layout.preferredHeight: 14 }
    }
    TelemetryDataSheet { id: dataSheet }
    DiagnosticsSavePanel { id: diagnostics }
}
