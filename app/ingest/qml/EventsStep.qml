// The detected events: one shoot, or rows to name, include and merge.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    id: step
    property var model
    readonly property var drafts: model.drafts
    readonly property bool workflow: eventWorkflow ? eventWorkflow.enabled : false
    readonly property bool eventsSection: drafts.length > 1 || model.splitIntoEvents || workflow
    readonly property bool showRows: model.splitIntoEvents || workflow
    // What a row shows for the moment its event is gone and the row not yet.
    readonly property var noDraft: ({ id: -1, name: "", included: false, dateRange: "", counts: "", samples: [],
                                      folder: "", folderExists: false, isLast: true })
    spacing: eventsSection ? 10 : 8

    RowLayout {
        visible: step.eventsSection
        Layout.fillWidth: true
        Label {
            objectName: "eventsHeading"
            text: step.drafts.length === 1 ? "Event" : "Events found on this card"
            font.bold: true
        }
        Item { Layout.fillWidth: true }
        Switch {
            objectName: "splitSwitch"
            visible: !step.workflow
            text: "Split into events"
            checked: step.model.splitIntoEvents
            onToggled: step.model.splitIntoEvents = checked
        }
    }
    Label {
        visible: step.eventsSection && step.drafts.length >= 2
        text: "The photos were taken at different times. Name each event to import them into separate folders, or merge them."
        wrapMode: Text.Wrap
        opacity: 0.65
        Layout.fillWidth: true
    }
    ThumbnailStrip {
        visible: !step.showRows && step.drafts.length > 0
        cardModel: step.model
        draft: step.drafts.length > 0 ? step.drafts[0] : null
    }
    CheckBox {
        objectName: "ownFolderToggle"
        visible: !step.eventsSection && step.drafts.length === 1
        text: "Put this shoot in its own folder with a name"
        checked: step.model.splitIntoEvents
        onToggled: step.model.splitIntoEvents = checked
    }
    // The rows are counted, not listed: every edit publishes new drafts, and
    // a list model would rebuild the rows, taking the focus from the name
    // field being typed in. A count that stays the same keeps them.
    Repeater {
        objectName: "eventRows"
        model: step.showRows ? step.drafts.length : 0
        delegate: EventRow {
            required property int index
            Layout.fillWidth: true
            draft: index < step.drafts.length ? step.drafts[index] : step.noDraft
            cardModel: step.model
            askForNames: !step.workflow || (eventWorkflow && eventWorkflow.askForNames)
        }
    }
}
