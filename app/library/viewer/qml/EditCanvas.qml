// The editor's photo area. From the bottom up: the develop viewport (the
// "canvas.viewport" slot of the develop subsystem), then each on-photo
// tool overlay in its fixed order, present only while its tool is on (the
// develop subsystem's "canvas.<layer>" slots, and the before/after divider
// drawn here), all inside a margin of 14 points (52 in crop mode); over
// them the crop overlay, the active-tool banner, the performance display
// and the zoom indicator; under the photo area, the develop model's status
// line (the "canvas.status" slot). The tool state is read from the develop model
// (`develop` in the QML context): cropMode, pickingWB, pickingSkin,
// pickingRange, spotToolActive, selectedMaskID,
// selectedMaskNeedsPlacement, beforeAfter, showGuides, zoomRelativeToFit,
// zoomPercent. Without a develop model the canvas shows its ground only.
import QtQuick
import QtQuick.Controls
import Zelto.Library

Rectangle {
    id: root
    property LibraryModel model: library
    readonly property var developModel: typeof develop !== "undefined" ? develop : null
    readonly property bool showPerfHUD: typeof app !== "undefined" && app.settings && app.settings.showPerfHUD === true
    readonly property var tools: developModel ? ({
        cropMode: developModel.cropMode === true,
        pickingWB: developModel.pickingWB === true,
        pickingSkin: developModel.pickingSkin === true,
        pickingRange: developModel.pickingRange !== undefined && developModel.pickingRange !== null
                      && developModel.pickingRange !== "",
        spotToolActive: developModel.spotToolActive === true,
        maskSelected: developModel.selectedMaskID !== undefined && developModel.selectedMaskID !== null
                      && developModel.selectedMaskID !== "",
        maskNeedsPlacement: developModel.selectedMaskNeedsPlacement === true,
        beforeAfter: developModel.beforeAfter || "off",
        showGuides: developModel.showGuides === true
    }) : ({})
    readonly property var layers: ViewerLogic.canvasLayers(tools)
    readonly property real margin: ViewerLogic.canvasMargin(tools)

    function slotURL(name) { return typeof app !== "undefined" ? app.viewURL("canvas." + name) : "" }

    color: ViewerLogic.canvas
    clip: true

    Item {
        id: photoArea
        objectName: "canvasPhotoArea"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: statusSlot.top

        Item {
            id: stack
            objectName: "canvasStack"
            anchors.fill: parent
            anchors.margins: root.margin

            Loader {
                objectName: "viewportSlot"
                anchors.fill: parent
                active: root.developModel !== null
                source: root.slotURL("viewport")
            }
            Repeater {
                model: root.layers
                Loader {
                    required property string modelData
                    objectName: "layer." + modelData
                    anchors.fill: parent
                    Component.onCompleted: {
                        if (modelData === "beforeAfter") sourceComponent = beforeAfterComponent
                        else source = root.slotURL(modelData)
                    }
                }
            }
        }

        Loader {
            objectName: "cropOverlaySlot"
            anchors.fill: parent
            active: root.tools.cropMode === true
            source: root.slotURL("crop")
        }

        ActiveToolBanner {
            objectName: "toolBanner"
            anchors.top: parent.top
            anchors.topMargin: root.margin + 10
            anchors.horizontalCenter: parent.horizontalCenter
            tools: root.tools
            onFinish: if (root.developModel) root.developModel.finishActiveTool()
        }

        Loader {
            objectName: "perfHUDSlot"
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.margins: root.margin
            active: root.showPerfHUD && root.developModel !== null
            source: root.slotURL("perfHUD")
        }

        Label {
            objectName: "zoomIndicator"
            readonly property string zoomText: root.developModel
                ? ViewerLogic.zoomIndicatorText(root.developModel.zoomRelativeToFit || 1, (root.developModel.zoomPercent || 0) / 100)
                : ""
            visible: zoomText !== ""
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.margins: root.margin + 8
            text: zoomText
            leftPadding: 6
            rightPadding: 6
            color: Qt.rgba(1, 1, 1, 0.9)
            font.pixelSize: 11
            background: Rectangle { radius: height / 2; color: Qt.rgba(0, 0, 0, 0.5) }
        }
    }

    Loader {
        id: statusSlot
        objectName: "statusLineSlot"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        active: root.developModel !== null
        source: root.slotURL("status")
    }

    Component {
        id: beforeAfterComponent
        BeforeAfterOverlay {
            mode: root.developModel ? root.developModel.beforeAfter : "off"
            position: root.developModel ? root.developModel.splitPosition : 0.5
            onPositionMoved: (f) => { if (root.developModel) root.developModel.splitPosition = f }
        }
    }
}
