import QtQuick
import QtQuick.Controls
import QtTest
import Quillmont.ViewModels
import Quillmont.Views
import Quillmont.TopologyViewTests

// The topology section: the placeholder without topology, the reference bar's enabled states
// and its note, the differences with their count and fixed height, and a node card's action
// that leaves for the devices section with the station selected.
TestCase {
    id: testCase
    name: "TopologyWorkspace"
    when: windowShown
    visible: true
    width: 1100
    height: 800

    Component {
        id: contentComponent
        ContentViewModel {
            appState: AppState
        }
    }
    Component {
        id: workspaceComponent
        TopologyWorkspace {
            width: 1100
            height: 800
        }
    }

    property var content: null
    property var view: null

    function init() {
        TopologyFixture.clearSavedViews()
        TopologyFixture.clearTopology()
        content = createTemporaryObject(contentComponent, testCase)
        content.section = "topology"
        view = createTemporaryObject(workspaceComponent, testCase, { content: content })
        verify(view !== null)
    }

    function cleanup() {
        TopologyFixture.clearTopology()
    }

    function test_withoutTopologyThePlaceholderShows() {
        verify(findChild(view, "topologyPlaceholder") !== null)
        compare(findChild(view, "topologyCanvas"), null)
        compare(findChild(view, "emptyStateTitle").text, "Keine Topologie")
        verify(!findChild(view, "topologyUseAsReference").enabled)
        verify(!findChild(view, "topologySaveReference").enabled)
        verify(findChild(view, "topologyLoadReference").enabled)
        verify(!findChild(view, "topologyReferenceLoaded").visible)
        verify(!findChild(view, "topologyDifferences").visible)
    }

    function test_takingTheTopologyAsReference() {
        TopologyFixture.showSampleTopology()
        tryVerify(() => findChild(view, "topologyCanvas") !== null)
        tryVerify(() => findChild(view, "topologyPlaceholder") === null)
        const key = view.workspace.workspaceID
        TopologyFixture.showDifferences(1)
        verify(findChild(view, "topologyDifferenceCount").visible)
        mouseClick(findChild(view, "topologyUseAsReference"))
        verify(findChild(view, "topologyReferenceLoaded").visible)
        verify(!findChild(view, "topologyDifferenceCount").visible)
        verify(!findChild(view, "topologyDifferences").visible)
        verify(view.workspace.workspaceID !== key)
        verify(view.workspace.workspaceID.endsWith("|1700000000.0"))
    }

    function test_differencesListIsFixedToItsHeight() {
        TopologyFixture.showSampleTopology()
        TopologyFixture.showDifferences(3)
        const list = findChild(view, "topologyDifferences")
        verify(list.visible)
        tryCompare(list, "height", 150)
        compare(list.count, 3)
        compare(view.workspace.differenceCountText, "3 Abweichungen")
        TopologyFixture.showDifferences(40)
        compare(list.height, 150)
        const canvas = findChild(view, "topologyCanvas")
        verify(canvas.height > 400)
    }

    function test_nodeActionLeavesForTheDevicesSection() {
        TopologyFixture.showSampleTopology()
        tryVerify(() => findChild(view, "topologyNode.st-plc") !== null)
        const card = findChild(view, "topologyNode.st-plc")
        mouseClick(card, card.width / 2, card.height / 2, Qt.RightButton)
        const menu = findChild(card, "topologyNodeMenu")
        tryCompare(menu, "opened", true)
        waitForItemPolished(menu.contentItem)
        mouseClick(findChild(menu, "topologyNodeMenu.setName"))
        compare(content.section, "devices")
        compare(content.selectedStationID, "st-plc")
        compare(content.configurationMode, "name")
    }

    function test_canvasLeavesWithTheSection() {
        TopologyFixture.showSampleTopology()
        tryVerify(() => findChild(view, "topologyCanvas") !== null)
        view.visible = false
        tryVerify(() => findChild(view, "topologyCanvas") === null)
        // Leaving the screen saved the view of the workspace.
        verify(TopologyFixture.hasSavedView(view.workspace.workspaceID))
        view.visible = true
        tryVerify(() => findChild(view, "topologyCanvas") !== null)
    }
}
