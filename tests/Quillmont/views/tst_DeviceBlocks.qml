import QtQuick
import QtTest
import Quillmont.Views
import "ViewInspection.js" as ViewInspection

// The device card building blocks lay out what they are given: the card's frame and padding,
// the hint that wraps, the product identity grid's adaptive columns and growing cells, values
// that wrap between words, and the sidebar count with the locale's digit grouping.
TestCase {
    name: "DeviceBlocks"
    when: windowShown
    width: 800
    height: 600

    Component {
        id: cardComponent
        DeviceCard {
            width: 300
            DeviceSectionHeader { title: "Gerät"; subtitle: "Identität" }
        }
    }
    Component {
        id: hintComponent
        DeviceHint { width: 200; symbol: "info.circle"; color: Theme.orange }
    }
    Component {
        id: gridComponent
        DeviceProductIdentityGrid {}
    }
    Component {
        id: valueRowComponent
        DiagnosticValueRow { label: "Ziel"; monospaced: true }
    }
    TextMetrics {
        id: valueMetrics
    }
    Component {
        id: countComponent
        SidebarCountRow { title: "Stationen" }
    }

    function facts() {
        return [{ title: "Bestellnummer", value: "6ES7 512-1DK01-0AB0", symbol: "number" },
                { title: "Seriennummer", value: "S C-X4U421302017", symbol: "barcode" },
                { title: "Hardware-Version", value: "1", symbol: "memorychip" },
                { title: "Firmware-Version", value: "V2.9.4", symbol: "arrow.triangle.2.circlepath" }]
    }

    function test_cardWithOneElementKeepsItsPadding() {
        const card = createTemporaryObject(cardComponent, this)
        verify(card.implicitHeight >= card.children[2].implicitHeight + 32)
        compare(card.children[2].x, 16)
        compare(card.children[2].width, 300 - 32)
    }

    function test_longHintWrapsInsteadOfBeingCut() {
        const hint = createTemporaryObject(hintComponent, this, { text: "kurz" })
        const oneLine = hint.implicitHeight
        hint.text = "Dieses Gerät antwortet nicht auf DCP; die Konfiguration geht an die beobachtete MAC-Adresse und wird nicht zurückgelesen."
        waitForRendering(hint)
        verify(hint.implicitHeight > oneLine * 2, "wrapped onto several lines")
    }

    function test_gridColumnsFollowTheWidth_data() {
        return [{ tag: "400 px: two columns", width: 400, columns: 2 },
                { tag: "300 px: one column", width: 300, columns: 1 },
                { tag: "700 px: four columns", width: 700, columns: 4 }]
    }
    function test_gridColumnsFollowTheWidth(data) {
        const grid = createTemporaryObject(gridComponent, this, { width: data.width, facts: facts() })
        compare(grid.columnCount, data.columns)
    }

    function test_longFirmwareGrowsItsCell() {
        const grid = createTemporaryObject(gridComponent, this, { width: 400, facts: facts() })
        waitForRendering(grid)
        const cells = findChild(grid, "productIdentityCells")
        const shortCell = findChild(cells, "productIdentityFact.Hardware-Version")
        verify(shortCell.height >= 46 + 20)
        const longFacts = facts()
        longFacts[3].value = "V2.9.4-build-20240101-abcdefabcdefabcdefabcdefabcdefabcdefabcdefabcdefabcdef"
        grid.facts = longFacts
        waitForRendering(grid)
        const longCell = findChild(cells, "productIdentityFact.Firmware-Version")
        const unchangedCell = findChild(cells, "productIdentityFact.Hardware-Version")
        compare(unchangedCell.height, 46 + 20)
        verify(longCell.height > unchangedCell.height, "the long value wraps inside its cell")
    }

    // An order number is wrapped between its words; the field is wide enough for each of them.
    function test_identityValuesWrapBetweenWords() {
        const orderNumber = "6ES7 516-3AN01-0AB0"
        const grid = createTemporaryObject(gridComponent, this, { width: 300, facts: [
            { title: "Bestellnummer", value: orderNumber, symbol: "number" }] })
        waitForRendering(grid)
        const value = findChild(grid, "value")
        // Room for all but the last character of the value besides the symbol and padding.
        valueMetrics.font = value.font
        valueMetrics.text = orderNumber.slice(0, -1)
        grid.width = Math.ceil(valueMetrics.advanceWidth) + grid.width - value.width
        waitForRendering(grid)
        compare(grid.columnCount, 1)
        compare(value.text, orderNumber)
        compare(value.lineCount, 2)
        const broken = ViewInspection.wordsBrokenAlthoughTheyFit(value)
        verify(broken.length === 0, "broken inside a word: " + broken.join(", "))
    }

    // A value row's value (a target MAC, an XID) wraps the same way, within its two lines.
    function test_valueRowWrapsBetweenWords() {
        const row = createTemporaryObject(valueRowComponent, this, { value: "6ES7 516-3AN01-0AB0" })
        const value = findChild(row, "valueRowValue")
        valueMetrics.font = value.font
        valueMetrics.text = "6ES7 516-3AN01-0AB"
        // The value takes at most 70 % of the row.
        row.width = Math.ceil(valueMetrics.advanceWidth) / 0.7
        waitForRendering(row)
        compare(value.text, "6ES7 516-3AN01-0AB0")
        compare(value.lineCount, 2)
        valueMetrics.text = "6ES7 516-3AN01-"
        // Broken inside "0AB0", the first line would be wider than up to the last hyphen.
        verify(value.contentWidth <= valueMetrics.advanceWidth + 0.5,
               "a line broken inside a word: " + value.contentWidth + " px wide, more than "
               + valueMetrics.advanceWidth)
    }

    function test_countCarriesTheLocalesGrouping_data() {
        return [{ tag: "English", locale: "en_US", text: "1,234" },
                { tag: "German", locale: "de_DE", text: "1.234" }]
    }
    function test_countCarriesTheLocalesGrouping(data) {
        const row = createTemporaryObject(countComponent, this, { value: 1234, locale: Qt.locale(data.locale) })
        compare(row.valueText, data.text)
        compare(findChild(row, "countValue").text, data.text)
    }
}
