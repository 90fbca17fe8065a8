// The strip of thumbnails along the bottom of the viewer: the photo list in
// one row, the cursor cell kept in the middle.
import QtQuick
import Zelto.Library

Rectangle {
    id: root
    // The window's library model; the library window's slots give it as `library`.
    property LibraryModel model: library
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
