import QtQuick
import QtTest
import Quillmont.ViewTests
import Quillmont.Views

// The main window's content declared in the file rather than created by a test function: an
// error in a binding of an object created from a test function is lost, but one of a declared
// object reaches the QML warning count that fails the run. Every section is shown, with and
// without a selected station.
Item {
    id: root
    width: 1320
    height: 760

    ContentView {
        id: contentView
        anchors.fill: parent
    }

    TestCase {
        name: "MainWindowBindings"
        when: windowShown

        function cleanup() {
            contentView.content.clearAndRestart()
            contentView.content.section = "devices"
            ViewTestFixture.clearStations()
            ViewTestFixture.clearAdapters()
            ViewTestFixture.setSelectedInterfaceName("")
        }

        function test_everySectionWithAndWithoutASelection() {
            ViewTestFixture.addAdapters()
            ViewTestFixture.setSelectedInterfaceName("eth1")
            ViewTestFixture.addStation("eth1-dcp-00:1b:1b:00:00:01", "00:1b:1b:00:00:01", true,
                                       "plc-1", "Siemens AG", "192.168.0.10")
            ViewTestFixture.addStation("eth1-lldp-ac:64:17:00:00:01", "ac:64:17:00:00:01", false,
                                       "", "", "")
            waitForRendering(contentView)
            for (const section of ["devices", "topology", "diagnostics"]) {
                contentView.content.section = section
                waitForRendering(contentView)
            }
            contentView.content.section = "devices"
            contentView.content.filter = "all"
            contentView.content.selectStation("eth1-lldp-ac:64:17:00:00:01")
            waitForRendering(contentView)
            contentView.content.selectStation("eth1-dcp-00:1b:1b:00:00:01")
            waitForRendering(contentView)
            verify(contentView.content.hasSelectedStation)
            for (const section of ["topology", "diagnostics", "devices"]) {
                contentView.content.section = section
                waitForRendering(contentView)
            }
            // The station goes: the pane keeps showing its last data.
            ViewTestFixture.clearStations()
            waitForRendering(contentView)
            verify(contentView.content.hasSelectedStation)
        }
    }
}
