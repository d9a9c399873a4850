import QtQuick
import QtTest
import Quillmont.ViewModels
import Quillmont.ViewTests
import Quillmont.Views

// The station list with stations in the state: rows in the state's order with their texts, a
// click that selects (and the highlight), the counts, the toolbar and picker with an adapter.
Item {
    id: root
    width: 1320
    height: 760

    Component {
        id: contentComponent
        ContentView { width: 1320; height: 760 }
    }

    TestCase {
        name: "StationList"
        when: windowShown

        function init() {
            ViewTestFixture.clearStations()
            ViewTestFixture.clearAdapters()
            ViewTestFixture.setSelectedInterfaceName("")
            ViewTestFixture.setDiscoveryRunning(false)
            ViewTestFixture.setPerformingAction(false)
        }
        function cleanup() { init() }

        function fill() {
            ViewTestFixture.addStation("eth1-dcp-00:1b:1b:00:00:01", "00:1b:1b:00:00:01", true,
                                       "plc-1", "Siemens AG", "192.168.0.10")
            ViewTestFixture.addStation("eth1-lldp-ac:64:17:00:00:01", "ac:64:17:00:00:01", false,
                                       "", "  ", "")
            ViewTestFixture.addStation("eth1-dcp-00:0e:8c:00:00:02", "00:0e:8c:00:00:02", true,
                                       "io-2", "Siemens AG", "192.168.0.11")
        }

        function createContent() {
            const view = createTemporaryObject(contentComponent, root)
            view.content.filter = "all"
            waitForRendering(view)
            return view
        }

        function rowOf(view, id) {
            return findChild(view, "stationRow." + id)
        }

        function test_rowsShowTheStationsInTheStatesOrder() {
            fill()
            const view = createContent()
            const list = findChild(view, "stationList")
            verify(list.visible)
            compare(list.count, 3)
            compare(list.itemAtIndex(0).stationID, "eth1-dcp-00:1b:1b:00:00:01")
            compare(list.itemAtIndex(2).stationID, "eth1-dcp-00:0e:8c:00:00:02")
            const plc = rowOf(view, "eth1-dcp-00:1b:1b:00:00:01")
            compare(findChild(plc, "stationName").text, "plc-1")
            compare(findChild(plc, "ipAddress").text, "192.168.0.10")
            compare(findChild(plc, "macAddress").text, "00:1b:1b:00:00:01")
            // No name, a blank vendor, no address: empty first line and dashes.
            const bare = rowOf(view, "eth1-lldp-ac:64:17:00:00:01")
            compare(findChild(bare, "stationName").text, "")
            compare(findChild(bare, "ipAddress").text, "—")
            compare(findChild(bare, "macAddress").text, "ac:64:17:00:00:01")
            compare(findChild(view, "visibleStationCount").text, "3 sichtbare Geräte")
            compare(findChild(findChild(view, "confirmedCountRow"), "countValue").text, "2")
            compare(findChild(findChild(view, "unresolvedCountRow"), "countValue").text, "1")
        }

        function test_clickSelectsAndHighlightsAndTheSelectionSurvivesARekey() {
            fill()
            const view = createContent()
            const row = rowOf(view, "eth1-dcp-00:0e:8c:00:00:02")
            mouseClick(row)
            compare(view.content.selectedStationID, "eth1-dcp-00:0e:8c:00:00:02")
            verify(row.highlighted)
            verify(!findChild(view, "noSelectionPlaceholder").visible)
            view.content.configurationMode = "name"
            mouseClick(row)
            compare(view.content.configurationMode, "ip")

            ViewTestFixture.rekeyStation("eth1-dcp-00:0e:8c:00:00:02", "eth1-dcp-merged")
            compare(view.content.selectedStationID, "eth1-dcp-merged")
            waitForRendering(view)
            verify(rowOf(view, "eth1-dcp-merged").highlighted)
        }

        function test_aHiddenSelectionKeepsTheDetailPaneWithoutHighlight() {
            fill()
            const view = createContent()
            mouseClick(rowOf(view, "eth1-dcp-00:1b:1b:00:00:01"))
            view.content.searchText = "io-2"
            waitForRendering(view)
            compare(findChild(view, "stationList").count, 1)
            verify(!findChild(view, "noSelectionPlaceholder").visible)
            verify(rowOf(view, "eth1-dcp-00:1b:1b:00:00:01") === null)
        }

        function test_toolbarAndPickerWithAnAdapter() {
            ViewTestFixture.addAdapters()
            ViewTestFixture.setSelectedInterfaceName("eth1")
            const view = createContent()
            verify(findChild(view, "discoveryStartStopButton").enabled)
            verify(findChild(view, "discoveryRestartButton").enabled)
            verify(findChild(view, "directMACConfigurationButton").enabled)
            verify(findChild(view, "localIPv4ConfigurationButton").enabled)
            verify(findChild(view, "networkInterfacePickerTitle").text.startsWith("eth1"))
            ViewTestFixture.setPerformingAction(true)
            verify(!findChild(view, "discoveryRestartButton").enabled)
            verify(!findChild(view, "directMACConfigurationButton").enabled)
            verify(findChild(view, "discoveryStartStopButton").enabled)

            mouseClick(findChild(view, "networkInterfacePickerButton"))
            const popover = findChild(view, "networkInterfacePopover")
            tryVerify(() => popover.opened)
            verify(findChild(popover.contentItem, "recommendedHeader").visible)
            verify(findChild(popover.contentItem, "otherHeader").visible)
            const chosen = findChild(popover.contentItem, "interfaceRow.eth1")
            verify(findChild(chosen, "checkmark").visible)
            verify(!findChild(findChild(popover.contentItem, "interfaceRow.veth0"), "checkmark").visible)
            // Choosing the adapter already chosen closes the popover and changes nothing.
            mouseClick(chosen)
            tryVerify(() => !popover.visible)
            compare(AppState.selectedInterfaceName, "eth1")
        }
    }
}
