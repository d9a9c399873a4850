import QtQuick
import QtTest
import Quillmont.ViewModels
import Quillmont.ViewTests
import Quillmont.Views
import "ViewInspection.js" as ViewInspection

// The diagnostics section as the view draws it from the application state: the empty states,
// the phase and counts, the service row's button, the configuration card, the diagnostic lines,
// the export buttons and the audit log newest first.
Item {
    id: root
    width: 900
    height: 760

    ContentViewModel {
        id: windowState
        appState: AppState
    }

TestCase {
    name: "DiagnosticsSection"
    when: windowShown

    Component {
        id: sectionComponent
        DiagnosticsSection { width: 900; content: windowState }
    }

    function init() {
        DiagnosticsFixture.clearLog()
        DiagnosticsFixture.setPhase("stopped")
        DiagnosticsFixture.setDiagnosticLines([])
        DiagnosticsFixture.clearFrames()
        DiagnosticsFixture.clearConfigurationResult()
        DiagnosticsFixture.setNetworkService("Wird geprüft…", false)
        ViewTestFixture.clearStations()
    }

    function createSection() {
        const section = createTemporaryObject(sectionComponent, root)
        verify(section !== null)
        waitForRendering(section)
        return section
    }

    function test_emptyStates() {
        const section = createSection()
        compare(findChild(findChild(section, "stationCountMetric"), "metricValue").text, "0")
        compare(findChild(findChild(section, "phaseMetric"), "metricValue").text, "Gestoppt")
        verify(findChild(section, "configurationEmptyState").visible)
        verify(!findChild(section, "configurationResult").visible)
        verify(findChild(section, "diagnosticsEmptyState").visible)
        verify(findChild(section, "auditLogEmptyState").visible)
        verify(!findChild(section, "auditLogList").visible)
        compare(findChild(section, "auditLogCount").text, "0 Meldungen")
        verify(!findChild(section, "clearAuditLogButton").enabled)
        verify(findChild(section, "exportCSVButton").enabled)
        verify(findChild(section, "exportJSONButton").enabled)
        verify(!findChild(section, "exportPCAPButton").enabled)
        const log = findChild(section, "diagnosticAuditLog")
        compare(log.Accessible.name, "diagnosticAuditLog")
    }

    function test_phaseAndStations() {
        const section = createSection()
        ViewTestFixture.addStation("s1", "02:00:00:00:00:11", true, "plc-1", "", "")
        ViewTestFixture.addStation("s2", "02:00:00:00:00:12", true, "plc-2", "", "")
        DiagnosticsFixture.setPhase("identifying")
        compare(findChild(findChild(section, "stationCountMetric"), "metricValue").text, "2")
        compare(findChild(findChild(section, "phaseMetric"), "metricValue").text,
                "DCP-Identifikation")
    }

    function test_serviceRowShowsActivationOnlyWhenPossible() {
        const section = createSection()
        const row = findChild(section, "networkServiceRow")
        const button = findChild(section, "activateNetworkServiceButton")
        verify(!button.visible)
        DiagnosticsFixture.setNetworkService("Nicht aktiviert\nFreigabe über polkit nötig", true)
        verify(button.visible)
        compare(button.text, "Aktivieren…")
        const value = findChild(row, "statusRowValue")
        compare(value.text, "Nicht aktiviert\nFreigabe über polkit nötig")
        verify(value.lineCount >= 2)
    }

    function test_configurationCard() {
        const section = createSection()
        DiagnosticsFixture.setConfigurationResult("acceptedUnverified", 0x1A2B, 1.234,
                                                  "Set-IP akzeptiert.")
        verify(!findChild(section, "configurationEmptyState").visible)
        const rows = findChild(section, "configurationResult")
        verify(rows.visible)
        const message = findChild(section, "configurationMessage")
        compare(message.text, "Set-IP akzeptiert.")
        compare(message.color, Theme.green)
        DiagnosticsFixture.setConfigurationResult("timedOut", -1, 2, "Keine Antwort.")
        compare(message.color, Theme.red)
    }

    function test_diagnosticLinesInOrder() {
        const section = createSection()
        DiagnosticsFixture.setDiagnosticLines(["erste Zeile", "zweite <b>Zeile</b>", "dritte"])
        verify(!findChild(section, "diagnosticsEmptyState").visible)
        const lines = findChild(section, "diagnosticLines")
        verify(lines.visible)
        waitForRendering(section)
        const texts = []
        for (let index = 0; index < lines.children.length; ++index) {
            const text = findChild(lines.children[index], "diagnosticLine")
            if (text !== null) {
                texts.push(text.text)
                // The row's background spans its text.
                verify(lines.children[index].width > text.contentWidth)
                verify(text.selectByMouse)
                compare(text.textFormat, TextEdit.PlainText)
            }
        }
        compare(texts, ["erste Zeile", "zweite <b>Zeile</b>", "dritte"])
    }

    // A long line wraps between its words, never inside "response(s)" or an address that fits.
    function test_diagnosticLinesWrapBetweenWords_data() {
        return [{ tag: "900 px", width: 900 }, { tag: "700 px", width: 700 },
                { tag: "560 px", width: 560 }]
    }
    function test_diagnosticLinesWrapBetweenWords(data) {
        const line = "DCP Identify on eth1: 3 of 5 devices sent no response(s) within 1200 ms; "
                     + "00:1b:1b:00:00:0e and 00:1b:1b:00:00:0f answered after the window "
                     + "closed, so their response(s) were dropped and the scan went on."
        const section = createSection()
        section.width = data.width
        DiagnosticsFixture.setDiagnosticLines([line])
        waitForRendering(section)
        const text = findChild(section, "diagnosticLine")
        compare(text.text, line)
        verify(text.lineCount >= 2)
        const broken = ViewInspection.wordsBrokenAlthoughTheyFit(text)
        verify(broken.length === 0, "broken inside a word: " + broken.join(", "))
    }

    function test_pcapFollowsTheCapturedFrames() {
        const section = createSection()
        const pcap = findChild(section, "exportPCAPButton")
        verify(!pcap.enabled)
        DiagnosticsFixture.addFrames(1)
        verify(pcap.enabled)
    }

    function test_auditLogNewestFirstAndClear() {
        const section = createSection()
        DiagnosticsFixture.report("A", "info")
        DiagnosticsFixture.report("B", "warning")
        DiagnosticsFixture.report("C", "error")
        compare(findChild(section, "auditLogCount").text, "3 Meldungen")
        const list = findChild(section, "auditLogList")
        verify(list.visible)
        compare(list.count, 3)
        waitForRendering(list)
        const messages = []
        for (let row = 0; row < 3; ++row) {
            list.currentIndex = row
            messages.push(findChild(list.currentItem, "auditLogMessage").text)
        }
        compare(messages, ["C", "B", "A"])
        const clear = findChild(section, "clearAuditLogButton")
        verify(clear.enabled)
        mouseClick(clear)
        compare(findChild(section, "auditLogCount").text, "0 Meldungen")
        verify(findChild(section, "auditLogEmptyState").visible)
        verify(!clear.enabled)
    }

    // Past its height the list scrolls; its rows stay as wide as the list, the scroll bar
    // floating over their trailing inset.
    function test_aLogPastItsHeightKeepsItsRowsWide() {
        const section = createSection()
        DiagnosticsFixture.fillLogPastItsHeight()
        const list = findChild(section, "auditLogList")
        waitForRendering(list)
        compare(list.height, 480)
        verify(list.contentHeight > list.height)
        for (let row = 0; row < 3; ++row) {
            list.currentIndex = row
            compare(list.currentItem.width, list.width)
        }
    }

    function test_aFullLogBuildsOnlyTheVisibleRows() {
        const section = createSection()
        for (let index = 0; index < 500; ++index) {
            DiagnosticsFixture.report("Meldung " + index, "info")
        }
        const list = findChild(section, "auditLogList")
        compare(list.count, 500)
        verify(list.height <= 480)
        waitForRendering(list)
        verify(list.contentItem.children.length < 60,
               "rows made: " + list.contentItem.children.length)
    }
}
}
