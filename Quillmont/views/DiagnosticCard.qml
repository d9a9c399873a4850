import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A card of the diagnostics section: a header (the symbol in a tinted square, the title) and
// the content elements below it, 16 px apart, 18 px inside a rounded frame, full width.
Item {
    id: card
    property string title
    property string symbol
    property color tint: Theme.blue
    default property alias content: column.data

    Layout.fillWidth: true
    implicitWidth: column.implicitWidth + 36
    implicitHeight: column.implicitHeight + 36

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: Qt.rgba(Theme.contentBackground.r, Theme.contentBackground.g,
                       Theme.contentBackground.b, 0.72)
        border.width: 1
        border.color: Theme.quaternary
    }
    ColumnLayout {
        id: column
        x: 18
        y: 18
        width: card.width - 36
        spacing: 16

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Rectangle {
                implicitWidth: 30
                implicitHeight: 30
                radius: 9
                color: Qt.rgba(card.tint.r, card.tint.g, card.tint.b, 0.12)
                SymbolImage {
                    anchors.centerIn: parent
                    name: card.symbol
                    size: Theme.subheadline.pixelSize + 2
                    font.weight: Font.DemiBold
                    color: card.tint
                }
            }
            Label {
                text: card.title
                textFormat: Text.PlainText
                font: Theme.headline
            }
            Item {
                Layout.fillWidth: true
            }
        }
    }
}
