// Hosted once by the library window: the consent prompt, the update
// check's dialogs and the diagnostics file's save panel and error.
import QtQuick
import QtQuick.Controls

Item {
    id: overlays
    objectName: "onboardingOverlays"
    anchors.fill: parent

    ConsentSheet {}
    UpdateCheckDialog {}

    DiagnosticsSavePanel { answersRequests: true }
}
