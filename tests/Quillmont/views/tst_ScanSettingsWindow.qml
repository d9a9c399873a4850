import QtQuick
import QtTest
import Quillmont.ViewModels
import Quillmont.ViewTests
import Quillmont.Views

// The scan settings window as drawn: it opens on the settings in effect, greys out what its
// switches turn off, shows the first error of "Übernehmen" in its error line and closes only
// after a successful apply.
Item {
    id: root

TestCase {
    name: "ScanSettingsWindow"
    when: windowShown

    Component {
        id: windowComponent
        ScanSettingsWindow {}
    }

    function openWindow() {
        const window = createTemporaryObject(windowComponent, root)
        verify(window !== null)
        window.show()
        tryVerify(() => window.visible)
        waitForRendering(window.contentItem)
        return window
    }

    function typeText(text) {
        for (const character of text) {
            keyClick(character)
        }
    }

    function model(window) {
        return findChild(window, "scanSettingsModel")
    }

    function test_opensAtItsSizeAndTitle() {
        const window = openWindow()
        compare(window.objectName, "scan-settings")
        compare(window.title, "Scan-Einstellungen")
        compare(window.width, 680)
        compare(window.height, 820)
        compare(findChild(window, "macCandidateWindowStepperValue").text, "±12")
        compare(findChild(window, "routedTimeoutStepperValue").text, "500ms")
        verify(findChild(window, "subnetEmptyState").visible)
        verify(!findChild(window, "scanSettingsError").visible)
    }

    function test_switchesGreyOutTheirControls() {
        const window = openWindow()
        const destination = findChild(window, "dcpDestinationChoice")
        const details = findChild(window, "automaticDCPDetailsSwitch")
        verify(destination.enabled)
        mouseClick(findChild(window, "includeDCPSwitch"))
        verify(!destination.enabled)
        verify(!details.enabled)
        verify(details.checked)
        // Routed scan off: the subnet list and its options are greyed out.
        verify(!findChild(window, "subnetList").enabled)
        verify(!findChild(window, "snmpCommunityField").enabled)
        mouseClick(findChild(window, "includeRoutedScanSwitch"))
        verify(findChild(window, "subnetList").enabled)
        verify(findChild(window, "snmpCommunityField").enabled)
        mouseClick(findChild(window, "includeSNMPSwitch"))
        verify(!findChild(window, "snmpCommunityField").enabled)
        verify(findChild(window, "reverseDNSSwitch").enabled)
    }

    function test_steppers() {
        const window = openWindow()
        mouseClick(findChild(window, "macCandidateWindowStepperUp"))
        compare(findChild(window, "macCandidateWindowStepperValue").text, "±13")
        compare(findChild(window, "macCandidateWindowStepper").Accessible.name, "±13")
    }

    function test_aBadVLANShowsTheErrorAndKeepsTheWindowOpen() {
        const window = openWindow()
        const field = findChild(window, "vlanField")
        mouseClick(field)
        keyClick(Qt.Key_0)
        mouseClick(findChild(window, "applyScanSettingsButton"))
        verify(window.visible)
        const error = findChild(window, "scanSettingsError")
        verify(error.visible)
        compare(findChild(window, "scanSettingsErrorText").text,
                "Ungültige VLAN-Angabe: 0. Erlaubt sind IDs, Bereiche wie 10-20 oder ‚all‘.")
        // The line at the end of the groups is scrolled into view, whole.
        waitForRendering(window.contentItem)
        const area = findChild(window, "scanSettingsScrollArea")
        const shown = error.mapToItem(area, 0, 0, error.width, error.height)
        verify(shown.y >= 0 && shown.y + shown.height <= area.height,
               "error line at " + shown.y + ".." + (shown.y + shown.height) + " of " + area.height)
        mouseClick(findChild(window, "resetScanSettingsButton"))
        verify(!error.visible)
        compare(field.text, "")
    }

    function test_subnetRowsAreTypedAndRemoved() {
        const window = openWindow()
        mouseClick(findChild(window, "includeRoutedScanSwitch"))
        mouseClick(findChild(window, "addSubnetButton"))
        const rows = findChild(window, "subnetRows")
        tryVerify(() => rows.visible)
        verify(!findChild(window, "subnetEmptyState").visible)
        waitForRendering(rows)
        const field = findChild(rows, "subnetField")
        compare(field.Accessible.name, "Zusätzliches CIDR-Subnetz")
        mouseClick(field)
        typeText("10.0.0.0/24")
        compare(model(window).subnets.count, 1)
        mouseClick(findChild(rows, "removeSubnetButton"))
        tryVerify(() => findChild(window, "subnetEmptyState").visible)
    }

    function test_escapeClosesWithoutSaving() {
        const window = openWindow()
        mouseClick(findChild(window, "includeLLDPSwitch"))
        keyClick(Qt.Key_Escape)
        tryVerify(() => !window.visible)
        // Opening again starts from the settings in effect.
        window.show()
        tryVerify(() => window.visible)
        tryVerify(() => findChild(window, "includeLLDPSwitch").checked)
    }
}
}
