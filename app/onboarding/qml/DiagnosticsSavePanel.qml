// The diagnostics file's save panel and its error, over the window that
// holds it: the window that asked. `ask()` opens it; with `answersRequests`
// it also opens for the telemetry centre's request (Help ▸ Save Diagnostics
// File…). Only the panel that asked shows a failure of its own save.
import QtQuick
import QtQuick.Controls
import "qrc:/zelto/controls/qml"

FolderPicker {
    id: savePanel
    objectName: "diagnosticsSavePanel"
    property bool answersRequests: false
    property bool saving: false

    function ask() {
        fileName = telemetryCenter.diagnosticsFileName()
        open()
    }

    fileMode: "save"
    purpose: "diagnostics"
    nameFilters: ["JSON files (*.json)"]
    defaultSuffix: "json"
    acceptLabel: "Save"
    title: "Timings and counters from this session. No photo names, paths or personal data. Nothing is uploaded."
    onAccepted: { saving = true; telemetryCenter.saveDiagnostics(selectedFile) }

    readonly property Dialog saveError: Dialog {
        objectName: "diagnosticsError"
        parent: Overlay.overlay
        modal: true
        anchors.centerIn: parent
        width: 420
        title: "The diagnostics file could not be saved"
        property string message
        standardButtons: Dialog.Ok
        // Sized from its text: inside a settings pane the dialog's own
        // measure leaves out its title and buttons.
        height: Math.min(parent ? parent.height - 24 : 400, errorText.implicitHeight + 130)
        contentItem: Label { id: errorText; wrapMode: Text.WordWrap; text: savePanel.saveError.message }
    }
    readonly property Connections requests: Connections {
        target: telemetryCenter
        function onDiagnosticsSaveRequested() { if (savePanel.answersRequests) savePanel.ask() }
        function onDiagnosticsSaved() { savePanel.saving = false }
        function onDiagnosticsSaveFailed(message) {
            if (!savePanel.saving) return
            savePanel.saving = false
            savePanel.saveError.message = message
            savePanel.saveError.open()
        }
    }
}
