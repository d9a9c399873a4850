import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A status line: the symbol in a tinted square, title above value, and an optional trailing
// element (the children of this item), 12 px inside a soft rounded background.
Item {
    id: row
    property string title
    property string value
    property string symbol
    property color tint: Theme.blue
    default property alias action: trailing.data

    Layout.fillWidth: true
    implicitWidth: layout.implicitWidth + 24
    implicitHeight: layout.implicitHeight + 24

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: Qt.rgba(Theme.quaternary.r, Theme.quaternary.g, Theme.quaternary.b,
                       Theme.quaternary.a * 0.35)
    }
    RowLayout {
        id: layout
        x: 12
        y: 12
        width: row.width - 24
        spacing: 12

        Rectangle {
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: 32
            implicitHeight: 32
            radius: 9
            color: Qt.rgba(row.tint.r, row.tint.g, row.tint.b, 0.12)
            SymbolImage {
                anchors.centerIn: parent
                name: row.symbol
                size: Theme.subheadline.pixelSize + 2
                font.weight: Font.DemiBold
                color: row.tint
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.secondary
            }
            Label {
                objectName: "statusRowValue"
                Layout.fillWidth: true
                text: row.value
                textFormat: Text.PlainText
                font.family: Theme.callout.family
                font.pixelSize: Theme.callout.pixelSize
                font.weight: Font.Medium
                wrapMode: Text.Wrap
            }
        }
        // At least 12 px between the text and the trailing element.
        Item {
            implicitWidth: trailing.children.length > 0 ? 12 : 0
        }
        Item {
            id: trailing
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
            visible: children.length > 0
        }
    }
}
