// The topology section end to end: the application's own view of it over the application
// state and the real Vantorel in the demo plant, on an offscreen window, driven through its
// objectName-addressed items. The canvas shows the host and the stations; the switch's RPC
// port data, read from its card's menu, adds the device-to-device links; a reference saved to a
// file and taken as the reference lists a device taken off the segment as missing; the
// reference loads back from its file. In the main window's content, the edges panned beside
// the canvas show nowhere outside it.

#include "lab/AppStateLab.hpp"
#include "lab/gui/QuickItemSearch.hpp"

#include "topology/ProfinetTopologyBuilder.hpp"
#include "viewmodels/ApplicationStateRegistration.hpp"
#include "viewmodels/ContentViewModel.hpp"
#include "viewmodels/TopologyGraphViewModel.hpp"
#include "viewmodels/TopologyWorkspaceViewModel.hpp"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace profinet::lab {
namespace {

/// The device taken off the segment: the Phoenix Contact bus coupler of the demo plant.
constexpr const char* removedDeviceMAC = "00:a0:45:9e:31:70";

std::vector<std::string> commandLine(int pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    std::string argument;
    while (std::getline(file, argument, '\0')) {
        arguments.push_back(argument);
    }
    return arguments;
}

bool processGone(int pid) {
    return ::kill(pid, 0) != 0;
}

/// Replaces the plant's simulator by one that plays the same plant without one device, on the
/// same interface: to the tool the device has left the segment.
class ReducedPlant {
public:
    ReducedPlant(LabPlant& plant, const std::string& folder) {
        const int original = plant.simulatorPID();
        auto arguments = commandLine(original);
        const auto plantArgument = std::find(arguments.begin(), arguments.end(), "--plant");
        if (original <= 0 || arguments.empty() || plantArgument == arguments.end() ||
            std::next(plantArgument) == arguments.end()) {
            error_ = "cannot read the simulator's command line";
            return;
        }
        auto description = nlohmann::json::parse(std::ifstream(*std::next(plantArgument)));
        auto& devices = description["devices"];
        devices.erase(std::remove_if(devices.begin(), devices.end(),
                                     [](const nlohmann::json& device) {
                                         return device.value("mac", "") == removedDeviceMAC;
                                     }),
                      devices.end());
        const std::string reducedFile = folder + "/reduced-plant.json";
        std::ofstream(reducedFile) << description.dump();
        *std::next(plantArgument) = reducedFile;
        // Its own frame log, state file and readiness mark.
        std::vector<std::string> kept;
        for (std::size_t index = 0; index < arguments.size(); ++index) {
            const auto& argument = arguments[index];
            if (argument == "--frame-log" || argument == "--state" || argument == "--ready") {
                ++index;
                continue;
            }
            kept.push_back(argument);
        }
        const std::string ready = folder + "/reduced-ready";
        kept.insert(kept.end(), {"--ready", ready});

        ::kill(original, SIGTERM);
        if (!waitFor([&] { return processGone(original); }, 5000)) {
            error_ = "the simulator did not end";
            return;
        }
        std::vector<std::string> command{"ip", "netns", "exec", plant.plantNamespace()};
        command.insert(command.end(), kept.begin(), kept.end());
        simulator_ = ::fork();
        if (simulator_ == 0) {
            std::vector<char*> argv;
            for (auto& part : command) {
                argv.push_back(part.data());
            }
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        if (simulator_ < 0 || !waitFor([&] { return std::filesystem::exists(ready); }, 5000)) {
            error_ = "the reduced plant's simulator did not start";
        }
    }
    ~ReducedPlant() {
        if (simulator_ > 0) {
            ::kill(simulator_, SIGTERM);
            int status = 0;
            ::waitpid(simulator_, &status, 0);
        }
    }
    ReducedPlant(const ReducedPlant&) = delete;
    ReducedPlant& operator=(const ReducedPlant&) = delete;

    const std::string& error() const { return error_; }

private:
    pid_t simulator_ = -1;
    std::string error_;
};

// The topology section alone in a window large enough for the demo plant's cards at 100 %.
constexpr const char* hostDocument = R"(
import QtQuick
import QtQuick.Controls
import Quillmont.ViewModels
import Quillmont.Views

ApplicationWindow {
    id: root
    width: 1600
    height: 1300
    visible: true
    readonly property ContentViewModel content: ContentViewModel {
        appState: labState
        section: "topology"
    }
    TopologyWorkspace {
        objectName: "topologyWorkspaceUnderTest"
        anchors.fill: parent
        content: root.content
    }
}
)";

/// The section's window over the lab's application state.
class TopologyScreen {
public:
    explicit TopologyScreen(quillmont::ProfinetAppState& state) {
        engine_.addImportPath("qrc:/");
        engine_.rootContext()->setContextProperty("labState", &state);
        engine_.loadData(hostDocument);
        if (!engine_.rootObjects().isEmpty()) {
            window_ = qobject_cast<QQuickWindow*>(engine_.rootObjects().first());
        }
        if (window_ != nullptr && QTest::qWaitForWindowExposed(window_)) {
            content_ = window_->property("content").value<quillmont::ContentViewModel*>();
            auto* view = findVisible(window_->contentItem(), "topologyWorkspaceUnderTest");
            workspace_ = view != nullptr
                             ? view->property("workspace").value<quillmont::TopologyWorkspaceViewModel*>()
                             : nullptr;
        }
    }

