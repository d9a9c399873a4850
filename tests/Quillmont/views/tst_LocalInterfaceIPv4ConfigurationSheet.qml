import QtQuick
import QtQuick.Controls
import QtTest
import Quillmont.ViewModels
import Quillmont.ViewTests
import Quillmont.Views

// The host IPv4 sheet as drawn: its fields from the adapter, the grid disabled in DHCP mode, the
// alias rows with their numbered labels, the validation line and the apply button's state.
Item {
    id: root
    width: 800
    height: 700

TestCase {
    name: "LocalInterfaceIPv4ConfigurationSheet"
    when: windowShown

    Component {
        id: sheetComponent
        LocalInterfaceIPv4ConfigurationSheet {
            parent: root
            interfaceName: "enp3s0"
        }
    }

    function typeText(text) {
        for (const character of text) {
            keyClick(character)
        }
    }

    function openSheet(dhcp) {
        DiagnosticsFixture.addHostAdapter(dhcp)
        const sheet = createTemporaryObject(sheetComponent, root)
        verify(sheet !== null)
        sheet.open()
        tryVerify(() => sheet.opened)
        waitForRendering(sheet.contentItem)
        return sheet
    }

    function test_staticAdapter() {
        const sheet = openSheet(false)
        compare(findChild(sheet.contentItem, "interfaceTitle").text, "Kabelgebunden · enp3s0")
        compare(findChild(sheet.contentItem, "ipAddressField").text, "192.168.0.10")
        compare(findChild(sheet.contentItem, "prefixField").text, "24")
        compare(findChild(sheet.contentItem, "subnetMaskField").text, "255.255.255.0")
        compare(findChild(sheet.contentItem, "gatewayField").text, "192.168.0.1")
        verify(findChild(sheet.contentItem, "addressGrid").enabled)
        verify(findChild(sheet.contentItem, "mode_staticIPv4").checked)
        verify(!findChild(sheet.contentItem, "localIPv4Validation").visible)
        verify(findChild(sheet.contentItem, "localIPv4ApplyButton").enabled)
        verify(!findChild(sheet.contentItem, "localIPv4ApplyFeedback").visible)
        compare(findChild(sheet.contentItem, "localIPv4CancelButton").text, "Abbrechen")
        const rows = findChild(sheet.contentItem, "aliasRows")
        verify(rows.visible)
        compare(rows.count, 1)
        compare(findChild(rows, "aliasAddressField").Accessible.name, "Alias 1 IP-Adresse")
        compare(findChild(rows, "aliasPrefixField").text, "8")
    }

    function test_dhcpDisablesTheGrid() {
        const sheet = openSheet(true)
        verify(findChild(sheet.contentItem, "mode_dhcp").checked)
        verify(!findChild(sheet.contentItem, "addressGrid").enabled)
        compare(findChild(sheet.contentItem, "ipAddressField").text, "192.168.0.10")
        mouseClick(findChild(sheet.contentItem, "mode_staticIPv4"))
        verify(findChild(sheet.contentItem, "addressGrid").enabled)
    }

    function test_typingAPrefixSetsTheMask() {
        const sheet = openSheet(false)
        const prefix = findChild(sheet.contentItem, "prefixField")
        prefix.selectAll()
        mouseClick(prefix)
        prefix.selectAll()
        typeText("16")
        compare(findChild(sheet.contentItem, "subnetMaskField").text, "255.255.0.0")
    }

    function test_aNewAliasShowsTheValidationLine() {
        const sheet = openSheet(false)
        mouseClick(findChild(sheet.contentItem, "addAliasButton"))
        const validation = findChild(sheet.contentItem, "localIPv4Validation")
        tryVerify(() => validation.visible)
        verify(findChild(sheet.contentItem, "localIPv4ValidationText").text.startsWith("Alias 2: "))
        verify(!findChild(sheet.contentItem, "localIPv4ApplyButton").enabled)
    }

    function test_busyDisablesApplying() {
        const sheet = openSheet(false)
        const apply = findChild(sheet.contentItem, "localIPv4ApplyButton")
        verify(apply.enabled)
        ViewTestFixture.setPerformingAction(true)
        verify(!apply.enabled)
        ViewTestFixture.setPerformingAction(false)
        verify(apply.enabled)
    }
}
}
