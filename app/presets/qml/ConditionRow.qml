// One condition of the rule editor: its kind, the value controls of that
// kind and the button that removes it. Values are committed when a field
// is left or Return is pressed; text that reads as no number (or no time)
// in the user's locale puts the stored value back in the field.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/zelto/controls/qml"

RowLayout {
    id: row
    required property var modelData
    required property var draft
    objectName: "condition:" + modelData.kind
    spacing: 6

    component Bound: TextField {
        required property string which
        required property string stored
        objectName: which
        placeholderText: which
        text: stored
        implicitWidth: 70
        onEditingFinished: if (!row.draft.setBound(row.modelData.id, which, text)) text = stored
    }
    component TimePicker: TextField {
        required property string which
        required property string shown
        objectName: which === "min" ? "start" : "end"
        text: shown
        implicitWidth: 80
        inputMethodHints: Qt.ImhTime
        onEditingFinished: if (!row.draft.setTime(row.modelData.id, which, text)) text = shown
    }

    ComboBox {
        objectName: "conditionKind"
        model: row.draft.conditionKinds
        currentIndex: row.modelData.kind
        Layout.preferredWidth: 190
        onActivated: (i) => row.draft.setConditionKind(row.modelData.id, i)
    }
    Bound { visible: row.modelData.control === "numbers"; which: "min"; stored: row.modelData.min }
    TimePicker { visible: row.modelData.control === "times"; which: "min"; shown: row.modelData.start }
    Label { visible: row.modelData.control === "numbers" || row.modelData.control === "times"; text: "to" }
    Bound { visible: row.modelData.control === "numbers"; which: "max"; stored: row.modelData.max }
    TimePicker { visible: row.modelData.control === "times"; which: "max"; shown: row.modelData.end }
    TextField {
        objectName: "text"
        visible: row.modelData.control === "text" || row.modelData.control === "fileTypes"
        placeholderText: row.modelData.control === "fileTypes" ? "nef, cr3, arw" : "text"
        text: row.modelData.text
        Layout.fillWidth: true
        onEditingFinished: row.draft.setText(row.modelData.id, text)
    }
    ComboBox {
        objectName: "flag"
        visible: row.modelData.control === "flag"
        model: ["Pick", "Reject", "Unflagged"]
        currentIndex: row.modelData.flag
        displayText: currentIndex < 0 ? "" : currentText
        Layout.preferredWidth: 120
        onActivated: (i) => row.draft.setFlag(row.modelData.id, i)
    }
    Item { Layout.fillWidth: true; visible: row.modelData.control !== "text" && row.modelData.control !== "fileTypes" }
    ToolButton {
        objectName: "removeCondition"
        implicitWidth: 24
        implicitHeight: 22
        contentItem: Symbol { name: "minus.circle"; size: 14 }
        Accessible.name: "Remove condition"
        onClicked: row.draft.removeCondition(row.modelData.id)
    }
}
