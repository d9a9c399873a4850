import QtQuick
import QtTest
import Quillmont.ViewModels
import Quillmont.Views
import Quillmont.DeviceViewTests

// The detail pane shows the sections and buttons of the device it acts on, and greys out every
// device action while one runs; the search is gated per station.
TestCase {
    id: testCase
    name: "StationDetailView"
    when: windowShown
    // A test case is invisible by default; the views under test need a visible parent.
    visible: true
    width: 900
    height: 1600

    function typeText(text) {
        for (const character of text)
            keyClick(character)
    }

    Component {
        id: paneComponent
        StationDetailView {
            width: 860
            content: ContentViewModel { appState: DeviceViewFixture.state }
        }
    }

    function paneFor(kind) {
        DeviceViewFixture.reset()
        DeviceViewFixture.showStation(kind)
        const pane = createTemporaryObject(paneComponent, testCase)
        pane.content.selectStation("s1")
        waitForRendering(pane)
        return pane
    }

    function shown(pane, name) {
        const item = findChild(pane, name)
        verify(item !== null, name)
        return item.visible
    }

    function test_sectionsFollowTheTargetMode_data() {
        return [
            { tag: "confirmed", kind: "confirmed", refresh: true, optional: false,
              find: false, routed: false, editor: true, badge: true },
            { tag: "direct", kind: "direct", refresh: false, optional: true,
              find: false, routed: false, editor: true, badge: false },
            { tag: "routed only", kind: "routed", refresh: false, optional: false,
              find: false, routed: true, editor: false, badge: false },
            { tag: "nothing known", kind: "unknown", refresh: false, optional: false,
              find: true, routed: false, editor: false, badge: false }
        ]
    }
    function test_sectionsFollowTheTargetMode(data) {
        const pane = paneFor(data.kind)
        compare(shown(pane, "refreshDeviceButton"), data.refresh)
        compare(shown(pane, "signalDeviceButton"), data.refresh)
        compare(shown(pane, "searchOptionalButton"), data.optional)
        compare(shown(pane, "searchInterfaceButton"), data.find)
        compare(shown(pane, "routedScanHint"), data.routed)
        compare(shown(pane, "stationConfigurationEditorCard"), data.editor)
        compare(shown(pane, "dcpConfirmedBadge"), data.badge)
        compare(shown(pane, "confirmedTargetMAC"), data.kind === "confirmed")
        compare(shown(pane, "rpcInventoryCard"), data.kind === "confirmed")
        verify(!shown(pane, "candidateCard"))
    }

    function test_confirmedStationShowsItsIdentity() {
        const pane = paneFor("confirmed")
        compare(findChild(pane, "stationHeaderName").text, "plc-1")
        verify(shown(pane, "stationVendor"))
        verify(shown(pane, "productIdentityCells"))
        verify(findChild(pane, "portRow.00:1b:1b:00:00:03-port") !== null)
    }

    function test_theBusyFlagDisablesEveryDeviceAction() {
        const pane = paneFor("confirmed")
        const refresh = findChild(pane, "refreshDeviceButton")
        const apply = findChild(pane, "applyConfigurationButton")
        verify(refresh.enabled)
        verify(findChild(pane, "signalDeviceButton").enabled)
        verify(apply.enabled)
        DeviceViewFixture.setBusy(true)
        verify(!refresh.enabled)
        verify(!findChild(pane, "signalDeviceButton").enabled)
        verify(!apply.enabled)
        verify(findChild(pane, "applyProgress").running)
        verify(!findChild(pane, "rpcInventoryButton").enabled)
        DeviceViewFixture.setBusy(false)
        verify(refresh.enabled)
    }

    function test_theSearchIsGatedPerStationNotByTheBusyFlag() {
        const pane = paneFor("direct")
        const search = findChild(pane, "searchOptionalButton")
        verify(search.enabled)
        DeviceViewFixture.setBusy(true)
        verify(search.enabled)
        DeviceViewFixture.setResolving(true)
        verify(!search.enabled)
        verify(findChild(search, "searchProgress").running)
        DeviceViewFixture.setResolving(false)
        DeviceViewFixture.setBusy(false)
        verify(search.enabled)
    }

    function test_noObservedDeviceLeavesTheSearchDisabled() {
        const pane = paneFor("unknown")
        verify(!findChild(pane, "searchInterfaceButton").enabled)
    }

    function test_candidatesCanBeConfirmedOnlyWhenTrusted() {
        const pane = paneFor("direct")
        DeviceViewFixture.setCandidates([{ mac: "00:1b:1b:00:00:0e", score: 47, confidence: 2 },
                                         { mac: "00:1b:1b:00:00:0f", score: 10, confidence: 1 }])
        waitForRendering(pane)
        verify(shown(pane, "candidateCard"))
        verify(findChild(pane, "confirmCandidateButton.00:1b:1b:00:00:0e").enabled)
        verify(!findChild(pane, "confirmCandidateButton.00:1b:1b:00:00:0f").enabled)
    }

    function test_theEditorShowsFeedbackOnlyForItsDeviceAndMode() {
        const pane = paneFor("confirmed")
        const feedback = findChild(pane, "deviceConfigurationFeedback")
        verify(!feedback.visible)
        DeviceViewFixture.setConfigurationResult("00:1B:1B:00:00:01", false, "verified", "Neue IP gelesen.")
        verify(feedback.visible)
        compare(findChild(pane, "feedbackTitle").text, "Änderung verifiziert")
        compare(feedback.Accessible.name, "deviceConfigurationFeedback")
        mouseClick(findChild(pane, "configurationMode.name"))
        verify(!feedback.visible)
        compare(pane.content.configurationMode, "name")
        DeviceViewFixture.setConfigurationResult("00:1b:1b:00:00:09", true, "rejected", "Nein.")
        verify(!feedback.visible)
    }

    function test_typingTheAddressMovesTheGatewayAndValidates() {
        const pane = paneFor("direct")
        const address = findChild(pane, "ipAddressField")
        const gateway = findChild(pane, "gatewayField")
        verify(shown(pane, "ipValidationMessage"))
        verify(!findChild(pane, "applyConfigurationButton").enabled)
        address.forceActiveFocus()
        typeText("192.168.7.20")
        compare(address.text, "192.168.7.20")
        compare(gateway.text, "192.168.7.1")
        verify(!shown(pane, "ipValidationMessage"))
        verify(findChild(pane, "applyConfigurationButton").enabled)

        mouseClick(findChild(pane, "configurationMode.name"))
        verify(shown(pane, "stationNameRule"))
        verify(!findChild(pane, "applyConfigurationButton").enabled)
        const name = findChild(pane, "stationNameField")
        name.forceActiveFocus()
        typeText("Line-7")
        verify(!shown(pane, "stationNameRule"))
        verify(findChild(pane, "applyConfigurationButton").enabled)
    }
}
