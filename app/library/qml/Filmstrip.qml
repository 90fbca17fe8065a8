// The strip of thumbnails along the bottom of the viewer: the photo list in
// one row, the cursor cell kept in the middle.
import QtQuick
import Zelto.Library

Rectangle {
    id: root
    required property LibraryModel model
    property alias collection: collection
    color: "#161616"

    PhotoCollection {
        id: collection
        anchors.fill: parent
        model: root.model
        style: PhotoCollectionView.Strip
        columnCount: 6
    }
}
