// The session section: name, folder, file-name template and RAW + JPEG policy.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    objectName: "sessionSection"
    spacing: 8
    signal chooseFolder()

    SectionTitle { text: "Session" }
    TextField {
        objectName: "sessionName"
        Layout.fillWidth: true
        placeholderText: "Session name"
        text: tether.sessionName
        onTextEdited: tether.sessionName = text
    }
    RowLayout {
        Layout.fillWidth: true
        Label {
            objectName: "sessionFolder"
            Layout.fillWidth: true
            elide: Text.ElideMiddle
            font.pixelSize: 11
            opacity: 0.7
            text: tether.sessionFolder
            ToolTip.visible: folderHover.hovered
            ToolTip.text: tether.sessionFolder
            HoverHandler { id: folderHover }
        }
        Button { objectName: "chooseFolderButton"; text: "Choose…"; onClicked: chooseFolder() }
        Button {
            objectName: "defaultFolderButton"
            visible: tether.customFolder !== ""
            text: "Default"
            onClicked: tether.customFolder = ""
        }
    }
    TextField {
        objectName: "filenameTemplate"
        Layout.fillWidth: true
        placeholderText: "Filename template"
        font.family: "monospace"
        text: tether.filenameTemplate
        onTextEdited: tether.filenameTemplate = text
    }
    Label {
        objectName: "templateHint"
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        font.pixelSize: 11
        color: tether.templateError !== "" ? "#ff3b30" : palette.windowText
        opacity: tether.templateError !== "" ? 1 : 0.7
        text: tether.templateError !== "" ? tether.templateError
                                          : "Tokens: {session} {counter:4} {date:yyyyMMdd} {name} {camera}"
    }
    RowLayout {
        Label { text: "RAW + JPEG" }
        ComboBox {
            objectName: "pairPolicy"
            Layout.fillWidth: true
            model: [{ value: "both", text: "Keep both" }, { value: "rawOnly", text: "RAW only" }, { value: "jpegOnly", text: "JPEG only" }]
            textRole: "text"
            valueRole: "value"
            currentIndex: ["both", "rawOnly", "jpegOnly"].indexOf(tether.pairPolicy)
            onActivated: tether.pairPolicy = currentValue
        }
    }
}
