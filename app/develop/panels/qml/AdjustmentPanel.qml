// The editor's side panel: the header (Magic, undo and redo, Before, more
// actions, the histogram), the bar of workspaces and the scrolling list of
// the chosen workspace's tool groups. Everything reads and changes the
// develop model through the panel model (`developPanel`); nothing of the
// photo is kept here.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelto.Library
import "qrc:/zelto/controls/qml"

Pane {
    id: root
    property var panel: typeof developPanel !== "undefined" ? developPanel : null
    property var developModel: typeof develop !== "undefined" ? develop : null
    // The groups whose "More" disclosure is open; view state of this panel only.
    property var moreOpen: ({})
    function faded(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }
    function isMoreOpen(key) { return moreOpen[key] === true }
    function setMoreOpen(key, open) {
        const next = Object.assign({}, moreOpen)
        if (open) next[key] = true; else delete next[key]
        moreOpen = next
    }

    objectName: "adjustmentPanelRoot"
    implicitWidth: 300
    padding: 0
    background: Rectangle { color: Qt.rgba(0.145, 0.145, 0.145, 1) }
    Component.onDestruction: if (panel) panel.endTools()

    // While the photo's saved edits are read the panel shows no values and
    // takes no change; a press on it meanwhile says so.
    contentItem: Item {
        implicitWidth: content.implicitWidth
        implicitHeight: content.implicitHeight
        ColumnLayout {
            id: content
            anchors.fill: parent
            spacing: 0
            visible: root.panel !== null
            enabled: root.panel !== null && root.panel.canEdit

            ColumnLayout {
                spacing: 8
                Layout.fillWidth: true
                Layout.margins: 10
                RowLayout {
                    spacing: 4
                    Layout.fillWidth: true
                    Button {
                        objectName: "magic"
                        highlighted: true
                        implicitHeight: 26
                        font.pixelSize: 12
                        enabled: !root.panel.isMagicWorking
                        contentItem: RowLayout {
                            spacing: 4
                            Symbol { name: "wand.and.stars"; size: 13 }
                            Label { text: "Magic"; font.pixelSize: 12 }
                        }
                        ToolTip.visible: hovered
                        ToolTip.delay: 800
                        ToolTip.text: "Magic: set exposure, tone and vibrance automatically (M)"
                        onClicked: root.panel.magic()
                    }
                    Item { Layout.fillWidth: true; Layout.minimumWidth: 4 }
                    component IconButton: ToolButton {
                        id: iconButton
                        property string symbol
                        property string help
                        implicitWidth: 24
                        implicitHeight: 22
                        padding: 3
                        contentItem: Symbol { name: iconButton.symbol; size: 14; opacity: iconButton.enabled ? 1 : 0.35 }
                        ToolTip.visible: hovered
                        ToolTip.delay: 800
                        ToolTip.text: help
                    }
                    IconButton {
                        objectName: "undo"
                        symbol: "arrow.uturn.backward"
                        help: "Undo (" + ViewerLogic.keyText("Ctrl+Z") + ")"
                        Accessible.name: "Undo"
                        enabled: root.developModel !== null && root.developModel.canUndo
                        onClicked: root.developModel.undo()
                    }
                    IconButton {
                        objectName: "redo"
                        symbol: "arrow.uturn.forward"
                        help: "Redo (" + ViewerLogic.keyText("Ctrl+Shift+Z") + ")"
                        Accessible.name: "Redo"
                        enabled: root.developModel !== null && root.developModel.canRedo
                        onClicked: root.developModel.redo()
                    }
                    Button {
                        objectName: "before"
                        text: "Before"
                        checkable: true
                        implicitHeight: 22
                        font.pixelSize: 11
                        checked: root.developModel !== null && root.developModel.showBefore
                        onToggled: root.developModel.showBefore = checked
                        ToolTip.visible: hovered
                        ToolTip.delay: 800
                        ToolTip.text: "Show the original (B). Hold \\ to peek."
                    }
                    IconButton {
                        id: more
                        objectName: "more"
                        symbol: "ellipsis.circle"
                        help: "More"
                        Accessible.name: "More actions"
                        onClicked: moreMenu.open()
                        FittedMenu {
                            id: moreMenu
                            objectName: "moreMenu"
                            y: more.height
                            MenuItem {
                                objectName: "syncSettings"
                                text: "Sync Settings…"
                                visible: root.panel.canSync
                                height: visible ? implicitHeight : 0
                                onTriggered: root.panel.syncAll()
                            }
                            MenuSeparator { visible: root.panel.canSync; height: visible ? implicitHeight : 0 }
                            MenuItem {
                                objectName: "resetAll"
                                text: "Reset All Adjustments"
                                enabled: !root.panel.isDefault
                                onTriggered: root.panel.resetAll()
                            }
                        }
                    }
                }
                Disclosure {
                    objectName: "histogramSection"
                    title: "Histogram"
                    expanded: root.panel.histogramExpanded
                    onToggled: (open) => root.panel.histogramExpanded = open
                    contentTopPadding: 4
                    HistogramView {
                        objectName: "histogram"
                        panel: root.panel
                        Layout.fillWidth: true
                        Layout.preferredHeight: 76
                    }
                }
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Qt.rgba(1, 1, 1, 0.08) }
            RowLayout {
                objectName: "workspaceBar"
                spacing: 2
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                Layout.topMargin: 6
                Layout.bottomMargin: 6
                Repeater {
                    model: root.panel.workspaces
                    AbstractButton {
                        id: tab
                        required property var modelData
                        required property int index
                        readonly property bool selected: root.panel.workspace === index
                        readonly property bool edited: { root.panel.revision; return root.panel.isWorkspaceEdited(index) }
                        objectName: "tab:" + modelData.raw
                        Layout.fillWidth: true
                        implicitHeight: 42
                        onClicked: root.panel.workspace = index
                        Accessible.name: modelData.title + (edited ? ", edited" : "")
                        Accessible.selected: selected
                        ToolTip.visible: hovered
                        ToolTip.delay: 800
                        ToolTip.text: modelData.help
                        background: Rectangle {
                            radius: 7
                            color: tab.selected ? root.faded(root.palette.highlight, 0.22) : "transparent"
                        }
                        contentItem: Item {
                            ColumnLayout {
                                anchors.centerIn: parent
                                spacing: 3
                                Symbol { name: tab.modelData.symbol; size: 14; Layout.alignment: Qt.AlignHCenter; Layout.preferredHeight: 16 }
                                Label {
                                    text: tab.modelData.title
                                    font.pixelSize: 10
                                    font.weight: tab.selected ? Font.DemiBold : Font.Normal
                                    color: tab.selected ? root.palette.highlight : root.faded(root.palette.windowText, 0.85)
                                    Layout.alignment: Qt.AlignHCenter
                                }
                            }
                            Rectangle {
                                objectName: "tabDot"
                                visible: tab.edited
                                width: 5; height: 5; radius: 2.5
                                x: parent.width - width - 5; y: 5
                                color: root.palette.highlight
                            }
                        }
                    }
                }
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Qt.rgba(1, 1, 1, 0.08) }
            ScrollView {
                objectName: "groupList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: availableWidth
                ColumnLayout {
                    width: parent.width
                    spacing: 0
                    Repeater {
                        model: root.panel.groupsOf(root.panel.workspace)
                        ToolGroupSection {
                            required property string modelData
                            panel: root.panel
                            host: root
                            group: modelData
                            collapsible: root.panel.workspace === 0
                        }
                    }
                }
            }
        }
        MouseArea {
            objectName: "editsBeingRead"
            anchors.fill: parent
            enabled: root.panel !== null && !root.panel.recipeKnown
            acceptedButtons: Qt.AllButtons
            onPressed: root.panel.refuseWhileEditsAreRead()
        }
    }
}
