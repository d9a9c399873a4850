import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A one-symbol note in a meaningful colour: symbol and text in caption, both in `color`. The
// text wraps onto as many lines as it needs and is never cut.
RowLayout {
    id: hint
    property string text
    property string symbol
    property color color: Theme.secondary

    Layout.fillWidth: true
    spacing: 6

    SymbolImage {
        Layout.alignment: Qt.AlignTop
        name: hint.symbol
        size: Theme.caption.pixelSize + 1
        color: hint.color
    }
    Label {
        Layout.fillWidth: true
        text: hint.text
        textFormat: Text.PlainText
        font: Theme.caption
        color: hint.color
        wrapMode: Text.Wrap
    }
}
