// The keyboard shortcuts sheet: six titled sections of keys and what they
// do, keys as the desktop writes them; "Done" (or Return) closes it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelto.Library

Popup {
    id: root
    property LibraryModel model: library
    modal: true
    focus: true
    parent: Overlay.overlay
    anchors.centerIn: Overlay.overlay
    width: Math.max(460, Math.min(640, parent ? parent.width - 80 : 640))
    height: Math.max(360, Math.min(500, parent ? parent.height - 80 : 500))
    padding: 0
    closePolicy: Popup.CloseOnEscape
    onClosed: root.model.showShortcuts = false

    // The keys column is as wide as its longest keys.
    Label { id: keyProbe; visible: false; font.family: "monospace" }
    FontMetrics { id: keyMetrics; font: keyProbe.font }
    readonly property real keysWidth: {
        let widest = 0
        for (const section of ViewerLogic.shortcutSections) {
            for (const row of section.rows) widest = Math.max(widest, keyMetrics.advanceWidth(row.keys))
        }
        return Math.ceil(widest) + 2
    }

    contentItem: ColumnLayout {
        spacing: 0
        focus: true
        // Return is the sheet's default action: Done.
        Keys.onReturnPressed: root.close()
        Keys.onEnterPressed: root.close()
        ScrollView {
            objectName: "shortcutsScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            ColumnLayout {
                width: root.width - 40
                x: 20
                y: 20
                spacing: 18
                Repeater {
                    model: ViewerLogic.shortcutSections
                    ColumnLayout {
                        required property var modelData
                        spacing: 6
                        Label { text: modelData.title; font.bold: true; font.pixelSize: 14 }
                        Repeater {
                            model: modelData.rows
                            RowLayout {
                                required property var modelData
                                spacing: 8
                                Label {
                                    objectName: "shortcutKeys"
                                    Layout.preferredWidth: root.keysWidth
                                    Layout.minimumWidth: root.keysWidth
                                    text: modelData.keys
                                    font.family: "monospace"
                                }
                                Label { objectName: "shortcutDescription"; text: modelData.description; opacity: 0.7; Layout.fillWidth: true; wrapMode: Text.WordWrap }
                            }
                        }
                    }
                }
                Item { implicitHeight: 20 }
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: palette.mid; opacity: 0.5 }
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            Item { Layout.fillWidth: true }
            Button {
                objectName: "shortcutsDone"
                text: "Done"
                highlighted: true
                onClicked: root.close()
            }
        }
    }
}
