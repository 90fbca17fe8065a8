// The settings window's content: one tab per pane of this build; the
// General tab's sections are the ones `settings.sections` lists.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Page {
    id: page
    readonly property var settings: app.settings
    // Each tab's symbol, one of the program's own icons.
    readonly property var tabSymbols: ({
        general: "gearshape", import: "square.and.arrow.down", rules: "wand.and.rays",
        archive: "externaldrive.badge.icloud", updates: "arrow.down.circle", privacy: "lock.shield"
    })
    readonly property bool hasCatalogs: page.settings.sections.includes("catalog") && typeof catalogs !== "undefined"

    header: Column {
        // While the settings cannot be saved, the window says so above
        // every tab, with why: its changes hold only until Zelto quits.
        Label {
            objectName: "unsavedSettingsLine"
            width: parent.width
            visible: page.settings.unsavedText !== ""
            text: page.settings.unsavedText
            wrapMode: Text.WordWrap
            leftPadding: 20
            rightPadding: 20
            topPadding: 8
            bottomPadding: 8
            color: "#ff9500"
            background: Rectangle { color: Qt.rgba(1, 0.58, 0, 0.12) }
        }
        TabBar {
            id: tabs
            width: parent.width
            objectName: "settingsTabs"
            Repeater {
                model: page.settings.tabs
                TabButton {
                    required property var modelData
                    text: modelData.label
                    icon.source: "qrc:/zelto/controls/qml/icons/" + page.tabSymbols[modelData.tag] + ".svg"
                    icon.width: 16
                    icon.height: 16
                    onClicked: page.settings.tab = modelData.tag
                }
            }
            currentIndex: page.tabIndex
        }
    }
    // The tab shown: the chosen one, or General when this build has no such tab.
    readonly property int tabIndex: {
        const list = page.settings.tabs
        for (let i = 0; i < list.length; ++i) if (list[i].tag === page.settings.tab) return i
        return 0
    }
    readonly property string shownTag: page.settings.tabs[tabIndex].tag

    Item {
        anchors.fill: parent

        ScrollView {
            objectName: "generalPane"
            anchors.fill: parent
            visible: page.shownTag === "general"
            contentWidth: availableWidth
            onVisibleChanged: if (visible) page.settings.measureCache()
            Component.onCompleted: page.settings.measureCache()

            ColumnLayout {
                width: parent.width
                spacing: 6

                component SectionTitle: Label {
                    Layout.topMargin: 14
                    Layout.leftMargin: 20
                    font.bold: true
                }
                component Caption: Label {
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    wrapMode: Text.WordWrap
                    font.pixelSize: 11
                    opacity: 0.65
                }
                component Row: RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                }

                // Preview cache
                SectionTitle { text: "Preview cache" }
                Row {
                    Label { text: "Maximum size"; Layout.fillWidth: true }
                    ComboBox {
                        implicitContentWidthPolicy: ComboBox.WidestText  // no choice cut off
                        objectName: "cacheSize"
                        model: page.settings.cacheChoices
                        textRole: "text"
                        valueRole: "value"
                        currentIndex: { count; return indexOfValue(page.settings.cacheGB) }
                        onActivated: page.settings.cacheGB = currentValue
                    }
                }
                Caption { text: "Applies the next time Zelto launches." }
                Row {
                    Label { text: "In use"; Layout.fillWidth: true }
                    Label { objectName: "cacheInUse"; text: page.settings.cacheBytesText }
                }
                Row {
                    Button {
                        objectName: "clearPreviewCache"
                        text: "Clear Preview Cache"
                        onClicked: page.settings.clearPreviewCache()
                    }
                }

                // Watched folders, while this build has them
                Loader {
                    objectName: "watchedFoldersSlot"
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    active: page.settings.sections.includes("watchedFolders")
                    source: active ? app.viewURL("section.watchedFolders") : ""
                }

                // Catalog
                SectionTitle { text: "Catalog"; visible: page.hasCatalogs }
                Row {
                    visible: page.hasCatalogs
                    Label { text: "Open catalog"; Layout.fillWidth: true }
                    Label { objectName: "openCatalogName"; text: page.hasCatalogs ? catalogs.activeName : "" }
                }
                Row {
                    visible: page.hasCatalogs
                    Label { text: "Location" }
                    Label {
                        objectName: "catalogLocation"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignRight
                        elide: Text.ElideMiddle
                        text: page.hasCatalogs ? page.settings.catalogFileText(catalogs.activePath) : ""
                    }
                }
                Caption {
                    visible: page.hasCatalogs
                    text: "Originals are never modified. Ratings, flags and labels are also written to XMP sidecars next to each RAW."
                }

                // Appearance
                SectionTitle { text: "Appearance" }
                Row {
                    Label { text: "Appearance"; Layout.fillWidth: true }
                    ComboBox {
                        implicitContentWidthPolicy: ComboBox.WidestText  // no choice cut off
                        objectName: "appearance"
                        model: [{ text: "Dark", value: "dark" }, { text: "Match System", value: "system" }]
                        textRole: "text"
                        valueRole: "value"
                        currentIndex: { count; return indexOfValue(page.settings.appearance) }
                        onActivated: page.settings.appearance = currentValue
                    }
                }
                Caption { text: "Dark keeps the interface out of the way of the photo. The viewer and the editor are always dark." }

                // Editing
                SectionTitle { text: "Editing"; visible: page.settings.sections.includes("editing") }
                Row {
                    visible: page.settings.sections.includes("editing")
                    Switch {
                        objectName: "beforeKeepsCrop"
                        text: "Before keeps the crop and rotation"
                        checked: page.settings.beforeKeepsCrop
                        onToggled: page.settings.beforeKeepsCrop = checked
                    }
                }
                Caption {
                    visible: page.settings.sections.includes("editing")
                    text: "When you look at Before (B, or hold \\), the original is shown with the same crop, straighten and rotation as your edit, so the two line up. Turn it off to see the whole, untouched frame."
                }

                // Cull
                SectionTitle { text: "Cull"; visible: page.settings.sections.includes("cull") }
                Row {
                    visible: page.settings.sections.includes("cull")
                    Label { text: "Each group opens on"; Layout.fillWidth: true }
                    ComboBox {
                        implicitContentWidthPolicy: ComboBox.WidestText  // no choice cut off
                        objectName: "cullStart"
                        model: [{ text: "The suggested photo", value: true }, { text: "The first photo of the group", value: false }]
                        textRole: "text"
                        valueRole: "value"
                        currentIndex: { count; return indexOfValue(page.settings.cullStartsOnSuggestion) }
                        onActivated: page.settings.cullStartsOnSuggestion = currentValue
                    }
                }
                Caption {
                    visible: page.settings.sections.includes("cull")
                    text: "Zelto suggests the sharpest shot with open eyes in each group of similar photos. Applies the next time you open Cull."
                }
                // Location
                SectionTitle { text: "Location"; visible: page.settings.sections.includes("location") }
                Row {
                    visible: page.settings.sections.includes("location")
                    Label {
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        text: "Look up place names and show maps for photos with GPS (uses OpenStreetMap's services)"
                    }
                    Switch {
                        objectName: "lookUpPlaceNames"
                        Accessible.name: "Look up place names and show maps for photos with GPS"
                        checked: page.settings.lookUpPlaceNames
                        onToggled: page.settings.lookUpPlaceNames = checked
                    }
                }
                Caption {
                    objectName: "locationCaption"
                    visible: page.settings.sections.includes("location")
                    text: "The coordinates of your photos (rounded to about 1 km, one request per location) are sent to OpenStreetMap's Nominatim service to get a place name such as \u201CKyoto, Japan\u201D. The name is stored in the catalog and can be searched. Nothing else about the photo is sent. While the Info panel shows a photo with GPS, its map downloads OpenStreetMap tiles of the area around the photo. With this off, no place name is looked up and no map tile is downloaded (the panel shows the coordinates); photos are still searchable by the place fields written in their metadata."
                }

                // Welcome
                SectionTitle { text: "Welcome"; visible: page.settings.sections.includes("welcome") }
                Row {
                    visible: page.settings.sections.includes("welcome")
                    Button { objectName: "resetOnboarding"; text: "Reset Onboarding"; onClicked: onboarding.reset() }
                }
                Caption {
                    visible: page.settings.sections.includes("welcome")
                    text: "Shows the first-run welcome again the next time Zelto launches (or open it now from Help)."
                }
                Item { Layout.preferredHeight: 14 }
            }
        }

        // The pane of any other tab, made when its tab is chosen.
        Loader {
            objectName: "paneSlot"
            anchors.fill: parent
            active: page.shownTag !== "general"
            source: active ? app.viewURL("settings." + page.shownTag) : ""
        }
    }
}
