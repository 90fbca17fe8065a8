// The outcome: one line per event, catalog and erase notes, the eject note.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "symbols.js" as Symbols

ColumnLayout {
    id: screen
    property var model
    property var host
    readonly property var outcome: model.outcome
    spacing: 0

    ColumnLayout {
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.margins: 20
        spacing: 10

        Label {
            objectName: "headline"
            visible: screen.outcome.hasResult
            text: Symbols.glyph(screen.outcome.state === "cancelled" ? "xmark.circle" : screen.outcome.state === "succeeded" ? "checkmark.circle.fill" : "exclamationmark.triangle.fill") + " "
                  + (screen.outcome.headline || "")
            color: screen.outcome.state === "succeeded" ? "green" : "orange"
            font.pixelSize: 17
            font.weight: Font.DemiBold
        }
        Repeater {
            objectName: "resultJobs"
            model: screen.outcome.jobs || []
            delegate: ColumnLayout {
                required property var modelData
                objectName: "resultJob"
                spacing: 1
                Label { text: Symbols.glyph("folder") + " " + modelData.folder }
                Label { text: modelData.summary; font.pixelSize: 11; opacity: 0.65; leftPadding: 22 }
            }
        }
        Repeater {
            model: screen.outcome.catalogNotes || []
            delegate: Label {
                required property string modelData
                objectName: "catalogNote"
                text: modelData
                color: "orange"
                font.pixelSize: 11
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        Label {
            objectName: "undecodableText"
            visible: text !== ""
            text: screen.outcome.undecodableText ? Symbols.glyph("exclamationmark.triangle.fill") + " " + screen.outcome.undecodableText : ""
            color: "orange"
        }
        Repeater {
            objectName: "undecodable"
            model: screen.outcome.undecodable || []
            delegate: Label {
                required property string modelData
                text: modelData
                font.pixelSize: 11
                leftPadding: 22
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        Label { visible: (screen.outcome.erasedText || "") !== ""; text: Symbols.glyph("trash") + " " + screen.outcome.erasedText }
        Label {
            visible: (screen.outcome.keptOnCardText || "") !== ""
            text: Symbols.glyph("info.circle") + " " + screen.outcome.keptOnCardText
            opacity: 0.65
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label { visible: (screen.outcome.eraseSkippedText || "") !== ""; text: Symbols.glyph("info.circle") + " " + screen.outcome.eraseSkippedText; opacity: 0.65 }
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
        LeftOutReport {
            Layout.fillWidth: true
            text: screen.outcome.leftOutText || ""
            files: screen.outcome.leftOutFiles || []
        }
        Label { objectName: "ejectNote"; visible: text !== ""; text: screen.outcome.ejectNote || ""; opacity: 0.65 }
        Item { Layout.fillHeight: true }
    }
    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: palette.mid }
    RowLayout {
        Layout.fillWidth: true
        Layout.margins: 16
        Button {
            objectName: "backToReady"
            visible: screen.outcome.canGoBack || false
            text: "Back"
            onClicked: screen.model.backToReady()
        }
        Button {
            objectName: "ejectCard"
            visible: screen.outcome.canEject || false
            text: "Eject Card"
            onClicked: screen.model.ejectCard()
        }
        Item { Layout.fillWidth: true }
        Button {
            objectName: "showInLibrary"
            text: "Show in Library"
            enabled: screen.outcome.canShow || false
            onClicked: { screen.model.showFirstEvent(); screen.host.dismiss() }
        }
        Button { objectName: "done"; text: "Done"; highlighted: true; onClicked: screen.host.dismiss() }
    }
}
