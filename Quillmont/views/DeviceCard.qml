import QtQuick
import QtQuick.Layouts

// The framed card every section of the device screens sits in: its children stacked
// vertically, leading-aligned, 13 px apart, 16 px inside the frame, full width.
Item {
    id: card
    default property alias content: column.data

    Layout.fillWidth: true
    implicitWidth: column.implicitWidth + 32
    implicitHeight: column.implicitHeight + 32

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: Theme.contentBackground
    }
    Rectangle {
        anchors.fill: parent
        radius: 16
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(Theme.separator.r, Theme.separator.g, Theme.separator.b, 0.45)
    }
    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: card.width - 32
        spacing: 13
    }
}
