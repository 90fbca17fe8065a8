// The match-look sheet: pick a reference photo, choose what to match and
// how strongly, compare the first target before and after, and match.
// All analysis belongs to the session; the sheet shows it and forwards.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Popup {
    id: root
    objectName: "matchLookSheet"
    property var batchModel: null
    property var session: null
    property bool showAll: false
    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: 760
    padding: 16
    closePolicy: Popup.CloseOnEscape
    Component.onCompleted: open()
    onClosed: if (session) session.close()

    function match() {
        if (!session || !session.canMatch) return
        session.apply()
    }

    contentItem: ColumnLayout {
        spacing: 10
        focus: true
        Keys.onReturnPressed: root.match()
        Keys.onEnterPressed: root.match()
        Label {
            objectName: "matchTitle"
            text: root.session ? root.session.title : ""
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
        Label {
            text: "Choose a reference photo. Zelto compares the brightness distribution, colour balance, saturation and the tint of shadows and highlights of both, and adjusts exposure, tone, white balance, vibrance and colour grading to move toward it. It matches statistics, not content, so a reference with very different subject matter can mislead it."
            font.pixelSize: 11
            color: root.palette.mid
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        RowLayout {
            spacing: 12
            Layout.alignment: Qt.AlignTop
            ColumnLayout {
                spacing: 6
                Layout.alignment: Qt.AlignTop
                Rectangle {
                    Layout.preferredWidth: 380
                    Layout.preferredHeight: 300
                    radius: 6
                    color: Qt.rgba(0, 0, 0, 0.85)
                    Image {
                        objectName: "matchPreview"
                        anchors.fill: parent
                        anchors.margins: 2
                        fillMode: Image.PreserveAspectFit
                        cache: false
                        source: root.session ? root.session.imageSource : ""
                    }
                    BusyIndicator {
                        anchors.centerIn: parent
                        running: !root.session || root.session.imageSource === ""
                        visible: running
                    }
                }
                RowLayout {
                    spacing: 8
                    Button {
                        objectName: "beforeToggle"
                        checkable: true
                        checked: root.session ? root.session.showBefore : false
                        text: checked ? "Original" : "Matched"
                        font.pixelSize: 11
                        implicitHeight: 24
                        onToggled: if (root.session) root.session.showBefore = checked
                        ToolTip.visible: hovered
                        ToolTip.text: "Switch between the original and the matched look"
                    }
                    Label {
                        objectName: "firstPhotoCaption"
                        visible: root.session && root.session.targetCount > 1
                        text: "Preview of the first photo"
                        font.pixelSize: 10
                        color: root.palette.mid
                    }
                }
            }
            ColumnLayout {
                spacing: 6
                Layout.alignment: Qt.AlignTop
                RowLayout {
                    Layout.preferredWidth: 330
                    Label { text: "Reference"; font.pixelSize: 13; font.weight: Font.Medium }
                    Item { Layout.fillWidth: true }
                    CheckBox {
                        objectName: "showAll"
                        visible: root.session && root.session.hasPreferredReferences
                        text: "Show all photos"
                        font.pixelSize: 11
                        checked: root.showAll
                        onToggled: root.showAll = checked
                    }
                }
                Rectangle {
                    Layout.preferredWidth: 330
                    Layout.preferredHeight: 300
                    radius: 6
                    color: Qt.rgba(0.5, 0.5, 0.5, 0.08)
                    GridView {
                        id: grid
                        objectName: "referenceGrid"
                        anchors.fill: parent
                        anchors.margins: 4
                        clip: true
                        cellWidth: 82
                        cellHeight: 82
                        model: root.session ? root.session.candidates(root.showAll) : []
                        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
                        delegate: Item {
                            required property var modelData
                            readonly property bool chosen: root.session && root.session.reference === modelData
                            objectName: "reference:" + modelData
                            width: 82
                            height: 82
                            Accessible.name: root.session ? root.session.fileName(modelData) : "Photo"
                            Rectangle {
                                anchors.centerIn: parent
                                width: 78
                                height: 78
                                color: Qt.rgba(0.5, 0.5, 0.5, 0.15)
                                clip: true
                                Image {
                                    objectName: "referenceThumb"
                                    anchors.fill: parent
                                    fillMode: Image.PreserveAspectCrop
                                    source: "image://matchlook/thumb/" + modelData
                                    cache: false
                                    asynchronous: true  // a thumbnail not in memory is read or made first
                                }
                                Rectangle {
                                    anchors.fill: parent
                                    color: "transparent"
                                    radius: 2
                                    border.width: parent.parent.chosen ? 3 : 0
                                    border.color: root.palette.highlight
                                }
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: if (root.session) root.session.chooseReference(modelData)
                            }
                        }
                    }
                }
            }
        }
        GroupBox {
            Layout.fillWidth: true
            ColumnLayout {
                spacing: 8
                anchors.left: parent.left
                anchors.right: parent.right
                RowLayout {
                    Layout.fillWidth: true
                    Label { text: "Strength"; font.pixelSize: 12 }
                    Slider {
                        objectName: "strength"
                        Layout.fillWidth: true
                        from: 0
                        to: 100
                        value: root.session ? root.session.strength : 100
                        onMoved: if (root.session) root.session.strength = value
                    }
                    Label {
                        objectName: "strengthText"
                        Layout.preferredWidth: 40
                        horizontalAlignment: Text.AlignRight
                        font.family: "monospace"
                        font.pixelSize: 12
                        text: (root.session ? Math.trunc(root.session.strength) : 100) + "%"
                    }
                }
                RowLayout {
                    spacing: 14
                    CheckBox {
                        objectName: "matchTone"; text: "Exposure & tone"; font.pixelSize: 11
                        checked: root.session ? root.session.matchTone : true
                        onToggled: root.session.matchTone = checked
                    }
                    CheckBox {
                        objectName: "matchWhiteBalance"; text: "White balance"; font.pixelSize: 11
                        checked: root.session ? root.session.matchWhiteBalance : true
                        onToggled: root.session.matchWhiteBalance = checked
                    }
                    CheckBox {
                        objectName: "matchColor"; text: "Saturation"; font.pixelSize: 11
                        checked: root.session ? root.session.matchColor : true
                        onToggled: root.session.matchColor = checked
                    }
                    CheckBox {
                        objectName: "matchGrading"; text: "Colour grading"; font.pixelSize: 11
                        checked: root.session ? root.session.matchGrading : true
                        onToggled: root.session.matchGrading = checked
                    }
                }
                CheckBox {
                    objectName: "fitCurve"; text: "Also fit a tone curve"; font.pixelSize: 11
                    enabled: root.session ? root.session.matchTone : false
                    checked: root.session ? root.session.fitCurve : false
                    onToggled: root.session.fitCurve = checked
                }
                Label {
                    objectName: "resultSummary"
                    visible: text !== ""
                    text: root.session ? root.session.resultSummary : ""
                    font.pixelSize: 11
                    color: root.palette.mid
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            BusyIndicator {
                implicitWidth: 18
                implicitHeight: 18
                running: root.session ? root.session.isWorking : false
                visible: running
            }
            Label {
                objectName: "matchStatus"
                text: root.session ? root.session.status : ""
                font.pixelSize: 11
                color: root.palette.mid
            }
            Item { Layout.fillWidth: true }
            Button { objectName: "cancelMatch"; text: "Cancel"; onClicked: root.close() }
            Button {
                objectName: "match"
                text: root.session ? root.session.matchTitle : "Match"
                highlighted: true
                enabled: root.session ? root.session.canMatch : false
                onClicked: root.match()
            }
        }
    }
}
