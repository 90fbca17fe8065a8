// The copy in progress: overall and per-event progress, failures, Cancel.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "symbols.js" as Symbols

ColumnLayout {
    id: screen
    property var model
    spacing: 0

    ColumnLayout {
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.margins: 20
        spacing: 10

        ProgressBar {
            objectName: "overallProgress"
            Layout.fillWidth: true
            value: screen.model.overallFraction
        }
        Repeater {
            model: screen.model.jobs
            delegate: RowLayout {
                required property var modelData
                objectName: "jobRow"
                Layout.fillWidth: true
                BusyIndicator { visible: modelData.state === "running"; running: visible; implicitWidth: 18; implicitHeight: 18 }
                Label {
                    visible: modelData.state !== "running"
                    text: Symbols.glyph(modelData.state === "done" ? "checkmark.circle.fill" : modelData.state === "failed" ? "exclamationmark.triangle.fill" : "circle")
                    color: modelData.state === "done" ? "green" : modelData.state === "failed" ? "orange" : palette.windowText
                }
                Label { text: modelData.title; elide: Text.ElideRight; Layout.fillWidth: true }
                Label { text: modelData.counts; font.pixelSize: 11; opacity: 0.65 }
                ProgressBar { visible: modelData.showProgress; value: modelData.fraction || 0; implicitWidth: 80 }
                Label { visible: modelData.showProgress; text: modelData.progressText || ""; font.pixelSize: 11; opacity: 0.65 }
            }
        }
        Label {
            visible: screen.model.isBackingUp
            text: Symbols.glyph("externaldrive.badge.plus") + " Copying the second backup…"
        }
        Label {
            objectName: "checkingCopies"
            visible: screen.model.isChecking
            text: Symbols.glyph("checkmark.circle") + " Checking that each copied photo opens…"
        }
        Repeater {
            model: screen.model.failures
            delegate: Label {
                required property string modelData
                text: modelData
                color: "red"
                font.pixelSize: 11
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        Label {
            objectName: "importingNote"
            text: screen.model.importingNote
            font.pixelSize: 11
            opacity: 0.45
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Item { Layout.fillHeight: true }
    }
    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: palette.mid }
    RowLayout {
        Layout.fillWidth: true
        Layout.margins: 16
        Item { Layout.fillWidth: true }
        Button { objectName: "cancelImport"; text: "Cancel"; onClicked: screen.model.cancelImport() }
    }
}
