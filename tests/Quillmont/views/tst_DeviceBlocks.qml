import QtQuick
import QtTest
import Quillmont.Views

// The device card building blocks lay out what they are given: the card's frame and padding,
// the hint that wraps, the product identity grid's adaptive columns and growing cells, and the
// sidebar count with the locale's digit grouping.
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
