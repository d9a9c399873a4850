import QtQuick
import QtTest
import Quillmont.Views

// Every symbol of the table draws one glyph of the Material Icons font: a misspelt ligature or a
// missing font would show the ligature's letters as a word instead.
TestCase {
    name: "Symbols"
    when: windowShown

    Component {
        id: symbolComponent
        SymbolImage {}
    }

    function test_everySymbolIsOneGlyph() {
        const names = Object.keys(Symbols.ligatures)
        verify(names.length > 0)
        for (const name of names) {
            const symbol = createTemporaryObject(symbolComponent, this, { name: name, size: 24 })
            verify(symbol.contentWidth > 0, name)
            verify(symbol.contentWidth <= 30, name + " draws as text: " + symbol.text)
        }
    }

    function test_unknownNameFallsBackToQuestionMark() {
        compare(Symbols.ligature("no.such.symbol"), "help_outline")
        verify(!Symbols.has("no.such.symbol"))
    }
}
