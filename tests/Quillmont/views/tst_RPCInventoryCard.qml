import QtQuick
import QtTest
import Quillmont.ViewModels
import Quillmont.Views
import Quillmont.DeviceViewTests
import "ViewInspection.js" as ViewInspection

// The RPC inventory card shows exactly one of problem card, passive hint or inventory below its
// header row, and its read button follows the read and the busy flag.
TestCase {
    id: testCase
    name: "RPCInventoryCard"
    when: windowShown
    // A test case is invisible by default; the views under test need a visible parent.
    visible: true
    width: 700
    height: 900

    Component {
        id: cardComponent
        RPCInventoryCard { width: 660 }
    }

    function cardFor(kind) {
        const card = createTemporaryObject(cardComponent, testCase,
                                           { viewModel: DeviceViewFixture.rpcCard(kind) })
        waitForRendering(card)
        return card
    }

    function test_oneSectionBelowTheHeader_data() {
        return [
            { tag: "before any read", kind: "none", issue: false, hint: true, metrics: false,
              enabled: true, title: "Inventar lesen", progress: false },
            { tag: "being read", kind: "loading", issue: false, hint: true, metrics: false,
              enabled: false, title: "Inventar lesen", progress: true },
            { tag: "another action runs", kind: "busy", issue: false, hint: true, metrics: false,
              enabled: false, title: "Inventar lesen", progress: false },
            { tag: "problem over inventory", kind: "problem", issue: true, hint: false,
              metrics: false, enabled: true, title: "Erneut lesen", progress: false },
            { tag: "inventory", kind: "inventory", issue: false, hint: false, metrics: true,
              enabled: true, title: "Erneut lesen", progress: false }
        ]
    }
    function test_oneSectionBelowTheHeader(data) {
        const card = cardFor(data.kind)
        const button = findChild(card, "rpcInventoryButton")
        compare(button.Accessible.name, "rpcInventoryButton")
        compare(button.enabled, data.enabled)
        compare(findChild(card, "rpcInventoryProgress").visible, data.progress)
        compare(findChild(card, "rpcInventoryButtonTitle").text, data.title)
        compare(findChild(card, "rpcIssueCard").visible, data.issue)
        compare(findChild(card, "rpcPassiveHint").visible, data.hint)
        compare(findChild(card, "rpcMetrics").visible, data.metrics)
        compare(findChild(card, "rpcInventoryMessage").visible, data.metrics)
    }

    function test_theProblemCardNamesCategoryAndCode() {
        const card = cardFor("problem")
        const issue = findChild(card, "rpcIssueCard")
        compare(issue.Accessible.name, "rpcIssueCard")
        compare(findChild(card, "rpcIssueTitle").text, "Gerät nicht erreichbar")
        compare(findChild(card, "rpcIssueCode").text, "Fehlercode: rpc.timeout")
        compare(issue.tint, Theme.purple)
    }

    function test_warningsStartCollapsed() {
        const card = cardFor("inventory")
        verify(findChild(card, "rpcTruncationHint").visible)
        const warnings = findChild(card, "rpcWarnings")
        verify(warnings.visible)
        verify(!warnings.expanded)
        mouseClick(findChild(card, "rpcWarningsToggle"))
        verify(warnings.expanded)
    }

    // Each device's warnings start collapsed when its inventory comes into view; a re-read of
    // the same device keeps them as the user left them.
    function test_anotherDevicesWarningsStartCollapsed() {
        const card = cardFor("inventory")
        const warnings = findChild(card, "rpcWarnings")
        mouseClick(findChild(card, "rpcWarningsToggle"))
        verify(warnings.expanded)
        DeviceViewFixture.rereadRPC(card.viewModel)
        compare(findChild(card, "rpcInventoryMessage").text, "3 Module erneut gelesen.")
        verify(warnings.expanded, "a re-read keeps the warnings open")
        DeviceViewFixture.showRPCDevice(card.viewModel, "00:1b:1b:00:00:21")
        verify(warnings.visible)
        verify(!warnings.expanded, "another device's warnings start collapsed")
    }

    // While reading, the button keeps its border and shows the shared busy look: the spinner
    // of a small control in the title's place, the button as wide as before.
    function test_theReadButtonStaysBorderedWhileReading() {
        const idle = cardFor("busy")
        const idleButton = findChild(idle, "rpcInventoryButton")
        const card = cardFor("loading")
        const button = findChild(card, "rpcInventoryButton")
        verify(button.background.visible, "bordered")
        compare(button.width, idleButton.width)
        const progress = findChild(card, "rpcInventoryProgress")
        verify(progress.running)
        verify(progress.contentItem.width >= 12 && progress.contentItem.height >= 12,
               "a spinner, not a dot: " + progress.contentItem.width)
        verify(!ViewInspection.isShown(findChild(card, "rpcInventoryButtonTitle")))
    }
}