    bool isUp() const { return content_ != nullptr && workspace_ != nullptr; }
    quillmont::ContentViewModel& content() { return *content_; }
    quillmont::TopologyWorkspaceViewModel& workspace() { return *workspace_; }

    QQuickItem* item(const QString& objectName) const {
        return findVisible(window_->contentItem(), objectName);
    }

    /// A click in the middle of the item, after the next frames placed it; false when it is
    /// hidden, disabled or gone by then (a new topology may make the cards anew).
    bool click(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton) {
        QPointer<QQuickItem> target(item);
        if (target == nullptr || !target->isVisible() || !target->isEnabled()) {
            return false;
        }
        for (int frame = 0; frame < 2; ++frame) {
            QSignalSpy swapped(window_, &QQuickWindow::frameSwapped);
            window_->requestUpdate();
            swapped.wait(1000);
        }
        if (target == nullptr || !target->isVisible() || !target->isEnabled()) {
            return false;
        }
        const QPointF centre(target->width() / 2, target->height() / 2);
        QTest::mouseClick(window_, button, {}, target->mapToScene(centre).toPoint());
        waitFor([] { return false; }, 50);
        return true;
    }

    /// Opens a node card's menu and chooses one of its entries.
    bool chooseFromNodeMenu(const QString& nodeID, const QString& action) {
        auto* card = item("topologyNode." + nodeID);
        if (!click(card, Qt::RightButton)) {
            return false;
        }
        QPointer<QObject> menu(card != nullptr ? card->findChild<QObject*>("topologyNodeMenu")
                                               : nullptr);
        if (menu == nullptr ||
            !waitFor([&] { return menu == nullptr || menu->property("opened").toBool(); }, 2000) ||
            menu == nullptr) {
            return false;
        }
        QQuickItem* entry = nullptr;
        waitFor(
            [&] {
                entry = findVisible(window_->contentItem(), "topologyNodeMenu." + action);
                if (entry == nullptr) {
                    // Menus live in the window's overlay.
                    for (auto* candidate : window_->findChildren<QQuickItem*>(
                             "topologyNodeMenu." + action)) {
                        if (candidate->isVisible() && candidate->height() > 0) {
                            entry = candidate;
                        }
                    }
                }
                return entry != nullptr && entry->y() + entry->height() > 0;
            },
            2000);
        return click(entry);
    }

private:
    QQmlApplicationEngine engine_;
    QQuickWindow* window_ = nullptr;
    quillmont::ContentViewModel* content_ = nullptr;
    quillmont::TopologyWorkspaceViewModel* workspace_ = nullptr;
};

std::size_t stationNodeCount(const quillmont::TopologyGraphViewModel& graph) {
    const auto& nodes = graph.model().snapshot().nodes;
    return std::size_t(std::count_if(nodes.begin(), nodes.end(),
                                     [](const auto& node) { return node.stationID.has_value(); }));
}

/// RPC links between two stations (neither end is the host).
std::size_t deviceLinkCount(const quillmont::TopologyGraphViewModel& graph) {
    const auto& edges = graph.model().snapshot().edges;
    return std::size_t(std::count_if(edges.begin(), edges.end(), [](const auto& edge) {
        return edge.evidence == profinet::ProfinetTopologyEvidence::rpc &&
               edge.first.nodeID.rfind("host-", 0) != 0 &&
               edge.second.nodeID.rfind("host-", 0) != 0;
    }));
}

bool listsDifference(const quillmont::TopologyWorkspaceViewModel& workspace,
                     const QString& differenceID) {
    const auto rows = workspace.differences();
    return std::any_of(rows.begin(), rows.end(), [&](const QVariant& row) {
        return row.toMap().value("id").toString() == differenceID;
    });
}

const profinet::ProfinetStation* stationWithIdentity(const quillmont::ProfinetAppState& state,
                                                     const std::string& mac) {
    const auto found = std::find_if(
        state.stations().begin(), state.stations().end(), [&](const auto& station) {
            return station.interfaceIdentity && station.interfaceIdentity->macAddress == mac;
        });
    return found == state.stations().end() ? nullptr : &*found;
}

TEST(TopologyWorkspaceLab, ShowsThePlantListsARemovedDeviceAndReloadsTheReference) {
    AppStateLab lab("demo.json", LabPlantOptions{std::chrono::milliseconds(1000), {}});
    ASSERT_TRUE(lab.error().empty()) << lab.error();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto& state = lab.state();
    TopologyScreen screen(state);
    ASSERT_TRUE(screen.isUp()) << "the topology section did not show";
    auto& content = screen.content();
    auto& workspace = screen.workspace();
    auto* graph = workspace.graph();

    // Without a topology the placeholder shows.
    EXPECT_NE(screen.item("topologyPlaceholder"), nullptr);
    ASSERT_TRUE(lab.startDiscoveryOnThePlant());
    const QString adapter = QString::fromStdString(lab.plant().adapter());
    // The host and the plant's stations, each linked to the host by its LLDP ports.
    ASSERT_TRUE(waitFor(
        [&] { return screen.item("topologyCanvas") != nullptr && stationNodeCount(*graph) >= 6; },
        30000))
        << "stations in the topology: " << stationNodeCount(*graph);
    EXPECT_EQ(workspace.workspaceID(), adapter + "|live");
    EXPECT_NE(screen.item("topologyNode.host-" + adapter), nullptr);

    // The switch's PDPortDataReal, read from its card's menu, links it to its neighbours.
    const auto* switchStation = stationWithIdentity(state, "20:87:56:0c:4d:00");
    ASSERT_NE(switchStation, nullptr) << "the switch was not found";
    const QString switchID = QString::fromStdString(switchStation->id);
    ASSERT_TRUE(waitFor([&] { return screen.item("topologyNode." + switchID) != nullptr; }, 5000));
    // A card made anew by a topology update while its menu opens takes a second try.
    bool readStarted = false;
    for (int attempt = 0; attempt < 5 && !readStarted; ++attempt) {
        ASSERT_TRUE(waitFor([&] { return !state.isPerformingAction(); }, 10000));
        readStarted = screen.chooseFromNodeMenu(switchID, "loadRPCInventory") &&
                      waitFor([&] { return !state.rpcInventoryByDeviceID().empty() ||
                                           !state.rpcIssuesByDeviceID().empty() ||
                                           state.isPerformingAction(); },
                              3000);
    }
    ASSERT_TRUE(readStarted) << "the switch's RPC read did not start from its card's menu";
    EXPECT_TRUE(waitFor([&] { return deviceLinkCount(*graph) >= 4; }, 30000))
        << "device-to-device links: " << deviceLinkCount(*graph)
        << ", status: " << state.statusText().toStdString()
        << ", error: " << state.errorText().toStdString();

    const auto* removed = stationWithIdentity(state, removedDeviceMAC);
    ASSERT_NE(removed, nullptr) << "the bus coupler was not found";
    const QString removedStationID = QString::fromStdString(removed->id);

    // The current topology as reference, in a file and in the application.
    const QString referencePath = folder.filePath("profinet-topology-reference.json");
    content.chooseSaveLocation = [&](const QString&, const QString&) { return referencePath; };
    ASSERT_TRUE(screen.click(screen.item("topologySaveReference")));
    ASSERT_EQ(content.exportError(), QString());
    ASSERT_TRUE(screen.click(screen.item("topologyUseAsReference")));
    EXPECT_TRUE(waitFor([&] { return screen.item("topologyReferenceLoaded") != nullptr; }, 2000));
    QFile saved(referencePath);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray savedBytes = saved.readAll();
    const auto decoded = profinet::ProfinetTopologyBuilder::decodeReference(std::span(
        reinterpret_cast<const uint8_t*>(savedBytes.constData()), std::size_t(savedBytes.size())));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(std::any_of(decoded->nodes.begin(), decoded->nodes.end(), [&](const auto& node) {
        return node.id == removedStationID.toStdString();
    }));

    // The bus coupler leaves the segment; discovery starts afresh and no longer finds it.
    ReducedPlant reduced(lab.plant(), folder.path().toStdString());
    ASSERT_TRUE(reduced.error().empty()) << reduced.error();
    content.clearAndRestart();
    const QString missing = "missingNode-" + removedStationID;
    EXPECT_TRUE(waitFor([&] { return listsDifference(workspace, missing); }, 30000))
        << "differences: " << workspace.differenceCountText().toStdString();
    EXPECT_NE(screen.item("topologyDifferenceCount"), nullptr);
    EXPECT_NE(screen.item("topologyDifferences"), nullptr);

    // The reference loads back from its file; the comparison still lists the missing device.
    workspace.chooseOpenLocation = [&] { return referencePath; };
    ASSERT_TRUE(screen.click(screen.item("topologyLoadReference")));
    EXPECT_EQ(content.exportError(), QString());
    EXPECT_TRUE(workspace.workspaceID().startsWith(adapter + "|"));
    EXPECT_TRUE(workspace.workspaceID().endsWith(".0")) << workspace.workspaceID().toStdString();
    EXPECT_TRUE(waitFor([&] { return listsDifference(workspace, missing); }, 10000));

    state.stopDiscovery(true);
}

// The main window's content over the plant, as wide as the test asks and as high as the
// application's window opens.
constexpr const char* contentDocument = R"(
import QtQuick
import QtQuick.Controls
import Quillmont.ViewModels
import Quillmont.Views

ApplicationWindow {
    id: root
    width: windowWidth
    height: 760
    visible: true
    readonly property ContentViewModel content: ContentViewModel {
        appState: labState
        section: "topology"
    }
    ContentView {
        anchors.fill: parent
        content: root.content
    }
}
)";

