// What telemetry sends, and what it never sends: shown the same way by the
// consent prompt and the privacy settings.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    id: bullets
    property int fontSize: 13
    property bool showNeverNote: true
    spacing: 8
    readonly property var entries: [
        { symbol: "\u25F4", text: "How long things take: opening a photo, scrolling, editing, importing, exporting. Only summaries (counts, typical and slowest times), sometimes split by file type (for example ARW or CR3) or export format, never single photos." },
        { symbol: "\u2328", text: "Which computer it ran on: processor and model, graphics, memory, number of cores, the Linux distribution and Zelto version, number and refresh rate of screens, and whether photos were on an internal, external or network drive." },
        { symbol: "\u2630", text: "How big your library is in broad bands (for example \u201C10k\u201350k photos\u201D) and how often features are used, as counts." },
        { symbol: "\u26A0", text: "Crash and freeze reports: where in Zelto's code it happened. No photo data." }
    ]
    Repeater {
        model: bullets.entries
        RowLayout {
            required property var modelData
            Layout.fillWidth: true
            spacing: 10
            Label {
                Layout.preferredWidth: 18
                Layout.alignment: Qt.AlignTop
                horizontalAlignment: Text.AlignHCenter
                text: modelData.symbol
                opacity: 0.6
                font.pixelSize: bullets.fontSize
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: modelData.text
                font.pixelSize: bullets.fontSize
            }
        }
    }
    Label {
        objectName: "neverNote"
        visible: bullets.showNeverNote
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        opacity: 0.65
        font.pixelSize: bullets.fontSize - 1
        text: "Never sent: your photos, file and folder names, paths, metadata, keywords, places, your name or e-mail address. Events carry a random identifier that is not linked to you, and Zelto asks the analytics service not to look up a location from the network address."
    }
}
