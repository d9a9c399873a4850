import QtQuick
import QtTest
import Quillmont.ViewModels
import Quillmont.Views
import Quillmont.DeviceViewTests

// The direct configuration window offers the lookup and the editor only for a typed text that
// names a MAC on a selected adapter, and refills the form from a device read for that MAC.
TestCase {
    id: testCase
    name: "DirectMACConfigurationView"
    when: windowShown
    // A test case is invisible by default; the views under test need a visible parent.
    visible: true
    width: 700
    height: 1100

    function typeText(text) {
        for (const character of text)
            keyClick(character)
    }

    Component {
        id: viewComponent
        DirectMACConfigurationView {
            width: 680
            height: 1080
            appState: DeviceViewFixture.state
        }
    }

    function makeView() {
        DeviceViewFixture.reset()
        const view = createTemporaryObject(viewComponent, testCase)
        waitForRendering(view)
        return view
    }

    function type(view, text) {
        const field = findChild(view, "directMACAddressField")
        field.forceActiveFocus()
        field.selectAll()
        keyClick(Qt.Key_Delete)
        typeText(text)
        return field
    }

    function test_typedTextDecidesLookupAndEditor_data() {
        return [
            { tag: "empty", text: "", error: false, editor: false },
            { tag: "colons", text: "00:11:22:33:44:55", error: false, editor: true },
            { tag: "dots", text: "0011.2233.4455", error: false, editor: true },
            { tag: "eleven digits", text: "00112233445", error: true, editor: false },
            { tag: "other character", text: "00:11:22:33:44:5g", error: true, editor: false }
        ]
    }
    function test_typedTextDecidesLookupAndEditor(data) {
        const view = makeView()
        const field = findChild(view, "directMACAddressField")
        compare(field.Accessible.name, "directMACAddressField")
        if (data.text !== "")
            type(view, data.text)
        compare(findChild(view, "directMACError").visible, data.error)
        compare(findChild(view, "directMACHint").visible, !data.error)
        compare(findChild(view, "directLookupButton").enabled, data.editor)
        compare(findChild(view, "directConfigurationEditor").visible, data.editor)
        if (data.editor) {
            compare(findChild(view, "ipAddressField").text, "")
            compare(findChild(view, "subnetMaskField").text, "255.255.255.0")
            compare(findChild(view, "gatewayField").text, "0.0.0.0")
            verify(!findChild(view, "dcpConfirmedBadge").visible)
        }
    }

    function test_withoutAdapterNothingIsOffered() {
        const view = makeView()
        DeviceViewFixture.selectAdapter("")
        type(view, "00:11:22:33:44:55")
        compare(findChild(view, "directTargetHeader").subtitle, "Kein Adapter gewählt")
        verify(!findChild(view, "directLookupButton").enabled)
        verify(!findChild(view, "directConfigurationEditor").visible)
    }

    function test_aReadDeviceRefillsTheForm() {
        const view = makeView()
        type(view, "00-11-22-AA-BB-CC")
        DeviceViewFixture.setDirectDevice("00:11:22:aa:bb:cc", "io-5", "192.168.0.50")
        waitForRendering(view)
        compare(findChild(view, "ipAddressField").text, "192.168.0.50")
        compare(findChild(view, "ipAddressField.current").text, "192.168.0.50")
        mouseClick(findChild(view, "configurationMode.name"))
        compare(findChild(view, "stationNameField").text, "io-5")
        compare(view.viewModel.mode, "name")
    }

    function test_aRunningActionDisablesTheLookupAndTheApply() {
        const view = makeView()
        type(view, "00:11:22:33:44:55")
        findChild(view, "ipAddressField").forceActiveFocus()
        typeText("192.168.0.20")
        verify(findChild(view, "directLookupButton").enabled)
        verify(findChild(view, "applyConfigurationButton").enabled)
        DeviceViewFixture.setBusy(true)
        verify(!findChild(view, "directLookupButton").enabled)
        verify(!findChild(view, "applyConfigurationButton").enabled)
        DeviceViewFixture.setBusy(false)
    }

    function test_theStatusBoxStaysHiddenUntilALookupOrApply() {
        const view = makeView()
        type(view, "00:11:22:33:44:55")
        verify(!findChild(view, "directConfigurationFeedback").visible)
    }
}
