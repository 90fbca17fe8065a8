// The program's folder picker, drawn in the window's own colours (readable
// in dark and light) for every "Choose…" that asks for a folder: a title,
// the path as buttons (each opens its folder), "Up" and "New Folder", a
// field for a typed path (Return opens it, Ctrl+L goes to it; "~" is the
// home folder, a relative path starts in the shown folder, a path to a file
// of its kind chooses it in a picker of a file to open, and a path that is
// no folder that can be read is refused with the reason), the places
// (home, Pictures, the cards, disks and shares mounted), the folders of the
// shown folder, and "Cancel" and the choose button. It opens
// in `startFolder` when the caller gives one, else where the picker last
// chose a folder for the same `purpose`, else in the user's Pictures
// folder. Double-click (or Return) opens a folder; the choose button takes
// the selected folder, or the shown one when none is selected.
// Same use as the platform's FolderDialog: set `title` (and `acceptLabel`),
// call open(), read `selectedFolder` on accepted(). `currentFolder` is the
// folder shown while it is open.
// With `fileMode` "open" it picks a file (`nameFilters` as the platform's
// dialog takes them, "Images (*.png *.jpg)"), with "save" a file name in
// the shown folder (`fileName`, `defaultSuffix`); either sets `selectedFile`.
// What it remembers and the folders it makes go through the application
// object (`app`); without one (a view tested alone) it opens in the start
// folder and offers no "New Folder".
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQml.Models
import Qt.labs.folderlistmodel

