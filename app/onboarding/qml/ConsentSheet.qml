// The telemetry question, asked once: a modal sheet that only its two
// answers close (Escape and clicks outside do nothing).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Popup {
    id: sheet
    objectName: "consentSheet"
    modal: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: Overlay.overlay
    width: 520
    padding: 24
    visible: consentPresenter.showing

    contentItem: ColumnLayout {
        spacing: 14
        Label { text: "\u25F7"; font.pixelSize: 34; font.weight: Font.Light; color: palette.highlight }
        Label { text: "Help make Zelto faster?"; font.pixelSize: 20; font.weight: Font.DemiBold }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: "Zelto is built for speed, and speed depends on the computer it runs on. You can share anonymous timings so the slow spots on real machines can be found and fixed. It is off unless you say yes."
        }
        TelemetryBullets { Layout.fillWidth: true; fontSize: 13 }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            opacity: 0.65
            font.pixelSize: 12
            text: "Change your mind any time in Settings \u25B8 Privacy, where you can also see exactly what would be sent."
        }
        RowLayout {
            Layout.topMargin: 4
            Item { Layout.fillWidth: true }
            Button { objectName: "noThanks"; text: "No Thanks"; onClicked: consentPresenter.answer(false) }
            Button { objectName: "shareData"; text: "Share Anonymous Data"; highlighted: true; onClicked: consentPresenter.answer(true) }
        }
    }
}
