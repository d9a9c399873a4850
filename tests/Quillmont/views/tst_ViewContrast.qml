import QtQuick
import QtTest
import Quillmont.ViewModels
import Quillmont.ViewTests
import Quillmont.DeviceViewTests
import Quillmont.Views
import "ViewInspection.js" as ViewInspection

// Every text a user can read is readable: in each screen and state (enabled, highlighted,
// disabled, busy, with and without a selection) every shown text of an enabled control or of
// content reaches 4.5:1 against the fill drawn behind it, see-through fills laid over the
// window colour. Disabled controls are exempt, but must still look disabled; the spinner of a
// busy one still reaches 3:1, as a symbol does.
TestCase {
    id: testCase
    name: "ViewContrast"
    when: windowShown
    visible: true
    width: 1320
    height: 1700

    Component {
        id: contentComponent
        ContentView { width: 1320; height: 760 }
    }
    Component {
        id: paneComponent
        StationDetailView {
            width: 860
            content: ContentViewModel { appState: DeviceViewFixture.state }
        }
    }
    Component {
        id: directComponent
        DirectMACConfigurationView {
            width: 680
            height: 1080
            appState: DeviceViewFixture.state
        }
    }
    Component {
        id: sheetComponent
        LocalInterfaceIPv4ConfigurationSheet {
            parent: testCase
            interfaceName: "enp3s0"
        }
    }
    Component {
        id: scanSettingsComponent
        ScanSettingsWindow {}
    }
    Component {
        id: diagnosticsComponent
        DiagnosticsSection {
            width: 900
            content: ContentViewModel { appState: AppState }
        }
    }
    Component {
        id: rpcCardComponent
        RPCInventoryCard { width: 660 }
    }
    Component {
        id: prominentComponent
        ProminentButton { text: "Übernehmen"; symbol: "checkmark"; progressName: "progress" }
    }

    function assertReadable(root, base) {
        waitForRendering(root)
        const failures = ViewInspection.contrastFailures(
            root, base !== undefined ? base : Theme.palette.window, Symbols.fontFamily)
        verify(failures.length === 0, "below the contrast minimum:\n" + failures.join("\n"))
    }

    function typeText(text) {
        for (const character of text)
            keyClick(character)
    }

    // --- The main window -------------------------------------------------------------------

    function resetMainWindow() {
        ViewTestFixture.clearStations()
        ViewTestFixture.clearAdapters()
        ViewTestFixture.setSelectedInterfaceName("")
        ViewTestFixture.setDiscoveryRunning(false)
        ViewTestFixture.setPerformingAction(false)
    }

    function cleanup() {
        resetMainWindow()
    }

    function test_mainWindow_data() {
        return [
            { tag: "no adapter, nothing found", adapter: false, stations: false,
              select: false, running: false, busy: false, section: "devices" },
            { tag: "ready to scan, no selection", adapter: true, stations: true,
              select: false, running: false, busy: false, section: "devices" },
            { tag: "a selected station", adapter: true, stations: true,
              select: true, running: false, busy: false, section: "devices" },
            { tag: "scanning and busy", adapter: true, stations: true,
              select: true, running: true, busy: true, section: "devices" },
            { tag: "topology", adapter: true, stations: true,
              select: true, running: true, busy: false, section: "topology" },
            { tag: "diagnostics", adapter: true, stations: true,
              select: false, running: false, busy: false, section: "diagnostics" }
        ]
    }
    function test_mainWindow(data) {
        resetMainWindow()
        if (data.adapter) {
            ViewTestFixture.addAdapters()
            ViewTestFixture.setSelectedInterfaceName("eth1")
        }
        if (data.stations) {
            ViewTestFixture.addStation("a", "00:1b:1b:00:00:01", true, "plc-1", "Siemens AG",
                                       "192.168.0.10")
            ViewTestFixture.addStation("b", "00:1b:1b:00:00:02", false, "", "", "")
            ViewTestFixture.addStation("c", "00:1b:1b:00:00:03", true, "io-2", "Phoenix Contact",
                                       "192.168.0.12")
        }
        ViewTestFixture.setDiscoveryRunning(data.running)
        ViewTestFixture.setPerformingAction(data.busy)
        const view = createTemporaryObject(contentComponent, testCase)
        verify(view !== null)
        if (data.select)
            view.content.selectStation("a")
        view.content.section = data.section
        assertReadable(view)
    }

    // --- The station detail pane -----------------------------------------------------------

    function test_stationDetail_data() {
        return [
            { tag: "confirmed", kind: "confirmed" },
            { tag: "confirmed, busy", kind: "confirmed", busy: true },
            { tag: "confirmed, name mode", kind: "confirmed", mode: "name" },
            { tag: "confirmed, written", kind: "confirmed",
              result: ["00:1b:1b:00:00:01", false, "verified", "Adresse übernommen."] },
            { tag: "confirmed, failed", kind: "confirmed",
              result: ["00:1b:1b:00:00:01", false, "timedOut", "Keine Antwort."] },
            { tag: "direct", kind: "direct" },
            { tag: "direct, searching", kind: "direct", resolving: true },
            { tag: "routed only", kind: "routed" },
            { tag: "nothing known", kind: "unknown" },
            { tag: "nothing known, searching", kind: "unknown", resolving: true },
            { tag: "nothing known, candidates", kind: "unknown",
              candidates: [{ mac: "00:1b:1b:00:00:11", score: 80, confidence: 3 },
                           { mac: "00:1b:1b:00:00:12", score: 10, confidence: 1 }] }
        ]
    }
    function test_stationDetail(data) {
        DeviceViewFixture.reset()
        DeviceViewFixture.showStation(data.kind)
        if (data.candidates)
            DeviceViewFixture.setCandidates(data.candidates)
        if (data.result)
            DeviceViewFixture.setConfigurationResult(...data.result)
        const pane = createTemporaryObject(paneComponent, testCase)
        pane.content.selectStation("s1")
        if (data.mode)
            pane.content.configurationMode = data.mode
        DeviceViewFixture.setBusy(data.busy === true)
        DeviceViewFixture.setResolving(data.resolving === true)
        assertReadable(pane)
        DeviceViewFixture.reset()
    }

    // --- The RPC inventory card ------------------------------------------------------------

    function test_rpcInventoryCard_data() {
        return [{ tag: "before any read", kind: "none" }, { tag: "being read", kind: "loading" },
                { tag: "another action runs", kind: "busy" },
                { tag: "a problem", kind: "problem" }, { tag: "inventory", kind: "inventory" }]
    }
    function test_rpcInventoryCard(data) {
        const card = createTemporaryObject(rpcCardComponent, testCase,
                                           { viewModel: DeviceViewFixture.rpcCard(data.kind) })
        if (data.kind === "loading")
            verify(findChild(card, "rpcInventoryProgress").running)
        assertReadable(card)
    }

    // --- The direct MAC window -------------------------------------------------------------

    function test_directConfiguration_data() {
        return [
            { tag: "empty", text: "" },
            { tag: "a MAC", text: "00:11:22:33:44:55" },
            { tag: "a bad MAC", text: "00:11:22" },
            { tag: "a device read", text: "00:11:22:aa:bb:cc", device: true }
        ]
    }
    function test_directConfiguration(data) {
        DeviceViewFixture.reset()
        const view = createTemporaryObject(directComponent, testCase)
        waitForRendering(view)
        if (data.text !== "") {
            const field = findChild(view, "directMACAddressField")
            field.forceActiveFocus()
            typeText(data.text)
        }
        if (data.device)
            DeviceViewFixture.setDirectDevice("00:11:22:aa:bb:cc", "io-5", "192.168.0.50")
        assertReadable(view)
        DeviceViewFixture.reset()
    }

    // --- The adapter's IPv4 sheet ----------------------------------------------------------

    function test_ipv4Sheet_data() {
        return [{ tag: "static", dhcp: false }, { tag: "DHCP", dhcp: true },
                { tag: "sending", dhcp: false, sending: true }]
    }
    function test_ipv4Sheet(data) {
        DiagnosticsFixture.addHostAdapter(data.dhcp)
        const sheet = createTemporaryObject(sheetComponent, testCase)
        sheet.open()
        tryVerify(() => sheet.opened)
        if (data.sending) {
            ViewTestFixture.setPerformingAction(true)
            verify(findChild(sheet.contentItem, "localIPv4ApplyButton").busy)
        }
        // The popup's own item holds its background and its content.
        assertReadable(sheet.background.parent)
    }

    // --- The scan settings window ----------------------------------------------------------

    function test_scanSettings_data() {
        return [{ tag: "as opened", fail: false }, { tag: "after a failed apply", fail: true }]
    }
    function test_scanSettings(data) {
        const window = createTemporaryObject(scanSettingsComponent, testCase)
        window.show()
        tryVerify(() => window.visible)
        waitForRendering(window.contentItem)
        if (data.fail) {
            mouseClick(findChild(window, "vlanField"))
            keyClick(Qt.Key_0)
            mouseClick(findChild(window, "applyScanSettingsButton"))
            verify(findChild(window, "scanSettingsError").visible)
        }
        assertReadable(window.contentItem, window.background ? window.background.color : window.color)
        window.close()
    }

    // --- Diagnostics with every kind of content --------------------------------------------

    function test_diagnosticsContent() {
        DiagnosticsFixture.clearLog()
        DiagnosticsFixture.report("Erkennung gestartet.", "info")
        DiagnosticsFixture.report("Antwort verspätet.", "warning")
        DiagnosticsFixture.report("Schreiben fehlgeschlagen.", "error")
        DiagnosticsFixture.setPhase("running")
        DiagnosticsFixture.setDiagnosticLines(["Zeile 1", "Zeile 2"])
        DiagnosticsFixture.setConfigurationResult("acceptedUnverified", 0x1A2B, 1.234, "Gesendet.")
        const section = createTemporaryObject(diagnosticsComponent, testCase)
        assertReadable(section)
        DiagnosticsFixture.clearLog()
        DiagnosticsFixture.clearConfigurationResult()
        DiagnosticsFixture.setDiagnosticLines([])
        DiagnosticsFixture.setPhase("stopped")
    }

    // --- The prominent style ---------------------------------------------------------------

    function labelOf(button) {
        for (const item of ViewInspection.shownItems(button))
            if (ViewInspection.isText(item) && item.font.family !== Symbols.fontFamily)
                return item
        return null
    }

    // Enabled, the accent fill carries a readable label; disabled, the accent gives way to a
    // neutral fill and a dimmed label that still differs from the fill; busy, the indicator
    // takes the label's place without changing the size.
    function test_prominentButtonStates() {
        const button = createTemporaryObject(prominentComponent, testCase)
        waitForRendering(button)
        const base = Theme.palette.window
        const fill = () => ViewInspection.composite(button.background.color, base)
        compare(button.background.color, Theme.accentFill)
        verify(ViewInspection.contrast(labelOf(button).color, fill()) >= 4.5)

        const width = button.width
        button.busy = true
        verify(labelOf(button) === null, "the label hides while busy")
        verify(findChild(button, "progress").running)
        compare(button.width, width)
        button.busy = false

        button.enabled = false
        const disabledFill = fill()
        verify(ViewInspection.contrast(disabledFill, ViewInspection.composite(Theme.accentFill, base))
               > 1.5, "a disabled button does not keep the accent")
        const disabledLabel = ViewInspection.composite(labelOf(button).color, disabledFill)
        verify(ViewInspection.contrast(disabledLabel, disabledFill) >= 1.8,
               "a disabled label stays legible")
        verify(ViewInspection.contrast(disabledLabel, disabledFill) < 4.5,
               "a disabled label reads as disabled")

        // Busy, and so disabled: the label keeps its grey, the spinner stands out.
        button.busy = true
        const spinner = findChild(button, "progress").contentItem
        const drawnSpinner = ViewInspection.composite(spinner.color, disabledFill)
        verify(ViewInspection.contrast(drawnSpinner, disabledFill) >= 3.0,
               "the spinner reaches 3:1 on the disabled fill")
        compare(button.contentItem.color, Theme.disabledText)
    }
}