/// Lets the window draw a few frames: a change shows only once a frame was rendered.
void renderFrames(QQuickWindow& window, int count = 2) {
    for (int frame = 0; frame < count; ++frame) {
        QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);
        window.requestUpdate();
        swapped.wait(1000);
    }
}

/// The pixels of the window outside the canvas in the colour of an edge (green for a certain
/// link, orange for an uncertain one).
int edgePixelsOutside(QQuickWindow& window, const QQuickItem& canvas) {
    const QImage image = window.grabWindow();
    const QRectF bounds = canvas.mapRectToScene(QRectF(0, 0, canvas.width(), canvas.height()));
    const std::array edgeColours{QColor("#1f7234"), QColor("#a44600")};
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (bounds.contains(x + 0.5, y + 0.5)) {
                continue;
            }
            const QColor pixel = image.pixelColor(x, y);
            count += std::any_of(edgeColours.begin(), edgeColours.end(), [&](const QColor& edge) {
                return std::abs(pixel.red() - edge.red()) < 30 &&
                       std::abs(pixel.green() - edge.green()) < 30 &&
                       std::abs(pixel.blue() - edge.blue()) < 30;
            });
        }
    }
    return count;
}

// With the software scene graph, edges panned wholly beside the canvas were drawn over the
// sidebar. At three window widths: the view reset without a selection, the switch selected and
// the view reset again with its animation, the canvas panned by (-630, +450) in steps as a drag
// on the background pans it; then no more pixels outside the canvas have an edge's colour than
// before (the sidebar's own status dots).
TEST(TopologyWorkspaceLab, EdgesStayOnTheCanvasWhenPannedBesideIt) {
    AppStateLab lab("demo.json", LabPlantOptions{std::chrono::milliseconds(1000), {}});
    ASSERT_TRUE(lab.error().empty()) << lab.error();
    auto& state = lab.state();
    // The sidebar's status reads the application state.
    quillmont::registerApplicationState(state);
    ASSERT_TRUE(lab.startDiscoveryOnThePlant());
    ASSERT_TRUE(waitFor([&] { return state.stations().size() >= 6; }, 30000));

    for (const int width : {900, 1320, 1920}) {
        SCOPED_TRACE("window width " + std::to_string(width));
        QQmlApplicationEngine engine;
        engine.addImportPath("qrc:/");
        engine.rootContext()->setContextProperty("labState", &state);
        engine.rootContext()->setContextProperty("windowWidth", width);
        engine.loadData(contentDocument);
        ASSERT_FALSE(engine.rootObjects().isEmpty());
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_EQ(window->rendererInterface()->graphicsApi(), QSGRendererInterface::Software);

        QQuickItem* canvas = nullptr;
        quillmont::TopologyGraphViewModel* graph = nullptr;
        // The switch's node, once its card shows among the plant's stations.
        QString switchNodeID;
        ASSERT_TRUE(waitFor(
            [&] {
                canvas = findVisible(window->contentItem(), "topologyCanvas");
                graph = canvas != nullptr
                            ? canvas->property("graph").value<quillmont::TopologyGraphViewModel*>()
                            : nullptr;
                const auto* station = stationWithIdentity(state, "20:87:56:0c:4d:00");
                if (graph == nullptr || station == nullptr || stationNodeCount(*graph) < 6) {
                    return false;
                }
                for (const auto& node : graph->model().snapshot().nodes) {
                    if (node.stationID == station->id) {
                        switchNodeID = QString::fromStdString(node.id);
                    }
                }
                return findVisible(canvas, "topologyNode." + switchNodeID) != nullptr;
            },
            30000))
            << "the switch's card did not show";
        auto* world = findVisible(canvas, "topologyWorld");
        ASSERT_NE(world, nullptr);
        renderFrames(*window);
        const int before = edgePixelsOutside(*window, *canvas);

        auto resetView = [&] {
            auto* button = findVisible(canvas, "topologyResetView");
            ASSERT_NE(button, nullptr);
            const QPointF centre(button->width() / 2, button->height() / 2);
            QTest::mouseClick(window, Qt::LeftButton, {}, button->mapToScene(centre).toPoint());
            // Until the animation ends.
            EXPECT_TRUE(waitFor(
                [&] {
                    return qFuzzyCompare(world->scale(), graph->canvasScale()) &&
                           qFuzzyCompare(world->x() + 1, graph->canvasOriginX() + 1) &&
                           qFuzzyCompare(world->y() + 1, graph->canvasOriginY() + 1);
                },
                2000));
            renderFrames(*window);
        };
        graph->dismissSelection();
        resetView();
        graph->selectNode(switchNodeID);
        renderFrames(*window);
        ASSERT_NE(findVisible(canvas, "TopologySelectionInspector"), nullptr);
        resetView();

        constexpr int steps = 10;
        for (int step = 1; step <= steps; ++step) {
            graph->backgroundPointerMoved(-630.0 * step / steps, 450.0 * step / steps);
            renderFrames(*window, 1);
        }
        graph->backgroundPointerReleased();
        renderFrames(*window);
        EXPECT_LE(edgePixelsOutside(*window, *canvas), before);
    }
    state.stopDiscovery(true);
}

} // namespace
} // namespace profinet::lab
