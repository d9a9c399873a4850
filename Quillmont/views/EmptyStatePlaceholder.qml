import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// What an empty list or an absent selection shows: a symbol, a title and one sentence.
Item {
    id: placeholder
    property string title
    property string symbol
    property string description

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(placeholder.width - 32, 420)
        spacing: 8

        SymbolImage {
            Layout.alignment: Qt.AlignHCenter
            name: placeholder.symbol
            size: 40
            color: Theme.secondary
        }
        Label {
            objectName: "emptyStateTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: placeholder.title
            textFormat: Text.PlainText
            font: Theme.title3
            wrapMode: Text.Wrap
        }
        Label {
            objectName: "emptyStateDescription"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: placeholder.description
            textFormat: Text.PlainText
            color: Theme.secondary
            wrapMode: Text.Wrap
        }
    }
}
