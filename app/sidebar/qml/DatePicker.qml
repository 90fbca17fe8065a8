// A small date picker: a button with the date that opens a month grid;
// picking a day keeps the time of day held before.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Button {
    id: picker
    property date date: new Date()
    signal picked(date date)
    text: date.toLocaleDateString(Qt.locale(), Locale.ShortFormat)
    onClicked: calendar.open()

    Popup {
        id: calendar
        objectName: "calendar"
        y: picker.height
        padding: 8
        property int month: 0
        property int year: 2000
        onAboutToShow: {
            month = picker.date.getMonth()
            year = picker.date.getFullYear()
        }
        function step(months) {
            const m = month + months
            year += Math.floor(m / 12)
            month = ((m % 12) + 12) % 12
        }
        ColumnLayout {
            spacing: 4
            RowLayout {
                Layout.fillWidth: true
                ToolButton { text: "\u2039"; onClicked: calendar.step(-1); Accessible.name: "Previous month" }
                Label {
                    objectName: "monthTitle"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: Qt.locale().standaloneMonthName(calendar.month) + " " + calendar.year
                }
                ToolButton { text: "\u203A"; onClicked: calendar.step(1); Accessible.name: "Next month" }
            }
            DayOfWeekRow { Layout.fillWidth: true; locale: Qt.locale() }
            MonthGrid {
                id: grid
                objectName: "monthGrid"
                month: calendar.month
                year: calendar.year
                locale: Qt.locale()
                Layout.fillWidth: true
                delegate: Label {
                    required property var model
                    objectName: "day." + model.year + "-" + (model.month + 1) + "-" + model.day
                    text: model.day
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    opacity: model.month === grid.month ? 1 : 0.35
                    font.bold: model.year === picker.date.getFullYear() && model.month === picker.date.getMonth()
                               && model.day === picker.date.getDate()
                    MouseArea {
                        anchors.fill: parent
                        onClicked: {
                            const old = picker.date
                            picker.picked(new Date(model.year, model.month, model.day,
                                                   old.getHours(), old.getMinutes(), old.getSeconds()))
                            calendar.close()
                        }
                    }
                }
            }
        }
    }
}
