import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// What a diagnostics card shows without data: a symbol, a title and one sentence.
Item {
    id: empty
    property string title
    property string message
    property string symbol

    Layout.fillWidth: true
    implicitWidth: layout.implicitWidth
    implicitHeight: layout.implicitHeight + 12

    RowLayout {
        id: layout
        y: 6
        width: empty.width
        spacing: 12

        SymbolImage {
            Layout.alignment: Qt.AlignVCenter
            name: empty.symbol
            size: Theme.title3.pixelSize
            color: Theme.secondary
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 3
            Label {
                objectName: "emptyStateTitle"
                Layout.fillWidth: true
                text: empty.title
                textFormat: Text.PlainText
                font.family: Theme.callout.family
                font.pixelSize: Theme.callout.pixelSize
                font.weight: Font.Medium
                wrapMode: Text.Wrap
            }
            Label {
                Layout.fillWidth: true
                text: empty.message
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.secondary
                wrapMode: Text.Wrap
            }
        }
    }
}
