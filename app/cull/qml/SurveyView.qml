// Survey mode: every photo of the survey set in a grid that fits the
// window; a click selects the photo.
import QtQuick
import QtQuick.Controls
import Zelto.Cull
import "qrc:/zelto/library/grid/qml"

Rectangle {
    id: root
    objectName: "surveyView"
    property var model: library
    color: "black"

    ComparisonState { id: photos; model: root.model }
    readonly property var grid: { photos.surveyIDs; return photos.surveyGrid(width, height) }

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: cells.height + 8
        clip: true
        ScrollBar.vertical: ScrollBar {}
        Grid {
            id: cells
            x: 4; y: 4
            columns: root.grid.columns
            spacing: 4
            Repeater {
                model: photos.surveyIDs
                Item {
                    id: cell
                    required property var modelData
                    readonly property var marks: { photos.summaryRevision; return photos.marks(modelData) }
                    objectName: "surveyCell." + modelData
                    width: root.grid.cellWidth
                    height: root.grid.cellHeight
                    opacity: marks.flag === "reject" ? 0.4 : 1
                    PreviewImageView { anchors.fill: parent; model: root.model; imageID: cell.modelData; tier: "grid" }
                    Row {
                        anchors.left: parent.left; anchors.bottom: parent.bottom; anchors.margins: 6
                        spacing: 6
                        visible: name.text !== ""
                        Text { id: name; text: { photos.summaryRevision; return photos.fileName(cell.modelData) }
                               color: "white"; font.pixelSize: 11; style: Text.Outline; styleColor: Qt.rgba(0, 0, 0, 0.33) }
                        Badges { flag: cell.marks.flag; rating: cell.marks.rating; label: cell.marks.label }
                    }
                    Rectangle {
                        anchors.fill: parent
                        color: "transparent"
                        border.width: photos.cursorID === cell.modelData ? 3 : 0
                        border.color: palette.highlight
                    }
                    MouseArea { anchors.fill: parent; onClicked: photos.select(cell.modelData) }
                }
            }
        }
    }
}
