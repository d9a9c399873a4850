import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A labelled count with a coloured dot, as the sidebar's network status shows it; the count
// carries the locale's digit grouping.
RowLayout {
    id: row
    property string title
    property int value
    property color color: Theme.blue
    property var locale: Qt.locale()
    readonly property string valueText: Number(value).toLocaleString(locale, "f", 0)

    spacing: 8

    Rectangle {
        implicitWidth: 7
        implicitHeight: 7
        radius: 3.5
        color: row.color
    }
    Label {
        text: row.title
        textFormat: Text.PlainText
    }
    Item { Layout.fillWidth: true }
    Label {
        objectName: "countValue"
        text: row.valueText
        textFormat: Text.PlainText
        font.family: Theme.caption.family
        font.pixelSize: Theme.caption.pixelSize
        color: Theme.secondary
        leftPadding: 7
        rightPadding: 7
        topPadding: 2
        bottomPadding: 2
        background: Rectangle {
            radius: height / 2
            color: Theme.quaternary
        }
    }
}
