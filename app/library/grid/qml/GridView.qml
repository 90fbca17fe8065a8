// The library window's grid area: the photo grid with its column control
// while the list holds photos, else the panel that says why it is empty.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelto.Library

Rectangle {
    id: root
    // The window's library model; the library window's slots give it as `library`.
    property LibraryModel model: library
    property alias collection: collection
    property alias host: host
    signal copyFromCardRequested()

    // The grid's ground follows the appearance: white level 0.11 dark, 0.93 light.
    color: ViewerLogic.grid(typeof app === "undefined" || app.appearance.dark)

    GridHost {
        id: host
        model: root.model
        onCopyFromCardRequested: root.copyFromCardRequested()
    }

    // The library window refuses dropped files while one of ours is dragged out.
    Binding {
        target: typeof libraryWindow !== "undefined" ? libraryWindow : null
        property: "gridDragInProgress"
        value: collection.view.fileDragging
    }

    PhotoCollection {
        id: collection
        anchors.fill: parent
        visible: host.emptyState === ""
        model: root.model
        style: PhotoCollectionView.Grid
        columnCount: root.model.gridColumns
    }

    // The column control, 12 points from the bottom and right edges.
    Rectangle {
        objectName: "columnControl"
        visible: collection.visible
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        width: controls.implicitWidth + 20
        height: controls.implicitHeight + 10
        radius: height / 2
        color: Qt.rgba(0.16, 0.16, 0.16, 0.85)
        border.color: Qt.rgba(1, 1, 1, 0.08)
        border.width: 1
        ToolTip.visible: columnsHover.hovered
        ToolTip.text: root.model.gridColumns + " columns"
        HoverHandler { id: columnsHover }

        RowLayout {
            id: controls
            anchors.centerIn: parent
            spacing: 6
            ToolButton {
                objectName: "wholePhotoToggle"
                flat: true
                implicitWidth: 16
                implicitHeight: 16
                padding: 0
                font.pixelSize: 11
                text: root.model.gridShowsWholePhoto ? "\u25A3" : "\u25A0"
                Accessible.name: root.model.gridShowsWholePhoto ? "Fill squares" : "Show whole photos"
                ToolTip.visible: hovered
                ToolTip.text: root.model.gridShowsWholePhoto ? "Showing whole photos. Click to fill the squares."
                                                             : "Photos fill the squares. Click to show whole photos."
                onClicked: host.toggleWholePhoto()
            }
            Rectangle { implicitWidth: 1; implicitHeight: 12; color: Qt.rgba(1, 1, 1, 0.2) }
            Label { text: "\u2637"; font.pixelSize: 10; color: "#9a9a9a" }
            Slider {
                objectName: "columnsSlider"
                from: 2
                to: 14
                stepSize: 1
                snapMode: Slider.SnapAlways
                implicitWidth: 96
                value: host.sliderValue
                Accessible.name: "Columns"
                onMoved: host.setSliderValue(value)
            }
            Label { text: "\u229E"; font.pixelSize: 12; color: "#9a9a9a" }
        }
    }

    ColumnLayout {
        objectName: "emptyState"
        visible: !collection.visible
        anchors.centerIn: parent
        width: Math.min(parent.width - 80, 520)
        spacing: 14

        readonly property var panel: ({
            importing: { symbol: "\u21A7", title: "Importing\u2026", text: "" },
            welcome: { symbol: "\u25CE", title: "Welcome to Zelto",
                       text: "Import a folder of photos to get started. You can also drag folders or photos into this window. Your originals are never changed." },
            noPhotos: { symbol: "\u25A8", title: "No Photos Here",
                        text: "This source is empty. Import photos, or add some from the library." },
            noMatching: { symbol: "\u2205", title: "No Matching Photos",
                          text: "Nothing here matches the current search or filters." }
        })[host.emptyState] || { symbol: "", title: "", text: "" }

        Label {
            Layout.alignment: Qt.AlignHCenter
            text: parent.panel.symbol
            font.pixelSize: 64
            color: "#9a9a9a"
        }
        Label {
            objectName: "emptyStateTitle"
            Layout.alignment: Qt.AlignHCenter
            text: parent.panel.title
            font.pixelSize: 26
            font.bold: true
            color: "#e6e6e6"
        }
        Label {
            Layout.fillWidth: true
            visible: text !== ""
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: parent.panel.text
            color: "#b4b4b4"
            font.pixelSize: 14
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 10
            Button {
                visible: host.emptyState === "welcome" || host.emptyState === "noPhotos"
                text: "Import Folder\u2026"
                highlighted: host.emptyState === "welcome"
                onClicked: host.importFolder()
            }
            Button {
                visible: host.emptyState === "welcome"
                text: "Copy from Card or Folder\u2026"
                onClicked: host.copyFromCard()
            }
            Button {
                visible: host.emptyState === "noMatching"
                text: "Clear Filters and Search"
                onClicked: host.clearFiltersAndSearch()
            }
        }
    }
}
