import QtQuick

// A system symbol drawn from the Material Icons font; `name` is the system symbol name.
Text {
    id: symbol
    property string name: ""
    property real size: Theme.bodySize + 2

    text: Symbols.ligature(name)
    textFormat: Text.PlainText
    font.family: Symbols.fontFamily
    font.pixelSize: size
    color: Theme.primary
    Accessible.ignored: true
}
