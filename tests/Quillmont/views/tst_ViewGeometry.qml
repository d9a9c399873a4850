import QtQuick
import QtQuick.Controls
import QtTest
import Quillmont.ViewModels
import Quillmont.Views
import Quillmont.ViewTests
import Quillmont.DeviceViewTests
import Quillmont.TopologyViewTests

// The screens as a user sees them, in the states a user meets them in: with and without a
// selection, in every target mode of the detail pane, busy, with feedback, with a failed apply.
// Each rule walks every visible item of the screen and asserts once: no two texts of one row
// overlap, every text lies inside its card, every scrolling area reaches its last item. The
// topology's toolbar floats over cards the user pans under it; it must hide them behind its texts.
Item {
    id: root
    width: 1320
    height: 900

    ItemWalk {
        id: walk
    }

    Component {
        id: devicesComponent
        DevicesWorkspace {
            width: 1100
            height: 760
            content: ContentViewModel { appState: DeviceViewFixture.state }
        }
    }
    Component {
        id: directComponent
        DirectMACConfigurationView {
            width: 680
            height: 760
            appState: DeviceViewFixture.state
        }
    }
    Component {
        id: scanSettingsComponent
        ScanSettingsWindow {}
    }
    Component {
        id: contentComponent
        ContentView {
            width: 1320
            height: 760
        }
    }

TestCase {
    id: testCase
    name: "ViewGeometry"
    when: windowShown

    function cleanup() {
        DeviceViewFixture.reset()
        DiagnosticsFixture.clearLog()
        TopologyFixture.clearTopology()
        ViewTestFixture.clearStations()
        ViewTestFixture.clearAdapters()
        ViewTestFixture.setSelectedInterfaceName("")
    }

    function typeText(text) {
        for (const character of text)
            keyClick(character)
    }

    // The devices section with station "s1" of the given kind. The pane is opened the way a
    // user opens the first station after start: the section is drawn without a selection first.
    function devices(kind, change) {
        DeviceViewFixture.reset()
        if (kind !== "")
            DeviceViewFixture.showStation(kind)
        const view = createTemporaryObject(devicesComponent, root)
        waitForRendering(view)
        if (kind !== "") {
            view.content.selectStation("s1")
            waitForRendering(view)
        }
        if (change !== undefined) {
            change(view)
            waitForRendering(view)
        }
        return view
    }

    function directWindow(withDevice) {
        DeviceViewFixture.reset()
        const view = createTemporaryObject(directComponent, root)
        waitForRendering(view)
        if (withDevice) {
            const field = findChild(view, "directMACAddressField")
            field.forceActiveFocus()
            typeText("00:1b:1b:00:00:20")
            DeviceViewFixture.setDirectDevice("00:1b:1b:00:00:20", "io-device-7", "192.168.0.70")
            waitForRendering(view)
        }
        return view
    }

    function scanSettings(change) {
        const window = createTemporaryObject(scanSettingsComponent, root)
        window.show()
        tryVerify(() => window.visible)
        waitForRendering(window.contentItem)
        if (change !== undefined) {
            change(window)
            waitForRendering(window.contentItem)
        }
        return window.contentItem
    }

    function content(section) {
        ViewTestFixture.clearStations()
        ViewTestFixture.addAdapters()
        ViewTestFixture.setSelectedInterfaceName("eth1")
        ViewTestFixture.addStation("a", "00:1b:1b:00:00:01", true, "plc-line1", "Siemens AG",
                                   "192.168.0.10")
        ViewTestFixture.addStation("b", "00:30:de:00:00:02", false, "wago-750-1", "WAGO",
                                   "192.168.0.20")
        const view = createTemporaryObject(contentComponent, root)
        view.content.section = section
        waitForRendering(view)
        return view
    }

    // The topology's menu `buttonName` opened by a click, as the popup it draws.
    function topologyMenu(buttonName, menuName) {
        TopologyFixture.showSampleTopology()
        const view = content("topology")
        mouseClick(findChild(view, buttonName))
        const menu = findChild(view, menuName)
        tryVerify(() => menu.opened)
        waitForRendering(menu.contentItem)
        return menu.contentItem.parent
    }

    function ipv4Sheet() {
        DiagnosticsFixture.addHostAdapter(false)
        ViewTestFixture.setSelectedInterfaceName("enp3s0")
        const view = createTemporaryObject(contentComponent, root)
        waitForRendering(view)
        mouseClick(findChild(view, "localIPv4ConfigurationButton"))
        const sheet = findChild(view, "localIPv4ConfigurationSheet")
        tryVerify(() => sheet.opened)
        waitForRendering(sheet.contentItem)
        // The popup's own item holds its header, content and footer.
        return sheet.contentItem.parent
    }

    function screens() {
        return [
            { tag: "devices without selection", screen: () => devices("") },
            { tag: "first station opened, confirmed", screen: () => devices("confirmed") },
            { tag: "direct target", screen: () => devices("direct") },
            { tag: "routed-only station", screen: () => devices("routed") },
            { tag: "undetermined target", screen: () => devices("unknown") },
            { tag: "confirmed, busy", screen: () => devices("confirmed", () =>
                DeviceViewFixture.setBusy(true)) },
            { tag: "confirmed, name mode with feedback", screen: () => devices("confirmed",
                (view) => {
                    mouseClick(findChild(view, "configurationMode.name"))
                    DeviceViewFixture.setConfigurationResult("00:1b:1b:00:00:01", true,
                        "rejected", "Das Gerät hat den Namen abgelehnt.")
                }) },
            { tag: "direct target with candidates", screen: () => devices("direct", () =>
                DeviceViewFixture.setCandidates([
                    { mac: "00:1b:1b:00:00:0e", score: 47, confidence: 2 },
                    { mac: "00:1b:1b:00:00:0f", score: 10, confidence: 1 }])) },
            { tag: "direct MAC window", screen: () => directWindow(false) },
            { tag: "direct MAC window with device", screen: () => directWindow(true) },
            { tag: "scan settings", screen: () => scanSettings() },
            { tag: "scan settings with subnets", screen: () => scanSettings((window) => {
                mouseClick(findChild(window, "includeRoutedScanSwitch"))
                for (let row = 0; row < 4; ++row)
                    mouseClick(findChild(window, "addSubnetButton"))
            }) },
            { tag: "scan settings after a failed apply", screen: () => scanSettings((window) => {
                mouseClick(findChild(window, "vlanField"))
                keyClick(Qt.Key_0)
                mouseClick(findChild(window, "applyScanSettingsButton"))
            }) },
            { tag: "main window, devices", screen: () => content("devices") },
            { tag: "main window, topology", screen: () => content("topology") },
            { tag: "main window, diagnostics", screen: () => content("diagnostics") },
            { tag: "main window, diagnostics with a log past its height", screen: () => {
                DiagnosticsFixture.fillLogPastItsHeight()
                return content("diagnostics")
            } },
            { tag: "topology, menu Mehr open", screen: () => topologyMenu("topologyMoreButton",
                                                                        "topologyMoreMenu") },
            { tag: "topology, menu Filter open", screen: () => topologyMenu(
                "topologyFilterButton", "topologyFilterMenu") },
            { tag: "IPv4 sheet", screen: () => ipv4Sheet() }
        ]
    }

    function test_textsOfOneRowDoNotOverlap_data() { return screens() }
    function test_textsOfOneRowDoNotOverlap(data) {
        const problems = walk.overlappingTexts(data.screen())
        verify(problems.length === 0, "\n" + problems.join("\n"))
    }

    function test_textsLieInsideTheirCards_data() { return screens() }
    function test_textsLieInsideTheirCards(data) {
        const problems = walk.textsOutsideCards(data.screen())
        verify(problems.length === 0, "\n" + problems.join("\n"))
    }

    function test_textsOfMenusAreWhole_data() {
        return screens().filter((row) => row.tag.indexOf("menu") >= 0)
    }
    function test_textsOfMenusAreWhole(data) {
        const problems = walk.textsCutAcross(data.screen())
        verify(problems.length === 0, "\n" + problems.join("\n"))
    }

    function test_toolbarCoversTheCardsPannedUnderIt_data() {
        return [
            { tag: "a card's name under the zoom", cardText: "topologyNodeName",
              toolbarItem: "topologyZoom" },
            { tag: "a card's IPv4 address under Mehr", cardText: "topologyNodeIP",
              toolbarItem: "topologyMoreButton" }
        ]
    }
    function test_toolbarCoversTheCardsPannedUnderIt(data) {
        TopologyFixture.showSampleTopology()
        const view = content("topology")
        const canvas = findChild(view, "topologyCanvas")
        const toolbar = findChild(canvas, "topologyToolbar")
        const cards = walk.visibleItems(canvas).filter((item) => item instanceof TopologyNodeCard)
        const card = cards.find((item) => {
            const text = findChild(item, data.cardText)
            return text !== null && walk.drawsText(text)
        })
        verify(card !== undefined, "no card shows " + data.cardText)

        // Pan the background until the glyphs of the card's text are centred on the toolbar's
        // item.
        const cardText = findChild(card, data.cardText)
        const glyphs = walk.textRect(cardText)
        const target = findChild(toolbar, data.toolbarItem)
        const from = canvas.mapFromItem(null, glyphs.x + glyphs.width / 2,
                                        glyphs.y + glyphs.height / 2)
        const to = target.mapToItem(canvas, target.width / 2, target.height / 2)
        canvas.graph.backgroundPointerMoved(to.x - from.x, to.y - from.y)
        canvas.graph.backgroundPointerReleased()
        waitForRendering(view)
        const toolbarTexts = walk.visibleItems(toolbar).filter(walk.drawsText)
        verify(toolbarTexts.some((text) => walk.intersects(walk.shownTextRect(text),
                                                           walk.shownTextRect(cardText))),
               "the pan left " + walk.describe(cardText) + " clear of the toolbar")

        const backdrop = findChild(toolbar, "topologyToolbarBackdrop")
        verify(backdrop !== null && backdrop.visible, "the toolbar has no backdrop")
        const bounds = backdrop.mapToItem(null, 0, 0, backdrop.width, backdrop.height)
        const problems = []
        for (const text of toolbarTexts) {
            if (!walk.contains(bounds, walk.textRect(text)))
                problems.push(walk.describe(text) + " leaves " + walk.describe(backdrop))
            if (!walk.isDrawnAbove(text, backdrop))
                problems.push(walk.describe(text) + " lies under " + walk.describe(backdrop))
        }
        for (const other of cards) {
            const rect = other.mapToItem(null, 0, 0, other.width, other.height)
            if (walk.intersects(rect, bounds) && !walk.isDrawnAbove(backdrop, other))
                problems.push(walk.describe(other) + " lies over " + walk.describe(backdrop))
        }
        // Flush with the canvas's top and trailing edges: a card passing through a gap there
        // would show in it.
        const edges = canvas.mapToItem(null, 0, 0, canvas.width, canvas.height)
        if (bounds.y > edges.y || bounds.x + bounds.width < edges.x + edges.width)
            problems.push(walk.describe(backdrop) + " stops short of the top or trailing edge of "
                          + walk.describe(canvas))
        verify(problems.length === 0, "\n" + problems.join("\n"))
        // Opaque, in the colour of the window around the canvas.
        verify(Qt.colorEqual(backdrop.color, Theme.palette.window),
               "the backdrop is " + backdrop.color + ", the window " + Theme.palette.window)
        compare(walk.drawnOpacity(backdrop), 1)
    }

    function test_scrollingReachesTheLastItem_data() { return screens() }
    function test_scrollingReachesTheLastItem(data) {
        const problems = walk.scrollShortfalls(data.screen())
        verify(problems.length === 0, "\n" + problems.join("\n"))
    }
}
}
