// The small sheet that names a new collection, set or smart collection
// made from the current filter; shown while the sidebar's `addKind` is set.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Dialog {
    id: sheet
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: 340
    readonly property bool wanted: sidebar.addKind !== ""
    onWantedChanged: wanted ? open() : close()
    title: sidebar.sheetTitle
    closePolicy: Popup.CloseOnEscape
    focus: true
    onAboutToShow: field.forceActiveFocus()
    // Closed by the system (Escape): the sheet's state goes with it.
    onClosed: if (sidebar.addKind !== "") sidebar.cancelSheet()

    ColumnLayout {
        anchors.fill: parent
        spacing: 10
        Label {
            objectName: "sheetMessage"
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: sidebar.sheetMessage
        }
        TextField {
            id: field
            objectName: "sheetName"
            Layout.fillWidth: true
            placeholderText: "Name"
            text: sidebar.newName
            onTextEdited: sidebar.newName = text
            onAccepted: if (sidebar.canCreate) sidebar.create()
        }
    }
    footer: DialogButtonBox {
        Button {
            objectName: "sheetCreate"
            text: "Create"
            enabled: sidebar.canCreate
            onClicked: sidebar.create()
        }
        Button {
            text: "Cancel"
            onClicked: sidebar.cancelSheet()
        }
    }
}
