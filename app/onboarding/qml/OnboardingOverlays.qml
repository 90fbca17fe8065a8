// Hosted once by the library window: the consent prompt, the update
// check's dialogs and the diagnostics file's save panel and error.
import QtQuick
import QtQuick.Controls
import "qrc:/zelto/controls/qml"

Item {
    id: overlays
    objectName: "onboardingOverlays"
    anchors.fill: parent

    ConsentSheet {}
    UpdateCheckDialog {}

    FolderPicker {
        id: savePanel
        objectName: "diagnosticsSavePanel"
        fileMode: "save"
        purpose: "diagnostics"
        nameFilters: ["JSON files (*.json)"]
        defaultSuffix: "json"
        acceptLabel: "Save"
        title: "Timings and counters from this session. No photo names, paths or personal data. Nothing is uploaded."
        onAccepted: telemetryCenter.saveDiagnostics(selectedFile)
    }
    Dialog {
        id: saveError
        objectName: "diagnosticsError"
        modal: true
        anchors.centerIn: Overlay.overlay
        width: 420
        title: "The diagnostics file could not be saved"
        property string message
        standardButtons: Dialog.Ok
        Label { width: parent.width; wrapMode: Text.WordWrap; text: saveError.message }
    }
    Connections {
        target: telemetryCenter
        function onDiagnosticsSaveRequested() {
            savePanel.fileName = telemetryCenter.diagnosticsFileName()
            savePanel.open()
        }
        function onDiagnosticsSaveFailed(message) { saveError.message = message; saveError.open() }
    }
}
