import QtQuick
import QtQuick.Controls

// A push button showing a system symbol before its text; with `symbolOnly` the text is the
// button's accessible name and tool tip instead.
Button {
    id: button
    property string symbol: ""
    property bool symbolOnly: false

    Accessible.name: text
    ToolTip.visible: symbolOnly && hovered
    ToolTip.text: text

    contentItem: Row {
        spacing: 5
        SymbolImage {
            anchors.verticalCenter: parent.verticalCenter
            name: button.symbol
            size: Theme.bodySize + 2
            color: button.enabled ? Theme.primary : Theme.disabledText
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            visible: !button.symbolOnly
            text: button.text
            textFormat: Text.PlainText
            font: button.font
            color: button.enabled ? Theme.primary : Theme.disabledText
        }
    }
}
