// The diagnostics file's save panel and its error, over the window that
// holds it: the window that asked. `ask()` opens it; with `answersRequests`
// it also opens for the telemetry centre's request (Help ▸ Save Diagnostics
// File…). Only the panel that asked shows a failure of its own save.
import QtQuick
import QtQuick.Controls
import "qrc:/zelto/controls/qml"

Item {
    id: flow
    property bool answersRequests: false
    property bool saving: false

    function ask() {
        savePanel.fileName = telemetryCenter.diagnosticsFileName()
        savePanel.open()
    }

    FolderPicker {
        id: savePanel
        objectName: "diagnosticsSavePanel"
        fileMode: "save"
        purpose: "diagnostics"
        nameFilters: ["JSON files (*.json)"]
        defaultSuffix: "json"
        acceptLabel: "Save"
        title: "Timings and counters from this session. No photo names, paths or personal data. Nothing is uploaded."
        onAccepted: { flow.saving = true; telemetryCenter.saveDiagnostics(selectedFile) }
    }
    Dialog {
        id: saveError
        objectName: "diagnosticsError"
        parent: Overlay.overlay
        modal: true
        anchors.centerIn: parent
        width: 420
        title: "The diagnostics file could not be saved"
        property string message
        standardButtons: Dialog.Ok
        Label { width: parent.width; wrapMode: Text.WordWrap; text: saveError.message }
    }
    Connections {
        target: telemetryCenter
        function onDiagnosticsSaveRequested() { if (flow.answersRequests) flow.ask() }
        function onDiagnosticsSaved() { flow.saving = false }
        function onDiagnosticsSaveFailed(message) {
            if (!flow.saving) return
            flow.saving = false
            saveError.message = message
            saveError.open()
        }
    }
}
