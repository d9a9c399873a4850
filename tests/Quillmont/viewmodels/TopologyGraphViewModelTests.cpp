// The topology canvas's view model: cards, edges and grid from the graph, the gestures with
// their minimum distances, the zoom around the pointer, the filter menus, the selection, the
// node actions, and the moments at which the view is saved.

#include "Quillmont/viewmodels/TopologySample.hpp"

#include "state/TopologyWorkspaceSettingsStore.hpp"
#include "viewmodels/TopologyGraphViewModel.hpp"

#include <QList>
#include <QPolygonF>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest/QtTest>

#include <cmath>
#include <memory>

using namespace quillmont;
using testing_support::topologySample;

namespace {

// Each test opens a graph on the same sample, drives it as the view would, with pointer moves,
// wheel steps, menu choices and commands, and reads back positions, cards, lines and the stored
// record. Filters and visibility decide which nodes are shown, and the edges follow from those,
// while scale and offset turn canvas points into view points. Finished gestures and changed
// filters store the view under the workspace id, and viewStateSaved tells the tests when. That
// record outlives its graph, so it is cleared before each test.
constexpr double centerX = 6000;
// Half the canvas height, as centerX is half its width; the host sits at this point and the other
// columns are measured from it.
constexpr double centerY = 4000;

// Works on the default QSettings, whose place depends on the organization and application names
// set in initTestCase.
void clearSavedViews() {
    QSettings().remove(QString::fromLatin1(TopologyWorkspaceSettingsStore::key.data()));
}

// The workspace id, the data and the size are set before appear(), so the graph has all it needs
// when it is shown. The size of 1000 by 800 lies behind the view points and grid lines expected
// below.
std::unique_ptr<TopologyGraphViewModel> makeGraph(const QString& workspaceID = "eth0|live") {
    auto graph = std::make_unique<TopologyGraphViewModel>();
    const auto sample = topologySample();
    graph->setWorkspaceID(workspaceID);
    graph->setSnapshot(sample.snapshot);
    graph->setStations(sample.stations);
    graph->setDevices(sample.devices);
    graph->setViewWidth(1000);
    graph->setViewHeight(800);
    graph->appear();
    return graph;
}

// A node that is unknown or filtered out has no row; it yields an invalid QVariant instead of a
// read at row -1.
QVariant role(TopologyGraphViewModel& graph, const QString& nodeID, const QByteArray& name) {
    auto* nodes = graph.nodes();
    const int row = nodes->rowOf(nodeID);
    return row < 0 ? QVariant() : nodes->rowValues(row).value(QString::fromLatin1(name));
}

// Gives the ids in row order, which is not the order on the canvas: st-plc comes before st-io
// although it lies below it.
QStringList visibleNodeIDs(TopologyGraphViewModel& graph) {
    QStringList ids;
    for (const auto& row : graph.nodes()->rows()) {
        ids.append(QString::fromStdString(row.node.id));
    }
    return ids;
}

// value() gives an empty list when the variant holds another type, so a wrong type shows up as a
// wrong number of lines.
QList<QPolygonF> lines(const QVariant& value) {
    return value.value<QList<QPolygonF>>();
}

} // namespace

class TopologyGraphViewModelTests : public QObject {
    Q_OBJECT

private slots:
    // The names give the tests a settings location of their own, apart from other applications'
    // settings. Qt Test calls this before the first init(), so the first clearing already works on
    // the right place.
    void initTestCase() {
        QCoreApplication::setOrganizationName("QuillmontTests");
        QCoreApplication::setApplicationName("TopologyGraphViewModelTests");
    }

    // Runs before each test function; without it a graph on "eth0|live" would restore what an
    // earlier test left.
    void init() { clearSavedViews(); }

