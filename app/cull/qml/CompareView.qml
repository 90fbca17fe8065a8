// Compare mode: the select and a candidate side by side, one zoom and one
// pan for both; the library window's keys change or promote the candidate.
import QtQuick
import Zelto.Cull
import "qrc:/zelto/library/grid/qml"

Rectangle {
    id: root
    objectName: "compareView"
    property var model: library
    color: "black"

    property real zoom: 1
    property real pinch: 1
    property point offset: Qt.point(0, 0)
    property point drag: Qt.point(0, 0)
    readonly property real scale: Math.min(8, Math.max(1, zoom * pinch))
    readonly property point pan: scale > 1 ? Qt.point(offset.x + drag.x, offset.y + drag.y) : Qt.point(0, 0)

    ComparisonState {
        id: photos
        model: root.model
        onCandidateIDChanged: { root.zoom = 1; root.offset = Qt.point(0, 0) }
    }

    Behavior on zoom { id: zoomAnimation; enabled: false; NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }

    component Pane: Rectangle {
        id: pane
        property var photo: 0
        property string label
        color: Qt.rgba(0.11, 0.11, 0.11, 1)
        clip: true
        readonly property var marks: { photos.summaryRevision; return photos.marks(photo) }
        readonly property string fileName: { photos.summaryRevision; return photos.fileName(photo) }
        Text {
            anchors.centerIn: parent
            visible: pane.photo <= 0
            text: "No photo"
            color: palette.placeholderText
        }
        PreviewImageView {
            visible: pane.photo > 0
            width: pane.width; height: pane.height
            model: root.model
            imageID: pane.photo
            tier: "fit"
            transform: [
                Scale { origin.x: pane.width / 2; origin.y: pane.height / 2; xScale: root.scale; yScale: root.scale },
                Translate { x: root.pan.x; y: root.pan.y }
            ]
        }
        Row {
            x: 8; y: 8
            spacing: 6
            visible: pane.photo > 0 && pane.fileName !== ""
            Text { text: pane.label.toUpperCase(); font.pixelSize: 10; font.bold: true; color: "#c8c8c8"
                   style: Text.Outline; styleColor: Qt.rgba(0, 0, 0, 0.33) }
            Text { text: pane.fileName; font.pixelSize: 11; color: "white"; style: Text.Outline; styleColor: Qt.rgba(0, 0, 0, 0.33) }
            Badges { flag: pane.marks.flag; rating: pane.marks.rating; label: pane.marks.label }
        }
    }

    Row {
        anchors.fill: parent
        spacing: 2
        Pane { objectName: "selectPane"; width: (root.width - 2) / 2; height: root.height; photo: photos.selectID; label: "Select" }
        Pane {
            objectName: "candidatePane"
            width: (root.width - 2) / 2; height: root.height
            photo: photos.candidateID
            label: "Candidate"
            Text {
                anchors.right: parent.right; anchors.bottom: parent.bottom; anchors.margins: 6
                text: "\u2190 \u2192 change candidate \u00B7 S make it the Select"
                font.pixelSize: 10
                color: "#a0a0a0"
            }
        }
    }

    PinchHandler {
        target: null
        onActiveScaleChanged: if (active) root.pinch = activeScale
        onActiveChanged: if (!active) {
            root.zoom = Math.min(8, Math.max(1, root.zoom * root.pinch))
            root.pinch = 1
            if (root.zoom === 1) root.offset = Qt.point(0, 0)
        }
    }
    DragHandler {
        target: null
        dragThreshold: 10
        onTranslationChanged: if (active && root.scale > 1) root.drag = Qt.point(translation.x, translation.y)
        onActiveChanged: if (!active) {
            if (root.scale > 1) root.offset = Qt.point(root.offset.x + root.drag.x, root.offset.y + root.drag.y)
            root.drag = Qt.point(0, 0)
        }
    }
    TapHandler {
        onDoubleTapped: {
            zoomAnimation.enabled = true
            if (root.zoom > 1) { root.zoom = 1; root.offset = Qt.point(0, 0) } else root.zoom = 2.5
            zoomAnimation.enabled = false
        }
    }
}
