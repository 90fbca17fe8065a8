// The library window's toolbar content: the back button, the stage bar, the
// activity indicator (handed in by the window) and the controls of the mode
// (grid: browse and actions; loupe: info, export, edit; edit stage:
// before/after, overlays, sync, export; compare and survey: Done; cull:
// Reject Group, Faces, the filter menu, Done). Controls of subsystems this
// build lacks are absent. The row lays its controls out in the order they
// are declared here, so a control that several groups share sits where each
// of them wants it.
import QtQuick
import QtQuick.Controls
import "qrc:/zelto/controls/qml"
import QtQuick.Layouts
import Zelto.Library

RowLayout {
    id: root
    property LibraryModel model: library
    // Whether this build has a feature (the application's answer by default).
    property var hasFeature: (name) => typeof app !== "undefined" && app.hasFeature(name)
    readonly property var developModel: typeof develop !== "undefined" ? develop : null
    readonly property var groups: viewer.toolbarGroups
    // Cull mode's model, when this build has it: review filters and bulk actions.
    readonly property var cullModel: typeof cull !== "undefined" && root.hasFeature("cull") ? cull : null
    // The import dialog's model, when this build has it: copy from a card or folder.
    readonly property var ingestModel: typeof ingest !== "undefined" ? ingest : null
    readonly property bool reviewFiltered: cullModel !== null && cullModel.reviewFilter !== "Everything"
    readonly property bool anyFilter: viewer.filtersActive || reviewFiltered
    // Set by the window while the controls with their titles do not fit.
    property bool compact: false
    // The width of the controls shown, each with its title.
    readonly property real fullWidth: {
        let width = 0, shown = 0
        for (let i = 0; i < children.length; ++i) {
            const c = children[i]
            if (!c.visible) continue
            width += c.fullWidth !== undefined ? c.fullWidth : c.implicitWidth
            shown += 1
        }
        return width + spacing * Math.max(shown - 1, 0)
    }
    spacing: 6

    ViewerState { id: viewer; objectName: "toolbarState"; model: root.model }

    // A control shows its symbol and title; while `compact`, its symbol alone
    // (a control without a symbol keeps its title). `fullWidth` is its width
    // with the title, whichever it shows.
    // A click leaves the keyboard focus where it was (on the photos), as the
    // toolbars of the Linux desktops do; Tab still reaches every control.
    // `symbol` names one of the program's own icons, drawn before the title.
    component Tool: ToolButton {
        id: tool
        focusPolicy: Qt.TabFocus
        property string tip
        property string glyph
        property string symbol
        property string label
        property string menuIndicator
        readonly property string fullText: [glyph, label, menuIndicator].filter(t => t !== "").join(" ")
        readonly property real symbolWidth: symbol !== "" ? icon.width + spacing : 0
        readonly property real fullWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                                                   fullMetrics.advanceWidth + symbolWidth + leftPadding + rightPadding)
        icon.source: symbol !== "" ? "qrc:/zelto/controls/qml/icons/" + symbol + ".svg" : ""
        icon.width: 16
        icon.height: 16
        display: root.compact && symbol !== "" ? AbstractButton.IconOnly : AbstractButton.TextBesideIcon
        text: root.compact && glyph !== "" ? [glyph, menuIndicator].filter(t => t !== "").join(" ") : fullText
        Accessible.name: label
        // The menu the control opens, if any: while it is open the pointer
        // is over the menu, not the control.
        property Menu ownMenu: null
        readonly property bool menuShown: ownMenu !== null && ownMenu.visible
        // Not while pressed or its menu is open (the tip would cover the
        // menu's first item), and never longer than a few seconds.
        ToolTip.visible: hovered && tip !== "" && !pressed && !menuShown
        ToolTip.timeout: 5000
        ToolTip.delay: 500
        ToolTip.text: tip
        TextMetrics { id: fullMetrics; font: tool.font; text: tool.fullText }
    }
    component Choice: MenuItem {
        property var value
        property var current
        signal chosen(var value)
        checkable: true
        checked: value === current
        onTriggered: { checked = Qt.binding(() => value === current); chosen(value) }
    }
    component Heading: MenuItem { enabled: false; font.pixelSize: 11 }

    function backToGrid() { viewer.backToGrid() }

    Tool {
        objectName: "backButton"
        visible: viewer.showsBackButton
        glyph: "\u2039"; label: "Library"
        tip: "Back to the library (Esc)"
        onClicked: root.backToGrid()
    }
    Item { Layout.fillWidth: true }
    StageBar {
        objectName: "stageBar"
        visible: root.hasFeature("develop")
        model: root.model
    }
    Item { Layout.fillWidth: true }

    // The activity indicator the window hands in, before the mode's controls.
    property Component activityIndicator: null
    Loader {
        objectName: "activitySlot"
        sourceComponent: root.activityIndicator
        visible: item !== null && item.running === true
    }

    // ---- grid: browse ----
    Tool {
        objectName: "compareButton"
        visible: root.groups.indexOf("browse") >= 0 && viewer.selectionCount >= 2 && root.hasFeature("compareView")
        symbol: "square.split.2x1"; label: "Compare"
        tip: "Compare the selected photos side by side (" + ViewerLogic.keyText("Shift+C") + ")"
        onClicked: root.model.compare()
    }
    Tool {
        objectName: "surveyButton"
        visible: root.groups.indexOf("browse") >= 0 && viewer.selectionCount >= 2 && root.hasFeature("surveyView")
        symbol: "square.grid.2x2"; label: "Survey"
        tip: "See all selected photos at once (N)"
        onClicked: root.model.survey()
    }
    // ---- cull: Reject Group and Faces, before the filter menu they share the row with ----
    Tool {
        objectName: "rejectGroupButton"
        visible: root.groups.indexOf("cull") >= 0 && root.cullModel !== null
        glyph: "\u2716"; label: "Reject Group"
        tip: "Reject every shot of this group and move on (" + ViewerLogic.keyText("Shift+X") + ")"
        onClicked: root.cullModel.rejectGroup()
    }
    Tool {
        objectName: "facesToggle"
        visible: root.groups.indexOf("cull") >= 0 && root.cullModel !== null
        label: "Faces"
        checkable: true
        checked: root.cullModel !== null && root.cullModel.showFaces
        tip: "Show the faces of the current photo close up above it (F)"
        onClicked: {
            root.cullModel.showFaces = !root.cullModel.showFaces
            checked = Qt.binding(() => root.cullModel !== null && root.cullModel.showFaces)
        }
    }

    Tool {
        id: filterButton
        objectName: "filterButton"
        ownMenu: filterMenu
        visible: root.groups.indexOf("browse") >= 0 || root.groups.indexOf("cull") >= 0
        glyph: root.anyFilter ? "\u25BC" : "\u25BD"; label: "Filter"
        tip: root.anyFilter ? "Filters are on. Filter by rating, flag or review status"
                                 : "Filter by rating, flag or review status"
        onClicked: filterMenu.popup(0, height)
        FittedMenu {
            id: filterMenu
            objectName: "filterMenu"
            Heading { text: "Rating" }
            Repeater {
                model: ViewerLogic.ratingChoices
                Choice {
                    required property var modelData
                    objectName: "minRating." + modelData.value
                    text: modelData.text
                    value: modelData.value
                    current: root.model.minRating
                    onChosen: (v) => root.model.minRating = v
                }
            }
            MenuSeparator {}
            Heading { text: "Flag" }
            Repeater {
                model: ViewerLogic.flagChoices
                Choice {
                    required property var modelData
                    objectName: "flagFilter." + modelData.value
                    text: modelData.text
                    value: modelData.value
                    current: root.model.flagFilter
                    onChosen: (v) => root.model.flagFilter = v
                }
            }
            MenuSeparator { visible: root.cullModel !== null; height: visible ? implicitHeight : 0 }
            Heading { objectName: "reviewHeading"; text: "Needs Review"; visible: root.cullModel !== null; height: visible ? implicitHeight : 0 }
            Repeater {
                model: root.cullModel ? root.cullModel.reviewFilters : []
                Choice {
                    required property var modelData
                    required property int index
                    objectName: "reviewFilter." + index
                    text: modelData
                    value: modelData
                    current: root.cullModel ? root.cullModel.reviewFilter : ""
                    onChosen: (v) => root.cullModel.reviewFilter = v
                }
            }
            MenuSeparator { visible: root.anyFilter; height: visible ? implicitHeight : 0 }
            MenuItem {
                objectName: "clearFilters"
                visible: root.anyFilter
                height: visible ? implicitHeight : 0
                text: "Clear Filters"
                onTriggered: {
                    viewer.clearFilters()
                    if (root.reviewFiltered) root.cullModel.reviewFilter = "Everything"
                }
            }
        }
    }
    Tool {
        objectName: "sortButton"
        ownMenu: sortMenu
        visible: root.groups.indexOf("browse") >= 0
        glyph: "\u21C5"; label: "Sort"
        tip: "Sort and group"
        onClicked: sortMenu.popup(0, height)
        FittedMenu {
            id: sortMenu
            objectName: "sortMenu"
            Heading { text: "Sort By" }
            Repeater {
                model: ViewerLogic.sortChoices
                Choice {
                    required property var modelData
                    objectName: "sortKey." + modelData.value
                    text: modelData.text
                    value: modelData.value
                    current: viewer.sortKey
                    onChosen: (v) => viewer.sortKey = v
                }
            }
            MenuSeparator {}
            Heading { text: "Order" }
            Choice { objectName: "order.ascending"; text: "Oldest First"; value: true; current: root.model.ascending; onChosen: (v) => root.model.ascending = v }
            Choice { objectName: "order.descending"; text: "Newest First"; value: false; current: root.model.ascending; onChosen: (v) => root.model.ascending = v }
            MenuSeparator {}
            MenuItem {
                objectName: "collapseStacks"
                text: "Collapse Stacks"
                checkable: true
                checked: root.model.collapseStacks
                onTriggered: root.model.collapseStacks = !root.model.collapseStacks
            }
            MenuItem {
                objectName: "groupByDay"
                text: "Group by Day"
                checkable: true
                enabled: viewer.sortKey === "captureTime"
                checked: root.model.groupByDay
                onTriggered: root.model.groupByDay = !root.model.groupByDay
                ToolTip.visible: hovered
                ToolTip.text: "Show a heading for each day. Available when sorted by capture time."
            }
        }
    }
    Tool {
        objectName: "infoToggle"
        visible: (root.groups.indexOf("browse") >= 0 || root.groups.indexOf("loupe") >= 0) && root.hasFeature("infoPanel")
        symbol: "info.circle"; label: "Info"
        checkable: true
        checked: root.model.showInfo
        tip: "Show or hide the info panel (I)"
        onClicked: root.model.showInfo = !root.model.showInfo
    }
    Rectangle {
        visible: root.groups.indexOf("browse") >= 0
        Layout.leftMargin: 3
        Layout.rightMargin: 3
        implicitWidth: 1
        implicitHeight: 18
        color: palette.windowText
        opacity: 0.18
        Accessible.ignored: true
    }

    // ---- grid: actions ----
    Tool {
        objectName: "cullButton"
        visible: root.groups.indexOf("actions") >= 0 && root.hasFeature("cullView")
        enabled: root.model.count > 0
        symbol: "rectangle.stack"; label: "Cull"
        tip: "Cull: go through the shots one at a time, similar ones grouped, and pick or reject (G)"
        onClicked: if (root.model.count > 0) root.model.mode = 4
    }
    Tool {
        objectName: "importButton"
        ownMenu: importMenu
        visible: root.groups.indexOf("actions") >= 0
        glyph: "+"; label: "Import"; menuIndicator: "\u25BE"
        tip: "Import a folder (" + ViewerLogic.keyText("Ctrl+Shift+I") + "). Hold for copy from card"
        onClicked: root.model.showImporter = true
        onPressAndHold: importMenu.popup(0, height)
        FittedMenu {
            id: importMenu
            objectName: "importMenu"
            MenuItem { objectName: "importFolderItem"; text: "Import Folder\u2026"; onTriggered: root.model.showImporter = true }
            MenuItem {
                objectName: "copyFromCardItem"
                visible: root.ingestModel !== null
                height: visible ? implicitHeight : 0
                text: "Copy from Card or Folder\u2026"
                onTriggered: root.ingestModel.isPresented = true
            }
        }
    }
    // ---- edit stage: before/after, overlays and sync, before the export button they share ----
    BeforeAfterMenu {
        objectName: "beforeAfterButton"
        visible: root.groups.indexOf("edit") >= 0 && root.developModel !== null
        mode: root.developModel ? root.developModel.beforeAfter : "off"
        onModeChosen: (m) => { if (root.developModel) root.developModel.beforeAfter = m }
    }
    OverlaysMenu {
        objectName: "overlaysButton"
        visible: root.groups.indexOf("edit") >= 0 && root.developModel !== null
        switches: root.developModel ? { showClipping: root.developModel.showClipping === true,
                                         showFocusPeaking: root.developModel.showFocusPeaking === true,
                                         showGuides: root.developModel.showGuides === true } : ({})
        onSwitchToggled: (key, on) => { if (root.developModel) root.developModel[key] = on }
    }
    Tool {
        objectName: "syncButton"
        visible: root.groups.indexOf("edit") >= 0 && root.hasFeature("batch")
        enabled: root.model.count >= 2
        glyph: "\u27F3"; label: "Sync Settings"
        tip: "Sync Settings: copy this photo's settings, all or some, onto the selected photos or every photo in view ("
             + ViewerLogic.keyText("Ctrl+Shift+S") + ")"
        onClicked: if (typeof app !== "undefined") app.commands.trigger("syncSettings")
    }

    Tool {
        objectName: "exportButton"
        visible: (root.groups.indexOf("actions") >= 0 || root.groups.indexOf("loupe") >= 0
                  || root.groups.indexOf("edit") >= 0) && root.hasFeature("exportDialog")
        enabled: root.model.count > 0
        glyph: "\u21EA"; label: "Export"
        tip: "Export the selected photos (" + ViewerLogic.keyText("Ctrl+Shift+E") + ")"
        onClicked: root.model.exportRequested = true
    }
    Tool {
        objectName: "moreButton"
        ownMenu: moreMenu
        visible: root.groups.indexOf("actions") >= 0
        glyph: "\u22EF"; label: "More"
        tip: "Cull assists, stacks, merge to HDR or panorama, tethered capture"
        onClicked: moreMenu.popup(0, height)
        FittedMenu {
            id: moreMenu
            objectName: "moreMenu"
            Heading { text: "Cull Assists"; visible: root.cullModel !== null; height: visible ? implicitHeight : 0 }
            MenuItem {
                objectName: "rejectBlurry"
                visible: root.cullModel !== null
                height: visible ? implicitHeight : 0
                enabled: root.cullModel !== null && root.cullModel.blurryCount > 0
                text: "Reject All Blurry (" + (root.cullModel ? root.cullModel.blurryCount : 0) + ")"
                onTriggered: root.cullModel.rejectBlurry()
            }
            MenuItem {
                objectName: "rejectClosedEyes"
                visible: root.cullModel !== null
                height: visible ? implicitHeight : 0
                enabled: root.cullModel !== null && root.cullModel.closedEyesCount > 0
                text: "Reject Closed Eyes (" + (root.cullModel ? root.cullModel.closedEyesCount : 0) + ")"
                onTriggered: root.cullModel.rejectClosedEyes()
            }
            MenuItem {
                objectName: "pickBest"
                visible: root.cullModel !== null
                height: visible ? implicitHeight : 0
                enabled: root.cullModel !== null && root.cullModel.pickBestCount > 0
                text: "Pick Best of Each Group (" + (root.cullModel ? root.cullModel.pickBestCount : 0) + ")"
                onTriggered: root.cullModel.pickBestOfEachGroup()
            }
            MenuItem {
                objectName: "undoCull"
                visible: root.cullModel !== null
                height: visible ? implicitHeight : 0
                enabled: root.cullModel !== null && root.cullModel.undoTitle !== ""
                text: root.cullModel && root.cullModel.undoTitle !== "" ? "Undo " + root.cullModel.undoTitle
                                                                          : "Undo Review Action"
                onTriggered: root.cullModel.undoLastAction()
            }
            MenuSeparator { visible: root.cullModel !== null; height: visible ? implicitHeight : 0 }
            Heading { text: "Stacks" }
            MenuItem {
                objectName: "stackSelection"
                text: "Stack Selection"
                enabled: viewer.selectionCount >= 2
                onTriggered: viewer.stackSelection()
            }
            MenuItem { objectName: "unstackSelection"; text: "Unstack Selection"; onTriggered: viewer.unstackSelection() }
            MenuItem { objectName: "autoStack"; text: "Auto-Stack Bursts"; onTriggered: viewer.autoStackBursts() }
            MenuSeparator {
                objectName: "mergeSeparator"
                visible: moreMenu.mergeURL !== "" || moreMenu.tethers
                height: visible ? implicitHeight : 0
            }
            // The last section: the Merge submenu, the merge dialog's own (the
            // one the menu bar shows as Photo > Merge) made once over the
            // library model, then the entry that opens the tether window.
            readonly property string mergeURL: root.hasFeature("merge") && typeof app !== "undefined"
                                               ? app.viewURL("menu.mergeMenu") : ""
            readonly property bool tethers: root.hasFeature("tether")
            // A submenu is made inside the menu, an entry inside its list.
            function made(url, parent, properties, what) {
                const component = Qt.createComponent(url)
                const object = component.createObject(parent, properties)
                if (!object) console.warn("The " + what + " could not be made:", component.errorString())
                return object
            }
            Component.onCompleted: {
                if (mergeURL !== "") {
                    const submenu = made(mergeURL, moreMenu, { library: root.model }, "merge submenu")
                    if (submenu) moreMenu.addMenu(submenu)
                }
                if (tethers) {
                    const entry = made("qrc:/zelto/tether/qml/TetherToolbarButton.qml", moreMenu.contentItem, {}, "tether entry")
                    if (entry) moreMenu.addItem(entry)
                }
            }
        }
    }

    // ---- loupe ----
    Button {
        objectName: "editButton"
        visible: root.groups.indexOf("loupe") >= 0 && root.hasFeature("develop")
        text: "\u2261 Edit"
        highlighted: true
        focusPolicy: Qt.TabFocus
        ToolTip.visible: hovered
        ToolTip.text: "Edit this photo (E)"
        onClicked: viewer.enterEdit()
    }

    // ---- compare, survey, cull ----
    Button {
        objectName: "doneButton"
        visible: root.groups.indexOf("done") >= 0 || root.groups.indexOf("cull") >= 0
        text: "Done"
        highlighted: true
        focusPolicy: Qt.TabFocus
        ToolTip.visible: hovered
        ToolTip.text: "Back to the library (Esc)"
        onClicked: root.backToGrid()
    }
}
