// Cull mode: the review group by group, one shot at a time. The stage shows
// the current shot (the library's cursor, which the cull model keeps on it)
// with its marks and analysis, the carousel below lists the groups, the
// footer the keys and the undo of the last cull action.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelto.Cull
import Zelto.Library
import "qrc:/zelto/library/grid/qml"
import "qrc:/zelto/library/viewer/qml"
import "qrc:/zelto/controls/qml"

Rectangle {
    id: root
    objectName: "cullModeView"
    property var model: library
    property var cullModel: cull
    color: Qt.rgba(0.11, 0.11, 0.11, 1)
    focus: true

    readonly property var shot: cullModel ? cullModel.currentID : 0
    ComparisonState { id: photos; model: root.model }
    readonly property var marks: { photos.summaryRevision; return photos.marks(root.shot) }
    readonly property real score: { root.cullModel.revision; return root.cullModel.sharpnessOf(root.shot) }
    readonly property string eyes: { root.cullModel.revision; return root.cullModel.eyesOf(root.shot) }
    // The face shown large (an index into `faces`), -1 while the whole photo is shown.
    property int zoomedFace: -1
    readonly property var faces: { root.cullModel.revision; return root.cullModel.showFaces ? root.cullModel.facesOf(root.shot) : [] }
    onShotChanged: zoomedFace = -1
    Connections {
        target: root.cullModel
        function onShowFacesChanged() { if (!root.cullModel.showFaces) root.zoomedFace = -1 }
    }

    component Capsule: Rectangle {
        property alias text: label.text
        property alias textColor: label.color
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.6)
        implicitWidth: label.implicitWidth + 16
        implicitHeight: label.implicitHeight + 6
        Text { id: label; anchors.centerIn: parent; font.pixelSize: 11; font.weight: Font.DemiBold }
    }

    Column {
        objectName: "emptyState"
        anchors.centerIn: parent
        visible: root.shot <= 0
        spacing: 8
        Symbol { anchors.horizontalCenter: parent.horizontalCenter; name: "rectangle.split.3x1"; size: 48 }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Nothing to cull"; color: "white"; font.pixelSize: 20 }
        Text { text: "Import photos, or clear the filters, to review them in groups."; color: "#a0a0a0" }
        // The library's own command, while a filter or the search hides the photos.
        Button {
            objectName: "clearFilters"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: emptyHost.emptyState === "noMatching"
            text: "Clear Filters and Search"
            onClicked: emptyHost.clearFiltersAndSearch()
        }
    }
    GridHost { id: emptyHost; model: root.model }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        visible: root.shot > 0

        Rectangle {
            objectName: "faceHeader"
            visible: root.faces.length > 0
            Layout.fillWidth: true
            height: 70
            color: Qt.rgba(0.075, 0.075, 0.075, 1)
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 12; anchors.rightMargin: 12
                spacing: 12
                ListView {
                    objectName: "faceRow"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.topMargin: 6; Layout.bottomMargin: 6
                    orientation: ListView.Horizontal
                    spacing: 6
                    clip: true
                    model: root.faces
                    delegate: Rectangle {
                        id: tile
                        required property var modelData
                        required property int index
                        objectName: "faceTile." + index
                        width: 58; height: 58; radius: 6
                        color: Qt.rgba(1, 1, 1, 0.06)
                        PreviewImageView {
                            anchors.fill: parent
                            model: root.model; imageID: root.shot; tier: "fit"; unedited: true; faceBox: tile.modelData.box
                        }
                        Rectangle {
                            anchors.fill: parent; radius: 6; color: "transparent"
                            border.width: root.zoomedFace === tile.index ? 2 : 1
                            border.color: root.zoomedFace === tile.index ? palette.highlight
                                        : tile.modelData.attention ? Qt.rgba(1, 0.62, 0.04, 0.9) : Qt.rgba(1, 1, 1, 0.15)
                        }
                        Rectangle {
                            visible: tile.modelData.eyesClosed
                            anchors.right: parent.right; anchors.bottom: parent.bottom; anchors.margins: 2
                            width: 16; height: 16; radius: 8; color: Qt.rgba(0, 0, 0, 0.7)
                            Text { anchors.centerIn: parent; text: "\u25E1"; color: "orange"; font.pixelSize: 9; font.bold: true }
                        }
                        Accessible.role: Accessible.Button
                        Accessible.name: "Face " + (tile.index + 1) + (tile.modelData.eyesClosed ? ", eyes closed" : "")
                        MouseArea {
                            id: tileArea
                            anchors.fill: parent
                            hoverEnabled: true
                            onClicked: root.zoomedFace = root.zoomedFace === tile.index ? -1 : tile.index
                        }
                        ToolTip.visible: tileArea.containsMouse
                        ToolTip.delay: 600
                        ToolTip.text: tile.modelData.eyesClosed ? "Eyes closed. Click to see this face large."
                                                                : "Click to see this face large"
                    }
                }
                Item { Layout.minimumWidth: 8; Layout.fillHeight: true }
                BusyIndicator {
                    id: analysing
                    objectName: "analysisSpinner"
                    visible: root.cullModel.isRunning
                    running: visible
                    Layout.preferredWidth: 22; Layout.preferredHeight: 22
                    HoverHandler { id: spinnerHover }
                    ToolTip.visible: spinnerHover.hovered
                    ToolTip.text: "Still analysing: groups and hints will improve"
                }
            }
        }
        Rectangle { visible: root.faces.length > 0; Layout.fillWidth: true; height: 1; color: Qt.rgba(1, 1, 1, 0.08) }

        Item {
            objectName: "cullStage"
            Layout.fillWidth: true
            Layout.fillHeight: true
            readonly property bool showsFace: root.zoomedFace >= 0 && root.zoomedFace < root.faces.length
            // A burst is checked in detail shot after shot: the zoom and its
            // place carry over to the next shot.
            LoupeView {
                visible: !parent.showsFace
                anchors.fill: parent
                model: root.model
                keepsZoomAcrossPhotos: true
                opacity: root.marks.flag === "reject" ? 0.45 : 1
            }
            Item {
                objectName: "largeFace"
                visible: parent.showsFace
                anchors.fill: parent
                anchors.margins: 14
                opacity: root.marks.flag === "reject" ? 0.45 : 1
                PreviewImageView {
                    id: largeFace
                    anchors.fill: parent
                    model: root.model; imageID: root.shot; tier: "fit"; unedited: true
                    faceBox: parent.visible ? root.faces[root.zoomedFace].box : Qt.rect(0, 0, 0, 0)
                    fillColor: "transparent"
                }
                BusyIndicator { anchors.centerIn: parent; visible: !largeFace.hasImage; running: visible }
                MouseArea {
                    id: largeFaceArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: root.zoomedFace = -1
                }
                ToolTip.visible: largeFaceArea.containsMouse
                ToolTip.delay: 600
                ToolTip.text: "Click to see the whole photo"
            }
            Capsule {
                objectName: "suggestedBadge"
                visible: root.cullModel.currentIsSuggested
                x: 22; y: 22
                text: "\u2605 Suggested"; textColor: "#ffd60a"
            }
            Capsule {
                objectName: "flagBadge"
                visible: root.marks.flag !== "none"
                anchors.right: parent.right; anchors.top: parent.top; anchors.margins: 22
                text: root.marks.flag === "pick" ? "\u2691 Picked" : "\u2716 Rejected"
                textColor: root.marks.flag === "pick" ? "#30d158" : "#ff453a"
            }
            Rectangle {
                objectName: "infoStrip"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom; anchors.bottomMargin: 22
                radius: height / 2
                color: Qt.rgba(0, 0, 0, 0.55)
                width: info.implicitWidth + 20; height: info.implicitHeight + 8
                Row {
                    id: info
                    anchors.centerIn: parent
                    spacing: 10
                    Text { text: { photos.summaryRevision; return photos.fileName(root.shot) }
                           color: "white"; font.pixelSize: 11; elide: Text.ElideMiddle }
                    Text { visible: root.score >= 0; text: "\u25CE " + Math.round(root.score * 100)
                           color: root.score < 0.45 ? "orange" : "white"; font.pixelSize: 11
                           HoverHandler { id: scoreHover }
                           ToolTip.visible: scoreHover.hovered
                           ToolTip.text: "Sharpness score (higher is sharper)" }
                    Text { visible: root.eyes === "closed"; text: "\u25E1 Eyes closed"; color: "orange"; font.pixelSize: 11 }
                    Badges { flag: "none"; rating: root.marks.rating; label: root.marks.label }
                }
            }
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: Qt.rgba(1, 1, 1, 0.08) }

        Rectangle {
            objectName: "carousel"
            Layout.fillWidth: true
            height: 84
            color: Qt.rgba(0.075, 0.075, 0.075, 1)
            ListView {
                id: carousel
                anchors.fill: parent
                anchors.leftMargin: 10; anchors.rightMargin: 10; anchors.topMargin: 8; anchors.bottomMargin: 8
                orientation: ListView.Horizontal
                spacing: 8
                model: root.cullModel.groupRows
                currentIndex: root.cullModel.groupIndex
                highlightMoveDuration: 150
                preferredHighlightBegin: width / 2 - 40
                preferredHighlightEnd: width / 2 + 40
                highlightRangeMode: ListView.ApplyRange
                delegate: Rectangle {
                    id: group
                    required property var modelData
                    required property int index
                    objectName: "carouselGroup." + index
                    height: 68
                    width: members.implicitWidth + 8
                    radius: 7
                    color: modelData.current ? Qt.rgba(0.04, 0.52, 1, 0.28)
                         : modelData.members.length > 1 ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
                    opacity: modelData.decided && !modelData.current ? 0.5 : 1
                    Row {
                        id: members
                        anchors.centerIn: parent
                        spacing: 3
                        Repeater {
                            model: group.modelData.members
                            Item {
                                id: thumb
                                required property var modelData
                                objectName: "carouselThumb." + modelData
                                width: 60; height: 60
                                opacity: flag === "reject" ? 0.35 : 1
                                Accessible.role: Accessible.Button
                                Accessible.name: { photos.summaryRevision; return photos.fileName(modelData) || "Photo" }
                                Accessible.selected: modelData === root.shot
                                PreviewImageView { anchors.fill: parent; model: root.model; imageID: thumb.modelData; tier: "thumb"; unedited: true }
                                Rectangle {
                                    anchors.fill: parent; color: "transparent"; radius: 4
                                    border.width: thumb.modelData === root.shot ? 2 : 0
                                    border.color: palette.highlight
                                }
                                readonly property string flag: { photos.summaryRevision; return photos.marks(modelData).flag }
                                component ThumbMark: Rectangle {
                                    property alias glyph: glyphText.text
                                    property alias glyphColor: glyphText.color
                                    property alias glyphSize: glyphText.font.pixelSize
                                    anchors.top: parent.top; anchors.margins: 2
                                    width: glyphText.implicitHeight + 4; height: width; radius: width / 2
                                    color: Qt.rgba(0, 0, 0, 0.6)
                                    Text { id: glyphText; anchors.centerIn: parent }
                                }
                                ThumbMark {
                                    objectName: "carouselSuggested." + thumb.modelData
                                    visible: group.modelData.members.length > 1 && thumb.modelData === group.modelData.best
                                    anchors.left: parent.left
                                    glyph: "\u2605"; glyphColor: "#ffd60a"; glyphSize: 8
                                }
                                ThumbMark {
                                    objectName: "carouselFlag." + thumb.modelData
                                    visible: thumb.flag === "pick" || thumb.flag === "reject"
                                    anchors.right: parent.right
                                    glyph: thumb.flag === "pick" ? "\u2691" : "\u2716"
                                    glyphColor: thumb.flag === "pick" ? "#30d158" : "#ff453a"
                                    glyphSize: 9
                                }
                                MouseArea { anchors.fill: parent; onClicked: root.cullModel.selectPhoto(thumb.modelData) }
                            }
                        }
                    }
                }
            }
        }

        // The keys, in as many lines as the width needs, and the undo of the
        // last cull action at the trailing end.
        Rectangle {
            objectName: "cullFooter"
            Layout.fillWidth: true
            implicitHeight: Math.max(hints.implicitHeight, undoLink.implicitHeight) + 10
            color: Qt.rgba(0.075, 0.075, 0.075, 1)
            Flow {
                id: hints
                objectName: "cullKeyHints"
                anchors.left: parent.left
                anchors.right: undoLink.visible ? undoLink.left : parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 3  // between lines; a hint keeps 14 to the next one in its line
                Repeater {
                    model: [["\u2190 \u2192  shots", "Move between the shots of this group"],
                            ["\u2191 \u2193  groups", "Previous or next group (also Tab, [ and ])"],
                            ["P  pick", "Pick this shot"], ["X  reject", "Reject this shot"],
                            [ViewerLogic.keyText("Shift+X") + "  reject group", "Reject every shot of this group"],
                            ["Z  zoom", "Zoom in or out; double-click, pinch or Ctrl-drag also work"],
                            ["1\u20135  rate", ""], ["F  faces", "Show this photo's faces in the header"],
                            ["Space  keep this, reject the rest", ""]]
                    Text {
                        required property var modelData
                        text: modelData[0]; color: "#9a9a9a"; font.pixelSize: 11
                        rightPadding: 11
                        HoverHandler { id: hintHover }
                        ToolTip.visible: hintHover.hovered && modelData[1] !== ""
                        ToolTip.delay: 600
                        ToolTip.text: modelData[1]
                    }
                }
            }
            Text {
                id: undoLink
                objectName: "undoLink"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                visible: root.cullModel.undoTitle !== ""
                text: "Undo " + root.cullModel.undoTitle
                color: "#64a8ff"
                font.pixelSize: 11
                MouseArea { anchors.fill: parent; onClicked: root.cullModel.undoLastAction() }
            }
        }
    }
}
