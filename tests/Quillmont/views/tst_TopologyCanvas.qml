import QtQuick
import QtQuick.Controls
import QtTest
import Quillmont.ViewModels
import Quillmont.Views
import Quillmont.TopologyViewTests

// The topology canvas on screen, driven with the pointer and the wheel: zoom around the
// pointer, pan and node drag saved at the gesture's end, filters that hide cards and edges, the
// inspector that follows the selection, the cards' context menus, and the floating panels that
// are background to every gesture outside their controls.
//
// With the sample plant at scale 1 in a 1000 × 800 view the host's card is centred at
// (500, 400), the I/O station's at (830, 315) and the PLC's at (830, 485).
TestCase {
    id: testCase
    name: "TopologyCanvas"
    when: windowShown
    // Shown, so that the canvas under test takes the pointer.
    visible: true
    width: 1000
    height: 800

    Component {
        id: graphComponent
        TopologyGraphViewModel {}
    }
    Component {
        id: canvasComponent
        TopologyCanvas {
            width: 1000
            height: 800
        }
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }

    property var graph: null
    property var canvas: null

    function init() {
        TopologyFixture.clearSavedViews()
        graph = createTemporaryObject(graphComponent, testCase, { workspaceID: "eth0|live" })
        TopologyFixture.fillSample(graph)
        canvas = createTemporaryObject(canvasComponent, testCase, { graph: graph })
        verify(canvas !== null)
        waitForRendering(canvas)
    }

    function spyOn(signalName) {
        return createTemporaryObject(spyComponent, testCase, { target: graph,
                                                               signalName: signalName })
    }

    function node(nodeID) {
        return findChild(canvas, "topologyNode." + nodeID)
    }

    function world() {
        return findChild(canvas, "topologyWorld")
    }

    function isGreen(color) {
        return color.g > 0.4 && color.g > color.r + 0.15 && color.g > color.b + 0.15
    }

    function isOrange(color) {
        return color.r > 0.6 && color.g > 0.25 && color.b < 0.35 && color.r > color.g + 0.2
    }

    // Whether some pixel near the points of a line has the colour.
    function lineShows(image, from, to, test) {
        for (let step = 1; step < 20; ++step) {
            const x = Math.round(from.x + (to.x - from.x) * step / 20)
            const y = Math.round(from.y + (to.y - from.y) * step / 20)
            for (let dy = -2; dy <= 2; ++dy) {
                if (test(image.pixel(x, y + dy)))
                    return true
            }
        }
        return false
    }

    function test_wheelZoomKeepsThePointUnderThePointer() {
        const pointers = [Qt.point(700, 600), Qt.point(120, 80), Qt.point(930, 30)]
        for (const pointer of pointers) {
            const anchor = world().mapFromItem(canvas, pointer.x, pointer.y)
            const scale = graph.canvasScale
            mouseWheel(canvas, pointer.x, pointer.y, 0, 120)
            verify(graph.canvasScale > scale, "zoomed in at " + pointer)
            const after = world().mapToItem(canvas, anchor.x, anchor.y)
            verify(Math.abs(after.x - pointer.x) < 1, "x " + after.x + " for " + pointer.x)
            verify(Math.abs(after.y - pointer.y) < 1, "y " + after.y + " for " + pointer.y)
        }
        // The pointer over the toolbar (top right) zoomed as well; a notch back zooms out.
        const scale = graph.canvasScale
        mouseWheel(canvas, 500, 400, 0, -120)
        verify(graph.canvasScale < scale)
        compare(findChild(canvas, "topologyZoom").text, graph.zoomText)
    }

    function test_panMovesTheCanvasAndSavesAtTheEnd() {
        const saved = spyOn("viewStateSaved")
        const host = node("host-eth0")
        const before = host.mapToItem(canvas, host.width / 2, host.height / 2)
        mousePress(canvas, 300, 700)
        mouseMove(canvas, 320, 710, -1, Qt.LeftButton)
        mouseMove(canvas, 340, 690, -1, Qt.LeftButton)
        compare(graph.offsetX, 40)
        compare(graph.offsetY, -10)
        const during = host.mapToItem(canvas, host.width / 2, host.height / 2)
        fuzzyCompare(during.x, before.x + 40, 0.01)
        fuzzyCompare(during.y, before.y - 10, 0.01)
        compare(saved.count, 0)
        mouseRelease(canvas, 340, 690)
        compare(saved.count, 1)
        verify(TopologyFixture.hasSavedView("eth0|live"))

        // A press that moves less than two points neither pans nor saves.
        mousePress(canvas, 300, 700)
        mouseMove(canvas, 301, 700, -1, Qt.LeftButton)
        mouseRelease(canvas, 301, 700)
        compare(graph.offsetX, 40)
        compare(saved.count, 1)
    }

    function test_nodeDragMovesTheCardAndSavesAtTheEnd() {
        const saved = spyOn("viewStateSaved")
        const host = node("host-eth0")
        mousePress(canvas, 500, 400)
        mouseMove(canvas, 510, 405, -1, Qt.LeftButton)
        mouseMove(canvas, 530, 420, -1, Qt.LeftButton)
        compare(graph.nodePosition("host-eth0"), Qt.point(6030, 4020))
        const center = host.mapToItem(canvas, host.width / 2, host.height / 2)
        fuzzyCompare(center.x, 530, 0.01)
        fuzzyCompare(center.y, 420, 0.01)
        compare(graph.offsetX, 0)
        compare(saved.count, 0)
        mouseRelease(canvas, 530, 420)
        compare(saved.count, 1)
        // The drag was no click: nothing got selected.
        compare(graph.selectedNodeID, "")
    }

    function test_filtersHideCardsAndEdges() {
        let image = grabImage(canvas)
        const host = Qt.point(500, 400)
        const plc = Qt.point(830, 485)
        const io = Qt.point(830, 315)
        // Only the stretches between the cards are visible.
        verify(lineShows(image, Qt.point(630, 433), Qt.point(700, 452), isGreen))
        verify(lineShows(image, Qt.point(630, 367), Qt.point(700, 348), isOrange))
        verify(node("st-plc") !== null)

        graph.chooseManufacturer(graph.manufacturerEntries.indexOf("WAGO"))
        waitForRendering(canvas)
        image = grabImage(canvas)
        compare(node("st-plc"), null)
        verify(node("st-io") !== null)
        verify(!lineShows(image, Qt.point(630, 433), Qt.point(700, 452), isGreen))
        // The I/O station is the host's only neighbour now, level with it.
        verify(lineShows(image, Qt.point(630, 400), Qt.point(700, 400), isOrange))

        // Only RPC links: the host's LLDP link goes; the I/O station stays, connected through
        // its RPC link to the peer that the manufacturer filter hides.
        graph.chooseEvidence(2)
        waitForRendering(canvas)
        image = grabImage(canvas)
        verify(node("st-io") !== null)
        verify(!lineShows(image, Qt.point(630, 400), Qt.point(700, 400), isOrange))

        graph.resetFilters()
        waitForRendering(canvas)
        verify(node("st-plc") !== null)
        image = grabImage(canvas)
        verify(lineShows(image, Qt.point(630, 433), Qt.point(700, 452), isGreen))
    }

    function test_cardsShowTheirNode() {
        graph.showsAll = true
        waitForRendering(canvas)
        // The host: laptop symbol in blue, no vendor row, the adapter badge.
        const host = node("host-eth0")
        verify(!findChild(host, "topologyNodeVendor").visible)
        compare(findChild(host, "topologyNodeTrust").children[0].text, "Lokaler Adapter")
        compare(findChild(host, "topologyNodeIP").text, "192.168.0.10")
        // Five MAC addresses: two shown, three counted.
        const io = node("st-io")
        compare(findChild(io, "topologyNodeVendor").text, "WAGO")
        compare(findChild(io, "topologyNodeMoreMACs").text, "+ 3 weitere MAC-Adresse(n)")
        verify(findChild(io, "topologyNodeMoreMACs").visible)
        verify(!findChild(io, "topologyNodeIP").parent.visible)
        // A peer without a station.
        const peer = node("rpc-peer-x")
        compare(findChild(peer, "topologyNodeVendor").text, "Hersteller unbekannt")
        compare(findChild(peer, "topologyNodeTrust").children[0].text, "Unbekannter Peer")
        verify(!findChild(peer, "topologyNodeMoreMACs").visible)
        // A selected card has the 3-point accent border.
        const frame = findChild(io, "topologyNodeFrame")
        compare(frame.border.width, 1.5)
        graph.selectNode("st-io")
        compare(frame.border.width, 3)
    }

    function test_hintPanelCountsHiddenFinds() {
        const hidden = findChild(canvas, "topologyHiddenFinds")
        compare(hidden.text, "1 weitere Netzwerkfunde ausgeblendet")
        verify(hidden.visible)
        mouseClick(findChild(canvas, "topologyDisplayAll"))
        verify(graph.showsAll)
        verify(!hidden.visible)
        compare(findChild(canvas, "topologyDisplayAll").text, "Alle (5)")
        verify(node("st-drive") !== null)
    }

    function test_inspectorFollowsTheSelection() {
        const inspector = findChild(canvas, "TopologySelectionInspector")
        verify(!inspector.visible)
        mouseClick(canvas, 830, 485)
        compare(graph.selectedNodeID, "st-plc")
        verify(inspector.visible)
        compare(findChild(inspector, "topologyInspectorName").text, "plc-1")
        compare(findChild(inspector, "topologyInspectorVendor").text, "Siemens")
        compare(findChild(inspector, "topologyInspectorAddress").text, "192.168.0.20")
        verify(findChild(inspector, "topologyInspectorDetails").visible)

        mouseClick(canvas, 500, 400)
        compare(findChild(inspector, "topologyInspectorName").text, "eth0")
        verify(!findChild(inspector, "topologyInspectorVendor").visible)
        verify(!findChild(inspector, "topologyInspectorDetails").visible)

        // Clicking the empty background keeps the selection; dismissing clears it.
        mouseClick(canvas, 300, 250)
        verify(inspector.visible)
        mouseClick(findChild(inspector, "topologyInspectorDismiss"))
        verify(!inspector.visible)
        compare(graph.selectedNodeID, "")
    }

    function openMenu(nodeID) {
        const card = node(nodeID)
        mouseClick(card, card.width / 2, card.height / 2, Qt.RightButton)
        const menu = findChild(card, "topologyNodeMenu")
        tryCompare(menu, "opened", true)
        // The entries are laid out one polish after opening.
        waitForItemPolished(menu.contentItem)
        return menu
    }

    function test_contextMenuActionsGoToTheCardsStation() {
        const triggered = spyOn("nodeActionTriggered")
        const cases = [
            { node: "st-plc", action: "setIP", device: "00:1B:1B:00:00:01" },
            { node: "st-plc", action: "setName", device: "00:1B:1B:00:00:01" },
            { node: "st-plc", action: "signal", device: "00:1B:1B:00:00:01" },
            { node: "st-io", action: "refresh", device: "00:30:de:00:00:02" },
            { node: "st-io", action: "loadRPCInventory", device: "00:30:de:00:00:02" },
            { node: "st-io", action: "resolveTarget", device: "" },
            { node: "st-io", action: "showDetails", device: "" },
        ]
        for (const entry of cases) {
            const menu = openMenu(entry.node)
            const item = findChild(menu, "topologyNodeMenu." + entry.action)
            verify(item.visible, entry.node + " " + entry.action)
            mouseClick(item)
            tryCompare(menu, "opened", false)
            compare(triggered.count, 1, entry.node + " " + entry.action)
            compare(triggered.signalArguments[0][0], entry.action)
            compare(triggered.signalArguments[0][1], entry.node)
            compare(triggered.signalArguments[0][2], entry.device)
            triggered.clear()
        }
        // The PLC's DCP interface is known: no search; the I/O station's is not: no Set.
        let menu = openMenu("st-plc")
        verify(!findChild(menu, "topologyNodeMenu.resolveTarget").visible)
        menu.close()
        menu = openMenu("st-io")
        verify(!findChild(menu, "topologyNodeMenu.setIP").visible)
        verify(!findChild(menu, "topologyNodeMenu.setName").visible)
        menu.close()
        // The host has no station: one inactive line.
        menu = openMenu("host-eth0")
        const note = findChild(menu, "topologyNodeMenu.note")
        verify(note.visible)
        verify(!note.enabled)
        compare(note.text, "Lokaler Netzwerkadapter")
        verify(!findChild(menu, "topologyNodeMenu.showDetails").visible)
        menu.close()
    }

    function test_busyCardTakesNoClicksAndOpensNoMenu() {
        graph.isPerformingAction = true
        const card = node("st-plc")
        mouseClick(card, card.width / 2, card.height / 2)
        compare(graph.selectedNodeID, "")
        mouseClick(card, card.width / 2, card.height / 2, Qt.RightButton)
        wait(50)
        verify(!findChild(card, "topologyNodeMenu").opened)
        graph.isPerformingAction = false
        mouseClick(card, card.width / 2, card.height / 2)
        compare(graph.selectedNodeID, "st-plc")
    }

    // Pans the canvas so that the node's card is centred on the point of the canvas.
    function panCardTo(nodeID, point) {
        const card = node(nodeID)
        const centre = card.mapToItem(canvas, card.width / 2, card.height / 2)
        graph.backgroundPointerMoved(point.x - centre.x, point.y - centre.y)
        graph.backgroundPointerReleased()
        waitForRendering(canvas)
    }

    // The floating panels are background, outside their controls: a card panned under one
    // cannot be pressed, clicked, double clicked or given a secondary click through it, a drag
    // there pans instead of moving the card, and the wheel zooms.
    function test_panelsActAsTheBackground() {
        // The inspector shows while a node is selected; it is the selection that must not change.
        graph.selectNode("host-eth0")
        waitForRendering(canvas)
        const toolbar = findChild(canvas, "topologyToolbar")
        const backdrop = findChild(toolbar, "topologyToolbarBackdrop")
        const hintPanel = findChild(canvas, "topologyHintPanel")
        const inspector = findChild(canvas, "TopologySelectionInspector")
        verify(inspector.visible)
        function centreOf(item) {
            return item.mapToItem(canvas, item.width / 2, item.height / 2)
        }
        const onZoom = centreOf(findChild(toolbar, "topologyZoom"))
        const onInspectorName = centreOf(findChild(inspector, "topologyInspectorName"))
        const points = [
            { tag: "the toolbar's zoom text", point: onZoom },
            { tag: "the toolbar's backdrop below the controls",
              point: Qt.point(onZoom.x, backdrop.mapToItem(canvas, 0, backdrop.height - 3).y) },
            { tag: "the hint panel's legend",
              point: centreOf(findChild(hintPanel, "topologyLegendItem")) },
            { tag: "the hint panel's edge", point: hintPanel.mapToItem(canvas, 4, 4) },
            { tag: "the inspector's name", point: onInspectorName },
            { tag: "the inspector's edge",
              point: inspector.mapToItem(canvas, 4, inspector.height - 4) },
        ]
        const card = node("st-plc")
        const menus = [findChild(card, "topologyNodeMenu"), findChild(canvas, "topologyFilterMenu"),
                       findChild(canvas, "topologyMoreMenu")]
        const saved = spyOn("viewStateSaved")
        const presses = [
            { what: "a press", button: Qt.LeftButton, double: false },
            { what: "a right press", button: Qt.RightButton, double: false },
            { what: "a double click", button: Qt.LeftButton, double: true },
            { what: "a right double click", button: Qt.RightButton, double: true },
        ]
        for (const entry of points) {
            const point = entry.point
            panCardTo("st-plc", point)
            verify(card.contains(card.mapFromItem(canvas, point.x, point.y)),
                   "the card does not lie under " + entry.tag)
            const position = graph.nodePosition("st-plc")

            for (const press of presses) {
                const what = press.what + " on " + entry.tag
                const offsetX = graph.offsetX
                const offsetY = graph.offsetY
                if (press.double) {
                    mouseDoubleClickSequence(canvas, point.x, point.y, press.button)
                } else {
                    mousePress(canvas, point.x, point.y, press.button)
                    compare(graph.selectedNodeID, "host-eth0", what)
                    for (const menu of menus)
                        verify(!menu.visible, what + " opened " + menu.objectName)
                    mouseRelease(canvas, point.x, point.y, press.button)
                }
                wait(50)
                compare(graph.selectedNodeID, "host-eth0", what)
                for (const menu of menus)
                    verify(!menu.visible, what + " opened " + menu.objectName)
                compare(graph.nodePosition("st-plc"), position, what)
                compare(graph.offsetX, offsetX, what)
                compare(graph.offsetY, offsetY, what)
            }

            // The wheel zooms around the pointer, so the card stays beneath it for the drag.
            const scale = graph.canvasScale
            mouseWheel(canvas, point.x, point.y, 0, 120)
            verify(graph.canvasScale > scale, "the wheel on " + entry.tag)
            compare(graph.nodePosition("st-plc"), position, "the wheel on " + entry.tag)
            compare(graph.selectedNodeID, "host-eth0", "the wheel on " + entry.tag)

            // Towards the canvas's centre, so that the pointer stays in the window.
            const dragX = point.x < canvas.width / 2 ? 40 : -40
            const dragY = point.y < canvas.height / 2 ? 30 : -30
            const offsetX = graph.offsetX
            const offsetY = graph.offsetY
            saved.clear()
            mousePress(canvas, point.x, point.y)
            mouseMove(canvas, point.x + dragX / 2, point.y + dragY / 3, -1, Qt.LeftButton)
            mouseMove(canvas, point.x + dragX, point.y + dragY, -1, Qt.LeftButton)
            mouseRelease(canvas, point.x + dragX, point.y + dragY)
            compare(graph.nodePosition("st-plc"), position, "a drag on " + entry.tag)
            compare(graph.offsetX, offsetX + dragX, "a drag on " + entry.tag)
            compare(graph.offsetY, offsetY + dragY, "a drag on " + entry.tag)
            compare(saved.count, 1, "a drag on " + entry.tag)
            compare(graph.selectedNodeID, "host-eth0", "a drag on " + entry.tag)
            // Back to scale 1: the wheel in every round would reach the largest zoom.
            graph.resetView()
            tryCompare(world(), "scale", 1)
            tryCompare(world(), "x", graph.canvasOriginX)
            tryCompare(world(), "y", graph.canvasOriginY)
        }

        // The inspector's buttons lie above its background and work with a card beneath them.
        graph.selectNode("st-io")
        waitForRendering(canvas)
        const triggered = spyOn("nodeActionTriggered")
        const details = findChild(inspector, "topologyInspectorDetails")
        const dismiss = findChild(inspector, "topologyInspectorDismiss")
        panCardTo("st-plc", centreOf(details))
        verify(card.contains(card.mapFromItem(details, details.width / 2, details.height / 2)))
        mouseClick(details)
        compare(triggered.count, 1)
        compare(triggered.signalArguments[0][0], "showDetails")
        compare(triggered.signalArguments[0][1], "st-io")
        panCardTo("st-plc", centreOf(dismiss))
        verify(card.contains(card.mapFromItem(dismiss, dismiss.width / 2, dismiss.height / 2)))
        mouseClick(dismiss)
        compare(graph.selectedNodeID, "")
        verify(!inspector.visible)
    }

    function test_viewCommandsFromTheToolbar() {
        mouseWheel(canvas, 500, 400, 0, 120)
        compare(findChild(canvas, "topologyZoom").text, "121 %")
        // The wheel applied at once; the reset is shown with an animation.
        fuzzyCompare(world().scale, graph.canvasScale, 1e-9)
        mouseClick(findChild(canvas, "topologyResetView"))
        compare(findChild(canvas, "topologyZoom").text, "100 %")
        verify(world().scale > 1)
        tryCompare(world(), "scale", 1)
        graph.dragNode("st-plc", 100, 0)
        graph.endNodeDrag("st-plc")
        mouseClick(findChild(canvas, "topologyArrangeAutomatically"))
        compare(graph.nodePosition("st-plc"), Qt.point(6330, 4085))
    }
}