    void connectedDisplayShowsHostAndLinkedNodesInLayers() {
        auto graph = makeGraph();
        QCOMPARE(visibleNodeIDs(*graph),
                 QStringList({"host-eth0", "st-plc", "st-io", "rpc-peer-x"}));
        // The number in the label includes hidden nodes: the four shown above and st-drive, which
        // has no connection, make five.
        QCOMPARE(graph->allNodesLabel(), QString("Alle (5)"));
        QCOMPARE(graph->hiddenFindsText(), QString("1 weitere Netzwerkfunde ausgeblendet"));
        // Hosts in the centre column; "io-2" before "plc-1" one column right; the peer two hops.
        QCOMPARE(graph->nodePosition("host-eth0"), QPointF(centerX, centerY));
        // A column lies 330 to the right of the one before, and its nodes are spaced 170 apart
        // around the host's height: two nodes sit at -85 and +85, a single one at 0.
        QCOMPARE(graph->nodePosition("st-io"), QPointF(centerX + 330, centerY - 85));
        QCOMPARE(graph->nodePosition("st-plc"), QPointF(centerX + 330, centerY + 85));
        QCOMPARE(graph->nodePosition("rpc-peer-x"), QPointF(centerX + 660, centerY));

        graph->setShowsAll(true);
        QCOMPARE(graph->nodes()->rowCount(), 5);
        QCOMPARE(graph->hiddenFindsText(), QString());
    }

    void cardsSayWhatTheyKnowOfTheirNode() {
        auto graph = makeGraph();
        // st-drive has a card just while all nodes are shown, so its case would find no row
        // without this.
        graph->setShowsAll(true);
        struct Expected {
            QString nodeID;
            QString trustLabel, trustColor, symbolName, symbolColor, vendorText, menuNote;
            QStringList macLines;
            QString moreMACText, addressText;
            bool hasRepresentativeDevice, hasConfigurationDevice;
        };
        // A card lists two MAC addresses at most: st-io has five, so the remaining three become
        // the "+ 3" text. Where no IP is given the address text is the first MAC, and the peer
        // with neither gets a sentence.
        const QList<Expected> cases{
            {"host-eth0", "Lokaler Adapter", "blue", "laptopcomputer", "blue", "",
             "Lokaler Netzwerkadapter", {"MAC: 02:00:00:00:00:01"}, "", "192.168.0.10", false,
             false},
            {"st-plc", "DCP bestätigt", "green", "", "accent", "Siemens", "",
             {"MAC: 00:1b:1b:00:00:01", "MAC: 00:1b:1b:00:00:02"}, "", "192.168.0.20", true,
             true},
            {"st-io", "LLDP verbunden", "cyan", "", "accent", "WAGO", "",
             {"MAC: 00:30:de:00:00:02", "MAC: 00:30:de:00:00:03"},
             "+ 3 weitere MAC-Adresse(n)", "00:30:de:00:00:02", true, false},
            {"st-drive", "Netzwerkfund", "orange", "", "secondary", "Hersteller unbekannt", "",
             {"MAC: 00:0e:8c:00:00:07"}, "", "00:0e:8c:00:00:07", false, false},
            {"rpc-peer-x", "Unbekannter Peer", "secondary", "", "secondary",
             "Hersteller unbekannt", "Keine DCP-Aktion für diesen Peer verfügbar", {"MAC: —"},
             "", "Keine IP- oder MAC-Adresse erfasst", false, false},
        };
        for (const auto& expected : cases) {
            const auto values = graph->nodes()->rowValues(graph->nodes()->rowOf(expected.nodeID));
            // An empty map means the card is missing. Checking it first names the node, where the
            // comparisons below would just report empty texts.
            QVERIFY2(!values.isEmpty(), qPrintable(expected.nodeID));
            QCOMPARE(values["trustLabel"].toString(), expected.trustLabel);
            QCOMPARE(values["trustColor"].toString(), expected.trustColor);
            QCOMPARE(values["symbolName"].toString(), expected.symbolName);
            QCOMPARE(values["symbolColor"].toString(), expected.symbolColor);
            QCOMPARE(values["vendorText"].toString(), expected.vendorText);
            QCOMPARE(values["menuNote"].toString(), expected.menuNote);
            QCOMPARE(values["macLines"].toStringList(), expected.macLines);
            QCOMPARE(values["moreMACText"].toString(), expected.moreMACText);
            QCOMPARE(values["addressText"].toString(), expected.addressText);
            QCOMPARE(values["hasRepresentativeDevice"].toBool(), expected.hasRepresentativeDevice);
            QCOMPARE(values["hasConfigurationDevice"].toBool(), expected.hasConfigurationDevice);
        }
        // A station without vendor and a peer show the generic network symbol.
        QCOMPARE(role(*graph, "rpc-peer-x", "symbolLigature").toString(), QString("lan"));
        QCOMPARE(role(*graph, "host-eth0", "hasNoMAC").toBool(), false);
        // The card of the peer still has one MAC line, a dash, so this flag is what tells the
        // placeholder from a real address.
        QCOMPARE(role(*graph, "rpc-peer-x", "hasNoMAC").toBool(), true);
    }

