// One event: include it, read its dates and counts, name it, see its folder.
import QtQuick
import QtQuick.Controls
import "qrc:/zelto/controls/qml"
import QtQuick.Layouts
import "symbols.js" as Symbols

Rectangle {
    id: row
    objectName: "eventRow"
    property var draft
    property var cardModel
    property bool askForNames: true
    radius: 10
    color: Qt.rgba(palette.mid.r, palette.mid.g, palette.mid.b, 0.4)
    opacity: draft.included ? 1 : 0.5
    implicitHeight: column.implicitHeight + 24

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            CheckBox {
                objectName: "includeEvent"
                checked: row.draft.included
                Accessible.name: "Import this event"
                onToggled: row.cardModel.setEventIncluded(checked, row.draft.id)
            }
            ColumnLayout {
                spacing: 1
                Layout.fillWidth: true
                Label { objectName: "dateRange"; text: row.draft.dateRange; font.bold: true }
                Label { objectName: "eventCounts"; text: row.draft.counts; font.pixelSize: 11; opacity: 0.65 }
            }
            Button {
                objectName: "mergeWithNext"
                visible: !row.draft.isLast
                text: "Merge with Next"
                ToolTip.visible: hovered
                ToolTip.text: "Treat this event and the one after it as one shoot"
                onClicked: row.cardModel.mergeWithNext(row.draft.id)
            }
        }
        RowLayout {
            visible: row.askForNames
            enabled: row.draft.included
            Layout.fillWidth: true
            TextField {
                objectName: "eventName"
                Layout.fillWidth: true
                placeholderText: "Event name (optional)"
                text: row.draft.name
                onTextEdited: row.cardModel.renameEvent(row.draft.id, text)
            }
            ToolButton {
                text: Symbols.glyph("clock.arrow.circlepath")
                ToolTip.visible: hovered
                ToolTip.text: "Earlier event names"
                onClicked: names.open()
                FittedMenu {
                    id: names
                    objectName: "earlierNames"
                    // An item that is not shown takes no row.
                    MenuItem {
                        objectName: "noEarlierNames"
                        enabled: false
                        visible: row.cardModel.nameSuggestions.length === 0
                        height: visible ? implicitHeight : 0
                        text: "No earlier names yet"
                    }
                    Repeater {
                        model: row.cardModel.nameSuggestions
                        delegate: MenuItem {
                            required property string modelData
                            text: modelData
                            onTriggered: row.cardModel.renameEvent(row.draft.id, modelData)
                        }
                    }
                }
            }
        }
        ThumbnailStrip { cardModel: row.cardModel; draft: row.draft; Layout.fillWidth: true }
        RowLayout {
            spacing: 4
            Label { text: Symbols.glyph("arrow.right"); opacity: 0.45; font.pixelSize: 11 }
            Label {
                objectName: "folderPreview"
                text: row.draft.folder
                elide: Text.ElideMiddle
                font.pixelSize: 11
                opacity: 0.65
                Layout.fillWidth: true
            }
            Label {
                visible: row.draft.folderExists
                text: "(exists, photos are added)"
                color: "orange"
                font.pixelSize: 11
            }
        }
    }
}
