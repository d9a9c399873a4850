import QtQuick

// A system symbol drawn from the Material Icons font; `name` is the system symbol name.
Text {
    id: symbol
    property string name: ""
    // A Material Icons ligature given directly (the vendor icons of the core library); wins
    // over `name` when set.
    property string ligature: ""
    property real size: Theme.bodySize + 2

    text: ligature !== "" ? ligature : Symbols.ligature(name)
    textFormat: Text.PlainText
    font.family: Symbols.fontFamily
    font.pixelSize: size
    color: Theme.primary
    Accessible.ignored: true
}
