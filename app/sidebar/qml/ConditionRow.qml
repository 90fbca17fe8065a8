// One condition of a smart rule: the field picker, then the value editor
// of the field's kind. Every control writes its draft field through the
// editor model at once; the row keeps no state of its own.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

RowLayout {
    id: row
    required property var condition
    readonly property string cid: condition.id
    objectName: "condition." + condition.kind
    spacing: 6

    function set(field, value) { rulesEditor.setValue(row.cid, field, value) }

    ComboBox {
        objectName: "fieldPicker"
        Layout.preferredWidth: 170
        model: rulesEditor.kindTitles
        currentIndex: rulesEditor.kindTitles.indexOf(row.condition.kind)
        onActivated: (i) => rulesEditor.setKind(row.cid, rulesEditor.kindTitles[i])
        Accessible.name: "Field"
    }
    Loader {
        objectName: "valueEditor"
        Layout.fillWidth: true
        sourceComponent: {
            switch (row.condition.kind) {
            case "Rating": return rating
            case "Flag": return flagPicker
            case "Colour label": return labelPicker
            case "Camera make": case "Camera model": case "Lens": return textMatch
            case "ISO": case "Aperture": case "Focal length": return range
            case "Captured after": case "Captured before": return datePicker
            case "Captured in the last": return days
            case "File name contains": return plainText
            case "Keyword": return keyword
            case "Folder": return folder
            default: return yesNo
            }
        }
    }

    Component {
        id: rating
        RowLayout {
            ComboBox {
                Layout.preferredWidth: 100
                textRole: "text"
                valueRole: "value"
                model: [{text: "at least", value: "atLeast"}, {text: "at most", value: "atMost"}, {text: "exactly", value: "equals"}]
                Component.onCompleted: currentIndex = indexOfValue(row.condition.comparison)
                onActivated: row.set("comparison", currentValue)
            }
            SpinBox {
                objectName: "ratingStepper"
                from: 0; to: 5
                value: row.condition.intValue
                textFromValue: (v) => v + " \u2605"
                onValueModified: row.set("intValue", value)
            }
            Item { Layout.fillWidth: true }
        }
    }
    Component {
        id: flagPicker
        ComboBox {
            textRole: "text"; valueRole: "value"
            model: [{text: "Unflagged", value: "none"}, {text: "Picked", value: "pick"}, {text: "Rejected", value: "reject"}]
            Component.onCompleted: currentIndex = indexOfValue(row.condition.flag)
            onActivated: row.set("flag", currentValue)
        }
    }
    Component {
        id: labelPicker
        ComboBox {
            textRole: "text"; valueRole: "value"
            model: ["none", "red", "yellow", "green", "blue", "purple"].map(l => ({text: l.charAt(0).toUpperCase() + l.slice(1), value: l}))
            Component.onCompleted: currentIndex = indexOfValue(row.condition.label)
            onActivated: row.set("label", currentValue)
        }
    }
    Component {
        id: textMatch
        RowLayout {
            ComboBox {
                Layout.preferredWidth: 110
                textRole: "text"; valueRole: "value"
                model: [{text: "contains", value: "contains"}, {text: "is", value: "equals"}, {text: "begins with", value: "beginsWith"}]
                Component.onCompleted: currentIndex = indexOfValue(row.condition.textMatch)
                onActivated: row.set("textMatch", currentValue)
            }
            TextField {
                Layout.fillWidth: true
                placeholderText: "text"
                text: row.condition.text
                onTextEdited: row.set("text", text)
            }
        }
    }
    Component {
        id: range
        RowLayout {
            TextField { objectName: "minField"; Layout.preferredWidth: 70; placeholderText: "min"; text: row.condition.minText; onTextEdited: row.set("minText", text) }
            Label { text: "to"; opacity: 0.6 }
            TextField { objectName: "maxField"; Layout.preferredWidth: 70; placeholderText: "max"; text: row.condition.maxText; onTextEdited: row.set("maxText", text) }
            Item { Layout.fillWidth: true }
        }
    }
    Component {
        id: datePicker
        DatePicker {
            date: new Date(row.condition.date)
            onPicked: (d) => { date = d; row.set("date", d.getTime()) }
        }
    }
    Component {
        id: days
        SpinBox {
            from: 1; to: 3650
            editable: true
            value: row.condition.days
            textFromValue: (v) => v + " days"
            valueFromText: (t) => parseInt(t)
            onValueModified: row.set("days", value)
        }
    }
    Component {
        id: plainText
        TextField { placeholderText: "text"; text: row.condition.text; onTextEdited: row.set("text", text) }
    }
    Component {
        id: keyword
        RowLayout {
            ComboBox {
                Layout.preferredWidth: 180
                textRole: "text"; valueRole: "id"
                model: [{id: -1, text: "Choose\u2026"}].concat(rulesEditor.keywords)
                Component.onCompleted: currentIndex = indexOfValue(row.condition.keywordID)
                onActivated: row.set("keywordID", currentValue)
            }
            CheckBox { text: "with children"; checked: row.condition.includeDescendants; onToggled: row.set("includeDescendants", checked) }
        }
    }
    Component {
        id: folder
        RowLayout {
            TextField { Layout.fillWidth: true; placeholderText: "/path/to/folder"; text: row.condition.text; onTextEdited: row.set("text", text) }
            CheckBox { text: "subfolders"; checked: row.condition.includeSubfolders; onToggled: row.set("includeSubfolders", checked) }
        }
    }
    Component {
        id: yesNo
        RowLayout {
            spacing: 0
            Button { text: "Yes"; checkable: true; autoExclusive: true; checked: row.condition.boolValue; highlighted: checked; onClicked: row.set("boolValue", true); Layout.preferredWidth: 50 }
            Button { text: "No"; checkable: true; autoExclusive: true; checked: !row.condition.boolValue; highlighted: checked; onClicked: row.set("boolValue", false); Layout.preferredWidth: 50 }
        }
    }
}
