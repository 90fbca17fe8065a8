// The View menu's Soft Proof submenu: the switch, the target profile
// (built-ins, then the installed printer and display profiles), the
// rendering intent, black point compensation, paper and ink, the gamut
// warning and, on screens with extended range only, the HDR preview.
import QtQuick
import QtQuick.Controls
import "qrc:/zelto/controls/qml"
import Zelto.Develop

FittedMenu {
    id: root
    property var library
    objectName: "softProofMenu"
    // Inside the model's own braces "develop" would name its own property.
    readonly property var developModel: typeof develop !== "undefined" ? develop : null
    readonly property SoftProofModel proof: SoftProofModel { develop: root.developModel }
    // The colour folders are read again each time the menu opens.
    onAboutToShow: root.proof.refreshProfiles()

    MenuItem {
        objectName: "softProofOn"
        text: "Soft Proof"
        checkable: true
        checked: root.proof.enabled
        onTriggered: root.proof.enabled = checked
    }
    FittedMenu {
        objectName: "softProofProfiles"
        title: "Profile"
        onAboutToShow: root.proof.refreshProfiles()
        // The built-ins, then, below a divider, the installed profiles. One
        // list, so a list read again keeps its order (the divider belongs
        // to the first installed profile's entry).
        Repeater {
            model: root.proof.profiles
            MenuItem {
                id: entry
                required property var modelData
                required property int index
                readonly property bool divided: modelData.installed
                    && (index === 0 || !root.proof.profiles[index - 1].installed)
                objectName: "proofProfile:" + modelData.title
                text: modelData.title
                checkable: true
                checked: root.proof.profileID === modelData.id
                topInset: divided ? 9 : 0
                topPadding: padding + topInset
                onTriggered: { root.proof.chooseProfile(modelData.id); checked = Qt.binding(() => root.proof.profileID === modelData.id) }
                Rectangle {
                    objectName: "installedProfilesSeparator"
                    visible: entry.divided
                    x: 6
                    y: 4
                    width: entry.width - 12
                    height: 1
                    color: Qt.rgba(1, 1, 1, 0.15)
                }
            }
        }
    }
    FittedMenu {
        title: "Rendering Intent"
        Repeater {
            model: root.proof.intents
            MenuItem {
                required property var modelData
                text: modelData.title
                checkable: true
                checked: root.proof.intent === modelData.value
                onTriggered: { root.proof.intent = modelData.value; checked = Qt.binding(() => root.proof.intent === modelData.value) }
            }
        }
    }
    MenuItem {
        text: "Black Point Compensation"
        checkable: true
        checked: root.proof.blackPointCompensation
        onTriggered: root.proof.blackPointCompensation = checked
    }
    MenuItem {
        text: "Simulate Paper and Ink"
        checkable: true
        checked: root.proof.simulatePaperAndInk
        onTriggered: root.proof.simulatePaperAndInk = checked
    }
    MenuItem {
        objectName: "gamutWarning"
        text: "Gamut Warning"
        checkable: true
        checked: root.proof.gamutWarning
        onTriggered: root.proof.gamutWarning = checked
    }
    MenuSeparator { visible: root.proof.hdrAvailable; height: visible ? implicitHeight : 0 }
    MenuItem {
        objectName: "useEDR"
        visible: root.proof.hdrAvailable
        height: visible ? implicitHeight : 0
        text: "HDR Preview (EDR displays)"
        checkable: true
        checked: root.proof.useEDR
        onTriggered: root.proof.useEDR = checked
    }
}
