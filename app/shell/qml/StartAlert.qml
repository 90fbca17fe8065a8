// Shown instead of the library window when the start cannot open the
// catalog: another live Zelto process has it open (OK ends this start),
// nothing can tell whether one has (with `goOnText`, the button that opens
// it all the same, beside Quit), or the share holding it does not answer
// (with `retry`, the look that can be made again: Try Again, and Quit,
// Ctrl+Q or closing the window to end); or, with `waiting`, the start
// waits on a share that answers slowly (Quit alone, or closing the window).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ApplicationWindow {
    id: alert
    objectName: "startAlert"
    property string heading
    property string text
    // StartFolderLook: tryAgain(), quit() (its Ctrl+Q too), looking; null for a plain notice.
    property QtObject retry: null
    // SlowStartQuit: quit(); null unless the start waits on a slow share.
    property QtObject waiting: null
    // The label of the button that goes on despite the warning; empty for none.
    property string goOnText: ""
    // True once that button was pressed (the window then closes).
    property bool wentOn: false
    readonly property bool asks: goOnText !== ""
    readonly property bool looking: retry !== null && retry.looking
    // The colours of the appearance the user chose (Appearance.colors).
    property var colors
    color: palette.window
    palette.window: colors.window
    palette.windowText: colors.windowText
    palette.base: colors.base
    palette.text: colors.text
    palette.button: colors.button
    palette.buttonText: colors.buttonText
    palette.highlight: colors.highlight
    palette.highlightedText: colors.highlightedText
    palette.mid: colors.mid
    width: 460
    height: Math.max(200, column.implicitHeight + 40)
    minimumWidth: 360
    minimumHeight: 160
    visible: true
    flags: Qt.Dialog

    function tryAgain() {
        if (!looking) retry.tryAgain()
    }
    onClosing: {
        if (retry !== null) retry.quit()
        else if (waiting !== null) waiting.quit()
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 20
        spacing: 16
        Label {
            text: alert.heading
            font.bold: true
            font.pixelSize: 15
        }
        Label {
            objectName: "alertText"
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: alert.looking ? "Looking at the folder again…" : alert.text
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            Button {
                objectName: "quitButton"
                visible: alert.retry !== null || alert.asks || alert.waiting !== null
                text: "Quit"
                // Going on is the user's choice, never the Return key's.
                focus: alert.asks || alert.waiting !== null
                onClicked: alert.retry !== null ? alert.retry.quit() : alert.waiting !== null ? alert.waiting.quit() : alert.close()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
            }
            Button {
                objectName: "goOnButton"
                visible: alert.asks
                text: alert.goOnText
                onClicked: {
                    alert.wentOn = true
                    alert.close()
                }
            }
            Button {
                objectName: "tryAgainButton"
                visible: alert.retry !== null
                enabled: !alert.looking
                text: "Try Again"
                focus: alert.retry !== null
                onClicked: alert.tryAgain()
                Keys.onReturnPressed: alert.tryAgain()
                Keys.onEnterPressed: alert.tryAgain()
            }
            Button {
                objectName: "okButton"
                visible: alert.retry === null && !alert.asks && alert.waiting === null
                text: "OK"
                focus: alert.retry === null && !alert.asks && alert.waiting === null
                onClicked: alert.close()
                Keys.onReturnPressed: alert.close()
            }
        }
    }
}
