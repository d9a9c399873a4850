import QtQuick
import QtTest
import Quillmont.ViewModels
import Quillmont.ViewTests
import Quillmont.Views

// The main window's content as the views decide it on their own: the sections, the empty
// states, the counts, the toolbar's buttons and feedback, and the picker without adapters.
Item {
    id: root
    width: 1320
    height: 760

TestCase {
    name: "ContentView"
    when: windowShown

    Component {
        id: contentComponent
        ContentView { width: 1320; height: 760 }
    }

    function createContent() {
        const view = createTemporaryObject(contentComponent, root)
        verify(view !== null)
        waitForRendering(view)
        return view
    }

    function test_emptyStateWithoutStations() {
        const view = createContent()
        verify(findChild(view, "stationListEmptyState").visible)
        verify(!findChild(view, "stationList").visible)
        verify(findChild(view, "noSelectionPlaceholder").visible)
        compare(findChild(view, "visibleStationCount").text, "0 sichtbare Geräte")
        compare(findChild(findChild(view, "stationCountRow"), "countValue").text, "0")
        compare(findChild(findChild(view, "confirmedCountRow"), "countValue").text, "0")
        compare(findChild(findChild(view, "unresolvedCountRow"), "countValue").text, "0")
    }

    function test_devicesWorkspaceSplitsItsWidth() {
        const view = createContent()
        const detail = findChild(view, "stationDetailPane")
        verify(detail.width >= 339, "detail pane " + detail.width)
        verify(detail.x >= 561, "list pane " + (detail.x - 1))
    }

    function test_sectionsAreChosenInTheSidebar() {
        const view = createContent()
        compare(view.content.section, "devices")
        const topology = findChild(view, "workspace.topology")
        verify(topology !== null)
        compare(topology.Accessible.name, "workspace.topology")
        mouseClick(topology)
        compare(view.content.section, "topology")
        mouseClick(findChild(view, "workspace.diagnostics"))
        compare(view.content.section, "diagnostics")
        verify(findChild(view, "workspace.diagnostics").highlighted)
        verify(!findChild(view, "workspace.devices").highlighted)
    }

    function test_withoutAdapterNothingStartsOrOpens() {
        const view = createContent()
        verify(!findChild(view, "discoveryStartStopButton").enabled)
        verify(!findChild(view, "discoveryRestartButton").enabled)
        verify(!findChild(view, "directMACConfigurationButton").enabled)
        verify(!findChild(view, "localIPv4ConfigurationButton").enabled)
        compare(findChild(view, "networkInterfacePickerTitle").text, "Kein Adapter gewählt")
    }

    function test_feedbackBoxShowsTheCurrentMessage_data() {
        return [
            { tag: "none", severity: "", message: "", shown: "Keine Meldungen",
              label: "Information" },
            { tag: "status", severity: "info", message: "Erkennung läuft auf eth1.",
              shown: "Erkennung läuft auf eth1.", label: "Information" },
            { tag: "warning", severity: "warning", message: "Adapter eth1 hat keinen Link.",
              shown: "Adapter eth1 hat keinen Link.", label: "Warnung" },
            { tag: "error", severity: "error", message: "Dienst nicht erreichbar.",
              shown: "Dienst nicht erreichbar.", label: "Fehler" }
        ]
    }
    function test_feedbackBoxShowsTheCurrentMessage(data) {
        ViewTestFixture.clearMessages()
        const view = createContent()
        const feedback = findChild(view, "discoveryToolbarFeedback")
        compare(feedback.Accessible.name, "discoveryToolbarFeedback")
        verify(feedback.width >= 180)
        const text = findChild(feedback, "feedbackText")
        compare(text.text, "Keine Meldungen")
        // A message that arrives while the window is open replaces the text.
        if (data.severity !== "")
            DiagnosticsFixture.report(data.message, data.severity)
        compare(text.text, data.shown)
        compare(feedback.Accessible.description, data.label + ": " + data.shown)
        ViewTestFixture.clearMessages()
    }

    function test_searchFieldWritesTheSearchText() {
        const view = createContent()
        const field = findChild(view, "stationSearchField")
        field.forceActiveFocus()
        keyClick(Qt.Key_A)
        keyClick(Qt.Key_C)
        compare(view.content.searchText, "ac")
        view.content.clearAndRestart()
        compare(field.text, "")
    }

    function test_filterSegmentsWriteTheFilter() {
        const view = createContent()
        verify(findChild(view, "filter.siemensAndProfinet").checked)
        compare(findChild(view, "filter.siemensAndProfinet").contentItem.text, "Siemens & PROFINET")
        mouseClick(findChild(view, "filter.unresolved"))
        compare(view.content.filter, "unresolved")
        verify(findChild(view, "filter.unresolved").checked)
        verify(!findChild(view, "filter.siemensAndProfinet").checked)
    }

    function test_exportErrorShowsTheOneAlert() {
        const view = createContent()
        const alert = findChild(view, "exportFailedAlert")
        verify(!alert.visible)
        view.content.exportError = "Datenträger voll"
        tryVerify(() => alert.opened)
        compare(alert.title, "Export fehlgeschlagen")
        compare(alert.contentItem.text, "Datenträger voll")
        alert.accept()
        tryCompare(view.content, "exportError", "")
    }

    function test_pickerPopoverWithoutAdapters() {
        const view = createContent()
        mouseClick(findChild(view, "networkInterfacePickerButton"))
        const popover = findChild(view, "networkInterfacePopover")
        tryVerify(() => popover.opened)
        verify(findChild(popover.contentItem, "noInterfacesText").visible)
        verify(!findChild(popover.contentItem, "recommendedHeader").visible)
        verify(!findChild(popover.contentItem, "otherHeader").visible)
        popover.close()
    }
}
}