Dialog {
    id: picker
    objectName: "folderPicker"
    property string purpose: "import"
    property url startFolder
    property url currentFolder
    property url selectedFolder
    property string acceptLabel: "Choose"
    property string fileMode: "folder"
    property var nameFilters: []
    property url selectedFile
    property string fileName
    property string defaultSuffix
    readonly property bool picksFiles: fileMode !== "folder"
    // The selected row: a folder, or a file of an "open" picker.
    // The shown folder's entries, read only while the picker is open: a
    // closed picker (the window holds several) neither lists nor watches a
    // folder.
    readonly property FolderListModel folderModel: folderMaker.object
    readonly property bool entrySelected: folders.currentIndex >= 0 && folderModel !== null
    readonly property bool folderSelected: entrySelected && folderModel.isFolder(folders.currentIndex)
    readonly property bool fileSelected: entrySelected && !folderModel.isFolder(folders.currentIndex)
    readonly property bool canChoose: fileMode === "open" ? fileSelected || folderSelected
                                    : fileMode === "save" ? saveName.text.trim() !== "" : true
    readonly property var application: typeof app !== "undefined" ? app : null
    // "Images (*.png *.jpg)" gives *.png and *.jpg.
    readonly property var patterns: {
        let out = []
        for (const f of nameFilters) {
            const m = /\(([^)]*)\)/.exec(f)
            out = out.concat((m ? m[1] : f).split(" ").filter((p) => p !== ""))
        }
        return out
    }
    readonly property string currentPath: decodeURIComponent(currentFolder.toString().replace(/^file:\/\//, ""))

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(640, parent ? parent.width - 60 : 640)
    height: Math.min(500, parent ? parent.height - 60 : 500)
    modal: true
    focus: true
    z: 100
    closePolicy: Popup.CloseOnEscape
    padding: 12
    topPadding: 8

    Instantiator {
        id: folderMaker
        active: picker.visible
        delegate: FolderListModel {
            folder: picker.currentFolder
            showFiles: picker.picksFiles
            showDirsFirst: true
            nameFilters: picker.patterns
            showHidden: false
            showDotAndDotDot: false
            sortCaseSensitive: false
        }
    }

    function urlOf(path) { return "file://" + path.split("/").map(encodeURIComponent).join("/") }
    function openFolder(url) {
        currentFolder = url
        folders.currentIndex = -1
    }
    function up() {
        const p = currentPath
        if (p === "/" || p === "") return
        const parentPath = p.substring(0, p.lastIndexOf("/"))
        openFolder(urlOf(parentPath === "" ? "/" : parentPath))
    }
    // Whether a file's name passes the picker's filters (as the list's, case aside).
    function passesFilters(name) {
        if (patterns.length === 0) return true
        return patterns.some((p) => {
            const glob = p.replace(/[.+^${}()|[\]\\]/g, "\\$&").replace(/\*/g, ".*").replace(/\?/g, ".")
            return new RegExp("^" + glob + "$", "i").test(name)
        })
    }
    // Opens the folder the path field names, or says why it cannot; in a
    // picker of a file to open, a path to a file of its kind chooses it.
    function openTyped(text) {
        if (!application) return openFolder(urlOf(text))
        const found = application.typedFolder(currentFolder, text)
        if (found.file && fileMode === "open") {
            if (passesFilters(found.fileName)) return chooseFile(found.file, found.fileFolder)
            problem.text = "\u201C" + found.fileName + "\u201D is not one of the files asked for: "
                           + nameFilters.join(", ") + "."
            return
        }
        problem.text = found.problem || ""
        if (found.folder) {
            openFolder(found.folder)
            folders.forceActiveFocus()
        }
    }
    function choose() {
        if (picksFiles && folderSelected) return openFolder(folderModel.get(folders.currentIndex, "fileUrl"))
        if (!canChoose) return
        if (fileMode === "open") {
            return chooseFile(folderModel.get(folders.currentIndex, "fileUrl"), currentFolder)
        } else if (fileMode === "save") {
            let name = saveName.text.trim()
            if (defaultSuffix !== "" && name.indexOf(".") < 0) name += "." + defaultSuffix
            selectedFile = urlOf((currentPath === "/" ? "" : currentPath) + "/" + name)
            selectedFolder = currentFolder
        } else {
            selectedFolder = folders.currentIndex >= 0 ? folderModel.get(folders.currentIndex, "fileUrl") : currentFolder
        }
        if (application) application.rememberPickerFolder(purpose, selectedFolder)
        accept()
    }
    function chooseFile(file, folder) {
        selectedFile = file
        selectedFolder = folder
        if (application) application.rememberPickerFolder(purpose, folder)
        accept()
    }

    onAboutToShow: {
        if (startFolder.toString() !== "") currentFolder = startFolder
        else if (application) currentFolder = application.pickerFolder(purpose)
        folders.currentIndex = -1
        newFolderRow.visible = false
        problem.text = ""
        saveName.text = fileName
        pathField.text = currentPath
        places.model = application ? application.pickerPlaces() : []
        folders.forceActiveFocus()
    }
    onCurrentPathChanged: pathField.text = currentPath

    Shortcut {
        sequence: "Ctrl+L"
        enabled: picker.opened
        onActivated: { pathField.forceActiveFocus(); pathField.selectAll() }
    }

    header: ColumnLayout {
        spacing: 6
        Label {
            objectName: "folderPickerTitle"
            Layout.fillWidth: true
            Layout.topMargin: 12
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            text: picker.title
            font.bold: true
            color: picker.palette.windowText
            wrapMode: Text.WordWrap
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            spacing: 6
            Button {
                objectName: "folderPickerUp"
                text: "Up"
                enabled: picker.currentPath !== "/"
                onClicked: picker.up()
            }
            // The path, one button per folder from the root down.
            ScrollView {
                id: crumbScroll
                Layout.fillWidth: true
                Layout.preferredHeight: crumbs.implicitHeight
                contentWidth: crumbs.implicitWidth
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                Row {
                    id: crumbs
                    objectName: "folderPickerPath"
                    spacing: 0
                    Repeater {
                        model: {
                            const parts = picker.currentPath.split("/").filter((p) => p !== "")
                            const out = [{ name: "/", path: "/" }]
                            let path = ""
                            for (const p of parts) { path += "/" + p; out.push({ name: p, path: path }) }
                            return out
                        }
                        ToolButton {
                            required property var modelData
                            required property int index
                            text: (index > 1 ? "\u25B8 " : "") + modelData.name
                            font.bold: modelData.path === picker.currentPath
                            palette.buttonText: picker.palette.windowText
                            onClicked: picker.openFolder(picker.urlOf(modelData.path))
                        }
                    }
                    onWidthChanged: crumbScroll.contentItem.contentX = Math.max(0, width - crumbScroll.width)
                }
            }
            Button {
                objectName: "folderPickerNewFolder"
                text: "New Folder"
                visible: picker.application !== null
                onClicked: {
                    newFolderRow.visible = true
                    newName.text = ""
                    problem.text = ""
                    newName.forceActiveFocus()
                }
            }
        }
        TextField {
            id: pathField
            objectName: "folderPickerPathField"
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            placeholderText: "Type a folder's path (~ is your home folder)"
            Accessible.name: "Folder path"
            onAccepted: picker.openTyped(text)
        }
        RowLayout {
            id: newFolderRow
            objectName: "folderPickerNewFolderRow"
            visible: false
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            TextField {
                id: newName
                objectName: "folderPickerNewName"
                Layout.fillWidth: true
                placeholderText: "Name of the new folder"
                onAccepted: create.clicked()
                Keys.onEscapePressed: newFolderRow.visible = false
            }
            Button {
                id: create
                objectName: "folderPickerCreate"
                text: "Create"
                onClicked: {
                    const trouble = picker.application.createFolder(picker.currentFolder, newName.text)
                    problem.text = trouble
                    if (trouble !== "") return
                    newFolderRow.visible = false
                    picker.openFolder(picker.urlOf((picker.currentPath === "/" ? "" : picker.currentPath) + "/" + newName.text))
                    folders.forceActiveFocus()
                }
            }
        }
        Label {
            id: problem
            objectName: "folderPickerProblem"
            visible: text !== ""
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            wrapMode: Text.WordWrap
            color: "#e0524a"
        }
    }

    contentItem: RowLayout {
        spacing: 8
        // Home, Pictures and the cards, disks and shares mounted.
        ListView {
            id: places
            objectName: "folderPickerPlaces"
            Layout.preferredWidth: 150
            Layout.fillHeight: true
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            // The deepest place that holds the shown folder is highlighted.
            readonly property int shownIn: {
                let best = -1, length = -1
                for (let i = 0; i < count; ++i) {
                    const path = decodeURIComponent(model[i].folder.toString().replace(/^file:\/\//, ""))
                    const holds = picker.currentPath === path || picker.currentPath.startsWith(path === "/" ? "/" : path + "/")
                    if (holds && path.length > length) { best = i; length = path.length }
                }
                return best
            }
            delegate: ItemDelegate {
                required property var modelData
                required property int index
                objectName: "folderPickerPlace:" + modelData.name
                width: ListView.view.width
                text: modelData.name
                highlighted: index === places.shownIn
                palette.text: picker.palette.windowText
                palette.windowText: picker.palette.windowText
                contentItem: RowLayout {
                    spacing: 6
                    Symbol {
                        name: ({ home: "folder", pictures: "photo", card: "sdcard", share: "externaldrive.badge.icloud" })[modelData.kind]
                        size: 13
                    }
                    Label { Layout.fillWidth: true; text: modelData.name; elide: Text.ElideRight; color: picker.palette.windowText }
                }
                onClicked: { problem.text = ""; picker.openFolder(modelData.folder); folders.forceActiveFocus() }
            }
        }
        Frame {
            Layout.fillWidth: true
            Layout.fillHeight: true
            padding: 1
            background: Rectangle { color: picker.palette.base; border.color: picker.palette.mid; radius: 2 }
            ListView {
                id: folders
                objectName: "folderPickerList"
                anchors.fill: parent
                clip: true
                focus: true
                currentIndex: -1
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                model: picker.folderModel
                delegate: ItemDelegate {
                    required property int index
                    required property string fileName
                    required property url fileUrl
                    required property bool fileIsDir
                    width: ListView.view.width
                    text: (fileIsDir ? "\u25AD  " : "     ") + fileName
                    highlighted: ListView.isCurrentItem
                    palette.text: picker.palette.text
                    palette.windowText: picker.palette.text
                    onClicked: {
                        folders.currentIndex = index
                        if (!fileIsDir && picker.fileMode === "save") saveName.text = fileName
                    }
                    onDoubleClicked: fileIsDir ? picker.openFolder(fileUrl) : picker.choose()
                }
                Label {
                    anchors.centerIn: parent
                    visible: folders.count === 0
                    text: picker.picksFiles ? "Nothing here" : "No folders here"
                    opacity: 0.6
                }
                Keys.onPressed: (event) => {
                    if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                        if (picker.folderSelected) picker.openFolder(folderModel.get(currentIndex, "fileUrl"))
                        else picker.choose()
                        event.accepted = true
                    } else if (event.key === Qt.Key_Backspace) {
                        picker.up()
                        event.accepted = true
                    }
                }
            }
        }
    }

    footer: RowLayout {
        spacing: 8
        Label {
            objectName: "folderPickerChoice"
            visible: picker.fileMode !== "save"
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.bottomMargin: 12
            elide: Text.ElideMiddle
            opacity: 0.75
            text: picker.entrySelected ? picker.currentPath.replace(/\/$/, "") + "/" + folderModel.get(folders.currentIndex, "fileName")
                                            : picker.currentPath
        }
        TextField {
            id: saveName
            objectName: "folderPickerFileName"
            visible: picker.fileMode === "save"
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.bottomMargin: 12
            placeholderText: "File name"
            onAccepted: picker.choose()
        }
        Button {
            objectName: "folderPickerCancel"
            Layout.bottomMargin: 12
            text: "Cancel"
            onClicked: picker.reject()
        }
        Button {
            objectName: "folderPickerChoose"
            Layout.bottomMargin: 12
            Layout.rightMargin: 12
            text: picker.acceptLabel
            highlighted: true
            enabled: picker.canChoose
            onClicked: picker.choose()
        }
    }
}
