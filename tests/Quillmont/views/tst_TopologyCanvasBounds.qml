import QtQuick
import QtTest
import Quillmont.ViewModels
import Quillmont.ViewTests
import Quillmont.Views
import Quillmont.TopologyViewTests

// The topology canvas draws nothing outside itself: with the main window's content at its usual
// size, the view reset with and without a selection and the background dragged until the edges
// lie beside the canvas, over the sidebar, no pixel outside the canvas takes an edge's colour.
// The views are drawn by the software scene graph here (see ViewTestMain), whose clipping of
// the edges' shapes is the one that failed.
Item {
    id: root
    width: 1320
    height: 760

TestCase {
    id: testCase
    name: "TopologyCanvasBounds"
    when: windowShown

    Component {
        id: contentComponent
        ContentView { width: 1320; height: 760 }
    }

    function cleanup() {
        TopologyFixture.clearTopology()
        TopologyFixture.clearSavedViews()
    }

    function near(color, reference) {
        return Math.abs(color.r - reference.r) < 0.12 && Math.abs(color.g - reference.g) < 0.12
            && Math.abs(color.b - reference.b) < 0.12
    }

    // The pixels outside the canvas in an edge's colour, on every other row and column: a
    // stroke over the sidebar covers thousands of them.
    function edgePixelsOutside(canvas) {
        const image = grabImage(root)
        const bounds = canvas.mapToItem(root, 0, 0, canvas.width, canvas.height)
        let count = 0
        for (let y = 0; y < root.height; y += 2) {
            for (let x = 0; x < root.width; x += 2) {
                if (x >= bounds.x && x < bounds.x + bounds.width && y >= bounds.y
                        && y < bounds.y + bounds.height)
                    continue
                const color = image.pixel(x, y)
                if (near(color, Theme.green) || near(color, Theme.orange))
                    ++count
            }
        }
        return count
    }

    function waitForTheReset(graph, world) {
        tryCompare(world, "scale", graph.canvasScale)
        tryCompare(world, "x", graph.canvasOriginX)
        tryCompare(world, "y", graph.canvasOriginY)
        waitForRendering(world)
    }

    function test_edgesStayInsideTheCanvas() {
        compare(root.GraphicsInfo.api, GraphicsInfo.Software)
        TopologyFixture.clearSavedViews()
        TopologyFixture.showSampleTopology()
        const view = createTemporaryObject(contentComponent, root)
        verify(view !== null)
        mouseClick(findChild(view, "workspace.topology"))
        tryVerify(() => findChild(view, "topologyCanvas") !== null)
        const canvas = findChild(view, "topologyCanvas")
        const graph = canvas.graph
        const world = findChild(canvas, "topologyWorld")
        waitForRendering(canvas)
        // The sidebar's own green and orange: its status symbols, say.
        const before = edgePixelsOutside(canvas)

        // No selection, the view reset.
        graph.dismissSelection()
        mouseClick(findChild(canvas, "topologyResetView"))
        waitForTheReset(graph, world)
        // A card selected, its inspector showing, the view reset again with its animation.
        const card = findChild(canvas, "topologyNode.st-io")
        mouseClick(card, card.width / 2, card.height / 2)
        verify(findChild(canvas, "TopologySelectionInspector").visible)
        mouseClick(findChild(canvas, "topologyResetView"))
        waitForTheReset(graph, world)

        // The background dragged left and down in two pans, each in steps, until the edges lie
        // beside the canvas over the sidebar: the rightmost card's right side ends left of the
        // canvas.
        const cards = findChild(canvas, "topologyNodes")
        let rightmost = 0
        for (let index = 0; index < cards.count; ++index) {
            const item = cards.itemAt(index)
            rightmost = Math.max(rightmost, item.mapToItem(canvas, item.width, 0).x)
        }
        // Above the cards and below the toolbar: background.
        const start = Qt.point(canvas.width - 40, 150)
        const pan = Qt.point(-(rightmost + 20) / 2, 75)
        const steps = 8
        for (let round = 0; round < 2; ++round) {
            mousePress(canvas, start.x, start.y)
            for (let step = 1; step <= steps; ++step) {
                mouseMove(canvas, start.x + pan.x * step / steps, start.y + pan.y * step / steps,
                          -1, Qt.LeftButton)
                waitForRendering(canvas)
            }
            mouseRelease(canvas, start.x + pan.x, start.y + pan.y)
        }
        waitForRendering(canvas)
        compare(edgePixelsOutside(canvas), before)
    }
}
}
