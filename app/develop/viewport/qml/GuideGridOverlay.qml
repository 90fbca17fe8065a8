import QtQuick
import Zelto.Develop

GuideGridView {
    objectName: "guideGrid"
    model: develop
}
