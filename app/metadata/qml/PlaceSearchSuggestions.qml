// Catalog places offered as completions under the library's search field:
// a "Places" section with one row per matching place and its photo count;
// nothing when no place matches. Choosing a row completes the search text
// to the place. Reads `metadataModel`.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    id: suggestions
    objectName: "placeSuggestions"
    readonly property bool hasSuggestions: metadataModel.placeSuggestions.length > 0
    visible: hasSuggestions
    spacing: 0

    Label {
        text: "Places"
        font.pixelSize: 10
        font.weight: Font.DemiBold
        opacity: 0.6
        Layout.leftMargin: 8
    }
    Repeater {
        model: metadataModel.placeSuggestions
        delegate: ItemDelegate {
            required property var modelData
            objectName: "placeSuggestion_" + modelData.place
            icon.source: "qrc:/zelto/controls/qml/icons/mappin.svg"
            text: modelData.text
            font.pixelSize: 12
            Layout.fillWidth: true
            onClicked: metadataModel.completeSearch(modelData.place)
        }
    }
}