    void canvasCentreLiesInTheMiddleOfTheView() {
        auto graph = makeGraph();
        // A view point is the view's centre plus the offset plus the distance from the canvas
        // centre times the scale, so the canvas centre lands on 500, 400.
        QCOMPARE(graph->viewPoint(centerX, centerY), QPointF(500, 400));
        // The place of canvas point 0 in the view: at scale 1 and without offset that is 500 -
        // 6000 = -5500.
        QCOMPARE(graph->canvasOriginX(), 500 - centerX);
        QCOMPARE(graph->zoomText(), QString("100 %"));
    }

    void scrollZoomStepsAreBoundedAndKeepThePointUnderThePointer() {
        struct Case {
            double deltaY;
            double factor;
        };
        // The factor is exp(0.008 * deltaY) with deltaY held between -24 and 24: 10 gives
        // exp(0.08), while 24, 100 and 10'000 all give exp(0.192). NaN must not reach the scale,
        // so it ends up at the lower bound like -1000.
        const QList<Case> cases{{24, std::exp(0.192)},         {100, std::exp(0.192)},
                                {10'000, std::exp(0.192)},     {10, std::exp(0.08)},
                                {-24, std::exp(-0.192)},       {-1000, 0.8253068684916823},
                                {std::nan(""), 0.8253068684916823}};
        for (const auto& step : cases) {
            // The step before has stored its zoom, and the next graph would otherwise start from
            // that scale.
            clearSavedViews();
            auto graph = makeGraph();
            const QPointF pointer(730, 215);
            // The canvas point under the pointer before the zoom, worked back at scale 1 without
            // offset: 730 - 500 + 6000 = 6230. It has to lie under the pointer again afterwards,
            // so the zoom must adjust the offset too.
            const double canvasX = (pointer.x() - 500) / 1.0 + centerX;
            const double canvasY = (pointer.y() - 400) / 1.0 + centerY;
            QSignalSpy saved(graph.get(), &TopologyGraphViewModel::viewStateSaved);
            graph->zoomByScroll(step.deltaY, pointer.x(), pointer.y());
            QVERIFY(std::abs(graph->canvasScale() - step.factor) < 1e-12);
            const auto after = graph->viewPoint(canvasX, canvasY);
            QVERIFY(std::abs(after.x() - pointer.x()) < 1e-9);
            QVERIFY(std::abs(after.y() - pointer.y()) < 1e-9);
            QCOMPARE(saved.count(), 1);
        }
    }

    void scrollThatChangesNoScaleSavesNothing() {
        auto graph = makeGraph();
        QSignalSpy saved(graph.get(), &TopologyGraphViewModel::viewStateSaved);
        // A delta of 0 gives the factor 1, so nothing changes and nothing is stored.
        graph->zoomByScroll(0, 100, 100);
        QCOMPARE(saved.count(), 0);
        // Each step multiplies the scale by about 1.21. The fifth would reach 2.61 and is held at
        // 2.5; the rest push against the limit.
        for (int step = 0; step < 10; ++step) {
            graph->zoomByScroll(24, 100, 100);
        }
        QCOMPARE(graph->canvasScale(), 2.5);
        QCOMPARE(graph->zoomText(), QString("250 %"));
        const int savesAtLargest = int(saved.count());
        // At the limit another pointer position must not move the picture or cause a save either.
        graph->zoomByScroll(24, 300, 300);
        QCOMPARE(saved.count(), savesAtLargest);
        // From 2.5 down to 0.25 takes twelve steps, so twenty are sure to reach the lower limit.
        for (int step = 0; step < 20; ++step) {
            graph->zoomByScroll(-24, 100, 100);
        }
        QCOMPARE(graph->canvasScale(), 0.25);
        QCOMPARE(graph->zoomText(), QString("25 %"));
    }

    void wheelNotchIsOneFullZoomStep() {
        auto graph = makeGraph();
        // An angle delta of 120, one wheel notch, counts as a full step: exp(0.192) is about
        // 1.212, shown as 121 %.
        graph->zoomByWheel(120, 0, 500, 400);
        QVERIFY(std::abs(graph->canvasScale() - std::exp(0.192)) < 1e-12);
        QCOMPARE(graph->zoomText(), QString("121 %"));
        // A touchpad's pixel delta wins over its angle delta.
        auto touchpad = makeGraph("eth1|live");
        // The pixel delta of 10 is used as it is and gives exp(0.08), about 1.083. The other
        // workspace id keeps the view stored by the first graph out of this one.
        touchpad->zoomByWheel(120, 10, 500, 400);
        QVERIFY(std::abs(touchpad->canvasScale() - std::exp(0.08)) < 1e-12);
        // The exponents 0.192 and -0.192 cancel out, but the product of the rounded factors need
        // not be exactly 1, hence the tolerance.
        graph->zoomByWheel(-120, 0, 500, 400);
        QVERIFY(std::abs(graph->canvasScale() - 1.0) < 1e-12);
    }

    void panAddsUpAndSavesOnlyAtTheEnd() {
        auto graph = makeGraph();
        QSignalSpy saved(graph.get(), &TopologyGraphViewModel::viewStateSaved);
        // A move of 1, 1 is a distance of about 1.4 and too short for a pan, so the release after
        // it has nothing to save.
        graph->backgroundPointerMoved(1, 1);
        QCOMPARE(graph->offsetX(), 0.0);
        graph->backgroundPointerReleased();
        QCOMPARE(saved.count(), 0);

        graph->backgroundPointerMoved(30, -10);
        // The arguments are totals since the press, not steps: 30 and then 50 give an offset of
        // 50, not 80.
        graph->backgroundPointerMoved(50, -20);
        QCOMPARE(graph->offsetX(), 50.0);
        QCOMPARE(graph->offsetY(), -20.0);
        QCOMPARE(saved.count(), 0);
        graph->backgroundPointerReleased();
        QCOMPARE(saved.count(), 1);
        // A new gesture starts from the offset the last one left: 50 + 10 = 60 and -20 + 5 = -15.
        graph->backgroundPointerMoved(10, 5);
        graph->backgroundPointerReleased();
        QCOMPARE(graph->offsetX(), 60.0);
        QCOMPARE(graph->offsetY(), -15.0);
        const auto stored = TopologyWorkspaceSettingsStore::load("eth0|live");
        QVERIFY(stored.has_value());
        QCOMPARE(stored->offsetX, 60.0);
        QCOMPARE(stored->offsetY, -15.0);
    }

    void nodeDragMovesByCanvasUnitsIsClampedAndSavesAtTheEnd() {
        auto graph = makeGraph();
        QSignalSpy saved(graph.get(), &TopologyGraphViewModel::viewStateSaved);
        QSignalSpy edges(graph.get(), &TopologyGraphViewModel::edgesChanged);
        // Shorter than 10 points: no drag, and the release is a click that selects.
        graph->nodePointerMoved("st-plc", 6, 6);
        // 6 and 6 make a distance of about 8.5, so the node has not moved when the button is
        // released.
        graph->nodePointerReleased("st-plc");
        QCOMPARE(graph->nodePosition("st-plc"), QPointF(centerX + 330, centerY + 85));
        QCOMPARE(saved.count(), 0);
        QCOMPARE(graph->selectedNodeID(), QString("st-plc"));

        // With the step after the loop the scale falls to exp(-0.96), about 0.383. The drag below
        // then tells view points from canvas units: 40 points are about 104 units.
        for (int step = 0; step < 4; ++step) {
            graph->zoomByScroll(-24, 500, 400);
        }
        graph->zoomByScroll(-24, 500, 400);
        const double scale = graph->canvasScale();
        // Forgets the saves of the click and the zoom steps, so the counts below belong to the
        // drag.
        saved.clear();
        graph->nodePointerMoved("st-plc", 20, 0);
        graph->nodePointerMoved("st-plc", 40, 10);
        QCOMPARE(saved.count(), 0);
        QVERIFY(edges.count() > 0);
        const auto moved = graph->nodePosition("st-plc");
        QVERIFY(std::abs(moved.x() - (centerX + 330 + 40 / scale)) < 1e-9);
        QVERIFY(std::abs(moved.y() - (centerY + 85 + 10 / scale)) < 1e-9);
        // Read before the release: the card has to follow the pointer during the drag, and the
        // stored record comes later.
        QCOMPARE(role(*graph, "st-plc", "canvasX").toDouble(), moved.x());
        graph->nodePointerReleased("st-plc");
        QCOMPARE(saved.count(), 1);
        QCOMPARE(TopologyWorkspaceSettingsStore::load("eth0|live")->positions.at("st-plc"),
                 (TopologyPoint{moved.x(), moved.y()}));

        // The centre is kept 125 from the left and right edges and 75 from the top and bottom: on
        // the canvas of 12000 by 8000 that allows 125 to 11875 and 75 to 7925.
        graph->dragNode("st-io", -1e9, 1e9);
        QCOMPARE(graph->nodePosition("st-io"), QPointF(125, 7925));
        // Ends the first drag, so the next one starts from the position reached and not from the
        // old starting point.
        graph->endNodeDrag("st-io");
        graph->dragNode("st-io", 1e9, -1e9);
        QCOMPARE(graph->nodePosition("st-io"), QPointF(11875, 75));
        graph->endNodeDrag("st-io");
    }

    void edgesAreSplitByConfidenceAndDrawnOnlyBetweenVisibleNodes() {
        auto graph = makeGraph();
        QCOMPARE(lines(graph->certainEdgeLines()).size(), 2);
        QCOMPARE(lines(graph->uncertainEdgeLines()).size(), 1);
        QCOMPARE(lines(graph->uncertainEdgeLines()).front(),
                 QPolygonF({QPointF(centerX, centerY), QPointF(centerX + 330, centerY - 85)}));
        // Width and dashes are canvas values that the scale shrinks or enlarges. The dash pattern
        // counts in line widths, so 2.8 and 2.0 at a width of 2.5 mean 7 on and 5 off.
        QCOMPARE(graph->edgeStrokeWidth(), 2.5);
        QCOMPARE(graph->edgeDashPattern(), QList<qreal>({2.8, 2.0}));
        // The lower limit of 0.25 is reached at the eighth step. The width in canvas units has
        // grown to 5 there, which is why the pattern halves.
        for (int step = 0; step < 20; ++step) {
            graph->zoomByScroll(-24, 500, 400);
        }
        // 1.25 points at scale 0.25, the dashes 1.75 on and 1.25 off.
        QCOMPARE(graph->edgeStrokeWidth() * graph->canvasScale(), 1.25);
        QCOMPARE(graph->edgeDashPattern(), QList<qreal>({1.4, 1.0}));

        // The manufacturer filter hides the I/O station: its two edges go, and come back.
        const int wago = int(graph->manufacturerEntries().indexOf("WAGO"));
        graph->chooseManufacturer(wago);
        // The WAGO choice keeps st-io and the host; st-plc and the peer go. Both certain edges
        // lose an end and vanish, while the uncertain one between host and st-io stays.
        QCOMPARE(visibleNodeIDs(*graph), QStringList({"host-eth0", "st-io"}));
        QCOMPARE(lines(graph->certainEdgeLines()).size(), 0);
        QCOMPARE(lines(graph->uncertainEdgeLines()).size(), 1);
        // Entry 0 stands for all manufacturers, so this lifts the filter.
        graph->chooseManufacturer(0);
        QCOMPARE(lines(graph->certainEdgeLines()).size(), 2);
    }

    void gridLinesFollowPanAndZoom() {
        auto graph = makeGraph();
        auto grid = lines(graph->gridLines());
        // Step 80: vertical lines at 20, 100, … 980; horizontal ones at 0, 80, … 800.
        QCOMPARE(grid.size(), 13 + 11);
        // Vertical lines come before horizontal ones, so the first entry is the leftmost and the
        // last entry is the bottom one.
        QCOMPARE(grid.front(), QPolygonF({QPointF(20, 0), QPointF(20, 800)}));
        QCOMPARE(grid.back(), QPolygonF({QPointF(0, 800), QPointF(1000, 800)}));
        graph->panCanvas(-30, 0);
        grid = lines(graph->gridLines());
        // The line at 20 moves to -10, outside the view, so the first visible one is at 70.
        QCOMPARE(grid.front().front().x(), 70.0);
    }

    void filterMenusNameTheirEntriesAndMarkTheCurrentOne() {
        auto graph = makeGraph();
        // Entry 0 of each menu lifts its filter, and the indices chosen below count from there:
        // VLAN 10 is 2 and "DCP bestätigt" is 1.
        QCOMPARE(graph->manufacturerEntries(), QStringList({"Alle Hersteller", "Siemens", "WAGO"}));
        QCOMPARE(graph->stationStatusEntries(),
                 QStringList({"Alle Status", "DCP bestätigt", "Ungeklärt"}));
        QCOMPARE(graph->evidenceEntries(), QStringList({"Alle Nachweise", "Nur LLDP", "Nur RPC",
                                                        "Nur unsichere Verbindungen"}));
        QCOMPARE(graph->vlanEntries(), QStringList({"Alle VLANs", "Ohne VLAN", "VLAN 10"}));
        QCOMPARE(graph->vlanIndex(), 0);
        graph->chooseVLAN(2);
        QCOMPARE(graph->vlanIndex(), 2);
        // Just the ends of the VLAN 10 edge are left, as the other edges do not pass the filter.
        QCOMPARE(visibleNodeIDs(*graph), QStringList({"host-eth0", "st-io"}));
        graph->chooseEvidence(3);
        QCOMPARE(graph->evidenceIndex(), 3);
        // The filters add up: VLAN 10 and the uncertain connections are still chosen, and st-io
        // meets all three conditions.
        graph->chooseStationStatus(2);
        QCOMPARE(graph->stationStatusIndex(), 2);
        QCOMPARE(visibleNodeIDs(*graph), QStringList({"host-eth0", "st-io"}));
        // st-io now fails the status and st-plc still fails the edge filters. The host stays
        // although it is no station with a status.
        graph->chooseStationStatus(1);
        QCOMPARE(visibleNodeIDs(*graph), QStringList({"host-eth0"}));
    }

    void withoutVLANIsStoredAsAllOnesAndRestored() {
        {
            // The block ends the first graph, so the second can know the choice from the stored
            // record alone.
            auto graph = makeGraph();
            graph->chooseVLAN(1);
            // The VLAN 10 edge goes; the I/O station stays connected through its RPC link.
            QCOMPARE(lines(graph->uncertainEdgeLines()).size(), 0);
            QCOMPARE(lines(graph->certainEdgeLines()).size(), 2);
            // The choice of edges without VLAN needs a stored value of its own, 65535, to be told
            // apart from an empty optional.
            QCOMPARE(TopologyWorkspaceSettingsStore::load("eth0|live")->vlanID,
                     std::optional<uint16_t>(65535));
            graph->disappear();
        }
        auto reopened = makeGraph();
        QCOMPARE(reopened->vlanIndex(), 1);
    }

    void everyFilterChangeClearsTheSelectionAndSaves() {
        auto graph = makeGraph();
        QSignalSpy saved(graph.get(), &TopologyGraphViewModel::viewStateSaved);
        graph->selectNode("host-eth0");
        QVERIFY(graph->hasInspector());
        // The selection is not part of the stored view, so selecting a node saves nothing.
        QCOMPARE(saved.count(), 0);
        graph->chooseEvidence(1);
        QCOMPARE(graph->selectedNodeID(), QString());
        QCOMPARE(saved.count(), 1);

        // Resetting filters that are already at their defaults touches nothing.
        graph->chooseEvidence(0);
        graph->selectNode("host-eth0");
        // Drops the saves made by the evidence changes, so the next count shows what resetFilters
        // does.
        saved.clear();
        graph->resetFilters();
        QCOMPARE(saved.count(), 0);
        QCOMPARE(graph->selectedNodeID(), QString("host-eth0"));

        // Two changed filters: two handlings. The visibility stays.
        graph->setShowsAll(true);
        graph->chooseEvidence(2);
        graph->chooseVLAN(1);
        saved.clear();
        graph->resetFilters();
        // One save for the evidence and one for the VLAN, because each filter that changes is
        // handled by itself.
        QCOMPARE(saved.count(), 2);
        QVERIFY(graph->showsAll());
    }

    void inspectorFollowsTheSelectedVisibleNode() {
        auto graph = makeGraph();
        QVERIFY(!graph->hasInspector());
        graph->selectNode("st-io");
        QVERIFY(graph->hasInspector());
        QCOMPARE(graph->inspector()["name"].toString(), QString("io-2"));
        QCOMPARE(graph->inspector()["vendorText"].toString(), QString("WAGO"));
        // Moves the selection directly from one node to the next; the inspector must show the new
        // node without being closed first.
        graph->selectNode("st-plc");
        QCOMPARE(graph->inspector()["addressText"].toString(), QString("192.168.0.20"));
        graph->dismissSelection();
        QVERIFY(!graph->hasInspector());
        // A selected node that is not visible has no inspector; its id stays selected.
        graph->selectNode("st-drive");
        QVERIFY(!graph->hasInspector());
        QCOMPARE(graph->selectedNodeID(), QString("st-drive"));
    }

    void viewCommands() {
        auto graph = makeGraph();
        // Node position, zoom and offset are moved away from their defaults, so each command below
        // shows what it resets and what it leaves alone.
        graph->dragNode("st-plc", 100, 100);
        graph->endNodeDrag("st-plc");
        graph->zoomByScroll(24, 200, 200);
        graph->panCanvas(40, 40);
        graph->endPan();
        const auto zoom = graph->zoomText();
        QSignalSpy saved(graph.get(), &TopologyGraphViewModel::viewStateSaved);
        QSignalSpy reset(graph->nodes(), &QAbstractItemModel::modelReset);

        graph->arrangeAutomatically();
        QCOMPARE(graph->nodePosition("st-plc"), QPointF(centerX + 330, centerY + 85));
        // Arranging puts the nodes back into their columns and leaves the zoom as it was.
        QCOMPARE(graph->zoomText(), zoom);
        QCOMPARE(saved.count(), 1);
        // The node list is rebuilt once for the whole arrangement.
        QCOMPARE(reset.count(), 1);

        graph->resetView();
        QCOMPARE(graph->canvasScale(), 1.0);
        QCOMPARE(graph->offsetX(), 0.0);
        QCOMPARE(saved.count(), 2);
        // Only the reset is shown animated; the next gesture applies at once.
        QVERIFY(graph->animatesTransform());
        graph->panCanvas(5, 5);
        QVERIFY(!graph->animatesTransform());
        graph->endPan();
        // Takes back the pan of 5, 5, so the view is at its defaults before the saved view is
        // deleted.
        graph->resetView();
        saved.clear();

        // Deleting the saved view with defaults everywhere leaves no record...
        graph->deleteSavedView();
        QVERIFY(!TopologyWorkspaceSettingsStore::load("eth0|live").has_value());
        QCOMPARE(saved.count(), 0);
        // ...but with a manufacturer chosen, resetting it stores the defaults again at once.
        graph->chooseManufacturer(1);
        // Moves the scale off 1.0, so the stored 1.0 below shows that the deletion also resets the
        // view.
        graph->zoomByScroll(24, 200, 200);
        graph->deleteSavedView();
        const auto stored = TopologyWorkspaceSettingsStore::load("eth0|live");
        QVERIFY(stored.has_value());
        QCOMPARE(stored->manufacturer, std::optional<std::string>());
        QCOMPARE(stored->scale, 1.0);
        QCOMPARE(graph->manufacturerIndex(), 0);
    }

    void restoringClampsTheScaleAndReadsUnknownFilterTextsAsDefaults() {
        TopologyWorkspaceSettings record;
        // Above the upper limit, so the graph takes 2.5; the offsets are taken over unchanged.
        record.scale = 9;
        record.offsetX = 12;
        record.offsetY = -4;
        // Neither this text nor "Verified" is known, so both filters fall back to their defaults.
        // "rpc" is known and selects entry 2, so one bad text does not cost the rest of the
        // record.
        record.visibility = "everything";
        record.stationStatus = "Verified";
        record.evidence = "rpc";
        record.positions["st-plc"] = {100, 200};
        // No node of the sample has this id, so the position has no card to place.
        record.positions["gone"] = {1, 2};
        // Must come before makeGraph, which restores the record while it sets up the graph.
        TopologyWorkspaceSettingsStore::save(record, "eth0|live");
        auto graph = makeGraph();
        QCOMPARE(graph->canvasScale(), 2.5);
        QCOMPARE(graph->offsetX(), 12.0);
        QVERIFY(!graph->showsAll());
        QCOMPARE(graph->stationStatusIndex(), 0);
        QCOMPARE(graph->evidenceIndex(), 2);
        QCOMPARE(graph->nodePosition("st-plc"), QPointF(100, 200));
        // Positions of nodes that are gone are kept and stored again.
        graph->disappear();
        QCOMPARE(TopologyWorkspaceSettingsStore::load("eth0|live")->positions.size(),
                 std::size_t(2));
    }

    void newWorkspaceWithoutSavedViewKeepsThePicture() {
        auto graph = makeGraph();
        graph->zoomByScroll(24, 500, 400);
        graph->chooseEvidence(1);
        const double scale = graph->canvasScale();
        // Nothing is stored under this id, so scale and filter carry over instead of jumping to
        // the defaults.
        graph->setWorkspaceID("eth0|1700000000.0");
        QCOMPARE(graph->canvasScale(), scale);
        QCOMPARE(graph->evidenceIndex(), 1);
        // Stores the defaults under the new id and leaves the record of "eth0|live" alone, which
        // is why the old scale can return below.
        graph->resetView();
        QVERIFY(TopologyWorkspaceSettingsStore::load("eth0|1700000000.0").has_value());
        // Back to the live workspace: its saved view returns.
        graph->setWorkspaceID("eth0|live");
        QCOMPARE(graph->canvasScale(), scale);
    }

    void nodeActionsCallTheHostWithTheCardsStationAndDevice() {
        auto graph = makeGraph();
        QStringList calls;
        graph->actions.onShowDetails = [&](const auto& station) {
            calls << "details " + QString::fromStdString(station.id);
        };
        graph->actions.onRefresh = [&](const auto& device) {
            calls << "refresh " + QString::fromStdString(device.macAddress);
        };
        graph->actions.onSignal = [&](const auto& device) {
            calls << "signal " + QString::fromStdString(device.macAddress);
        };
        graph->actions.onLoadRPCInventory = [&](const auto& device) {
            calls << "rpc " + QString::fromStdString(device.macAddress);
        };
        graph->actions.onResolveTarget = [&](const auto& station) {
            calls << "resolve " + QString::fromStdString(station.id);
        };
        graph->actions.onSetIP = [&](const auto& station, const auto& device) {
            calls << "ip " + QString::fromStdString(station.id) + " " +
                         QString::fromStdString(device.macAddress);
        };
        graph->actions.onSetName = [&](const auto& station, const auto& device) {
            calls << "name " + QString::fromStdString(station.id) + " " +
                         QString::fromStdString(device.macAddress);
        };
        // The action is the outer loop and the node the inner one, so the calls come grouped by
        // action, with st-plc before st-io.
        for (const QString action : {"showDetails", "refresh", "signal", "loadRPCInventory",
                                     "resolveTarget", "setIP", "setName"}) {
            graph->triggerNodeAction("st-plc", action);
            graph->triggerNodeAction("st-io", action);
            graph->triggerNodeAction("rpc-peer-x", action);
            graph->triggerNodeAction("host-eth0", action);
        }
        // The gaps matter as much as the entries. The peer and the host cause no call. Setting IP
        // or name needs a configuration device, which just st-plc has, and the search is offered
        // for st-io, which lacks one. The device MAC arrives with its capitals, although the card
        // shows it in lower case.
        QCOMPARE(calls, QStringList({"details st-plc", "details st-io",
                                     "refresh 00:1B:1B:00:00:01", "refresh 00:30:de:00:00:02",
                                     "signal 00:1B:1B:00:00:01", "signal 00:30:de:00:00:02",
                                     "rpc 00:1B:1B:00:00:01", "rpc 00:30:de:00:00:02",
                                     "resolve st-io", "ip st-plc 00:1B:1B:00:00:01",
                                     "name st-plc 00:1B:1B:00:00:01"}));
        calls.clear();
        // The busy flag blocks the menu action and also the click that would select the node.
        graph->setIsPerformingAction(true);
        graph->triggerNodeAction("st-plc", "showDetails");
        graph->nodePointerReleased("st-plc");
        QCOMPARE(calls, QStringList());
        QCOMPARE(graph->selectedNodeID(), QString());
        graph->setIsPerformingAction(false);
        graph->selectNode("st-io");
        // The inspector's button uses the same onShowDetails callback as the card's menu.
        graph->showSelectedDetails();
        QCOMPARE(calls, QStringList({"details st-io"}));
    }

    void stationUpdatesKeepTheCards() {
        auto graph = makeGraph();
        QSignalSpy reset(graph->nodes(), &QAbstractItemModel::modelReset);
        QSignalSpy changed(graph->nodes(), &QAbstractItemModel::dataChanged);
        auto sample = topologySample();
        // Entry 1 of the sample's stations is st-io, which the last check relies on.
        sample.stations[1].vendorName = "WAGO Kontakttechnik";
        graph->setStations(sample.stations);
        // The ids are unchanged, so the cards are updated in place; a reset would make the view
        // build them all again.
        QCOMPARE(reset.count(), 0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(role(*graph, "st-io", "vendorText").toString(), QString("WAGO Kontakttechnik"));
    }
};

// A QCoreApplication is enough: points, polygons and item models work without a window system, and
// pointer gestures are plain method calls here.
QTEST_GUILESS_MAIN(TopologyGraphViewModelTests)
#include "TopologyGraphViewModelTests.moc"
