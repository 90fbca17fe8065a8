// One notice: a capsule of its symbol, text and buttons, sliding up and
// fading in as it comes and going the same way.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: card
    property bool shown: false
    property string symbol
    property color symbolColor: palette.windowText
    property string text
    // The words last shown: a notice whose text is cleared as it goes keeps
    // them while it fades out, never a card without words.
    property string heldText
    onTextChanged: if (text !== "") heldText = text
    Component.onCompleted: heldText = text
    property int maximumLineCount: 1
    // The buttons under the text rather than beside it, for a notice whose
    // words need the card's whole width.
    property bool controlsBelow: false
    property string tip
    default property alias controls: row.data
    // The capsule itself: where the notice takes its clicks.
    readonly property Item face: body
    visible: opacity > 0
    opacity: shown ? 1 : 0
    implicitWidth: body.implicitWidth
    implicitHeight: shown ? body.implicitHeight : 0
    Behavior on opacity { NumberAnimation { duration: 280; easing.type: Easing.OutCubic } }
    Behavior on implicitHeight { NumberAnimation { duration: 280; easing.type: Easing.OutCubic } }

    Rectangle {
        id: body
        width: card.width  // its own width, or narrower where the window is
        implicitWidth: content.implicitWidth + 28
        implicitHeight: content.implicitHeight + 16
        y: card.shown ? 0 : 12
        Behavior on y { NumberAnimation { duration: 280; easing.type: Easing.OutCubic } }
        radius: Math.min(height / 2, 16)  // a notice of many lines keeps its corners clear of the words
        color: Qt.rgba(palette.window.r, palette.window.g, palette.window.b, 0.94)
        border.width: 0.5
        border.color: palette.mid
        // A notice stands over the photos (the filmstrip, the grid): the
        // clicks that fall on it are its own and never reach what lies beneath.
        MouseArea {
            objectName: "toastClicks"
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
        }
        Rectangle {  // the shadow
            z: -1
            anchors.fill: parent
            anchors.topMargin: 2
            anchors.bottomMargin: -2
            radius: parent.radius
            color: Qt.rgba(0, 0, 0, 0.15)
        }
        GridLayout {
            id: content
            anchors.centerIn: parent
            width: body.width - 28
            columnSpacing: 8
            rowSpacing: row.implicitWidth > 0 ? 6 : 0  // no gap under the words for buttons none of which shows
            Label {
                Layout.row: 0
                Layout.column: 0
                Layout.alignment: card.controlsBelow ? Qt.AlignTop : Qt.AlignVCenter
                visible: card.symbol !== ""; text: card.symbol; color: card.symbolColor; font.pixelSize: 13
            }
            Label {
                objectName: "toastText"
                Layout.row: 0
                Layout.column: 1
                Layout.fillWidth: true
                Layout.maximumWidth: 560
                text: card.text !== "" ? card.text : card.heldText
                font.pixelSize: 12
                elide: Text.ElideRight
                wrapMode: card.maximumLineCount > 1 ? Text.WordWrap : Text.NoWrap
                maximumLineCount: card.maximumLineCount
            }
            RowLayout {
                id: row
                Layout.row: card.controlsBelow ? 1 : 0
                Layout.column: card.controlsBelow ? 1 : 2
                spacing: 8
            }
        }
        HoverHandler { id: hover }
        ToolTip.visible: hover.hovered && card.tip !== ""
        ToolTip.text: card.tip
        Accessible.role: Accessible.AlertMessage
        Accessible.name: card.text !== "" ? card.text : card.heldText
    }
}
