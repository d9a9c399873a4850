// The topology canvas with 500 nodes, rendered without a screen: the frame time while the
// canvas is panned, at the smallest zoom (every card on screen) and at 100 %. Each pan step
// changes the offset and waits for the frame to be swapped. The frame time is the scene graph's
// own: the GUI thread's work for the change (bindings, polish) plus the render thread's sync
// and render, timed between the window's beforeSynchronizing and afterRendering signals (goal:
// under 16 ms, one frame at 60 Hz). The time until the swap is printed beside it: it adds the
// rasteriser's work, which on a machine without a GPU is done by the CPU.
//
// Run it under a virtual X server for the OpenGL scene graph (Mesa's llvmpipe):
//   xvfb-run -a build/release/bin/TopologyCanvasBenchmark
// Without a display it uses the offscreen platform, whose scene graph is the software one.
// Prints median, 95th percentile and maximum; exits 1 when the 95th percentile of the frame
// time misses the goal.

#include "viewmodels/TopologyGraphViewModel.hpp"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

Q_IMPORT_QML_PLUGIN(Quillmont_ViewModelsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmont_ViewsPlugin)

namespace {

constexpr int nodeCount = 500;
constexpr int panSteps = 300;
constexpr double frameGoalMilliseconds = 16;

/// One host, 20 switches on it, the other stations spread over the switches, and cross links
/// so that every node has about three edges; every fourth link is uncertain (dashed).
void fill(quillmont::TopologyGraphViewModel& graph) {
    profinet::ProfinetTopologySnapshot snapshot;
    snapshot.interfaceName = "eth0";
    std::vector<profinet::ProfinetStation> stations;
    auto addEdge = [&](const std::string& first, const std::string& second) {
        profinet::ProfinetTopologyEdge edge;
        edge.id = first + "~" + second + "~" + std::to_string(snapshot.edges.size());
        edge.first.nodeID = first;
        edge.second.nodeID = second;
        edge.confidence = snapshot.edges.size() % 4 == 0
                              ? profinet::ProfinetIdentityConfidence::possible
                              : profinet::ProfinetIdentityConfidence::confirmed;
        snapshot.edges.push_back(std::move(edge));
    };
    profinet::ProfinetTopologyNode host;
    host.id = "host-eth0";
    host.name = "eth0";
    host.isHost = true;
    host.macAddresses = {"02:00:00:00:00:01"};
    snapshot.nodes.push_back(host);
    for (int index = 1; index < nodeCount; ++index) {
        const std::string id = "station-" + std::to_string(index);
        char mac[18];
        std::snprintf(mac, sizeof mac, "00:1b:1b:00:%02x:%02x", index / 256, index % 256);
        profinet::ProfinetStation station;
        station.id = id;
        station.interfaceName = "eth0";
        station.displayName = "device-" + std::to_string(index);
        station.vendorName = index % 3 == 0 ? "Siemens" : "WAGO";
        stations.push_back(station);
        profinet::ProfinetTopologyNode node;
        node.id = id;
        node.stationID = id;
        node.name = station.displayName;
        node.macAddresses = {mac};
        node.ipAddress = "10.0." + std::to_string(index / 256) + "." + std::to_string(index % 256);
        snapshot.nodes.push_back(node);
        if (index <= 20) {
            addEdge(host.id, id);
        } else {
            addEdge("station-" + std::to_string(1 + index % 20), id);
            addEdge("station-" + std::to_string(index - 1), id);
            addEdge("station-" + std::to_string(1 + (index * 7) % (index - 1)), id);
        }
    }
    graph.setSnapshot(std::move(snapshot));
    graph.setStations(std::move(stations));
}

std::int64_t nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Frames {
    /// GUI thread's work plus the render thread's sync and render, per step.
    std::vector<double> sceneGraph;
    /// Of it, the GUI thread's work for the change.
    std::vector<double> change;
    /// From the change to the swapped frame, per step.
    std::vector<double> untilSwap;
};

/// Pans in a zigzag, one frame per step.
Frames panFrames(QQuickView& view, quillmont::TopologyGraphViewModel& graph) {
    Frames frames;
    std::atomic<std::int64_t> syncStarted{0};
    std::atomic<std::int64_t> renderEnded{0};
    std::atomic<bool> swapped{false};
    // The scene graph's signals are timed where they are emitted.
    const auto sync = QObject::connect(
        &view, &QQuickWindow::beforeSynchronizing, &view,
        [&] { syncStarted = nowNanoseconds(); }, Qt::DirectConnection);
    const auto render = QObject::connect(
        &view, &QQuickWindow::afterRendering, &view, [&] { renderEnded = nowNanoseconds(); },
        Qt::DirectConnection);
    const auto swap = QObject::connect(
        &view, &QQuickWindow::frameSwapped, &view, [&] { swapped = true; }, Qt::DirectConnection);
    QElapsedTimer timer;
    for (int step = 0; step < panSteps; ++step) {
        swapped = false;
        timer.start();
        const double x = (step % 100) * 6.0 - 300;
        const auto changeStarted = nowNanoseconds();
        graph.panCanvas(x, x / 2);
        const auto changeEnded = nowNanoseconds();
        while (!swapped) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (timer.elapsed() > 2000) {
                break;
            }
        }
        frames.untilSwap.push_back(double(timer.nsecsElapsed()) / 1e6);
        frames.change.push_back(double(changeEnded - changeStarted) / 1e6);
        frames.sceneGraph.push_back(
            double((changeEnded - changeStarted) + (renderEnded - syncStarted)) / 1e6);
    }
    graph.endPan();
    QObject::disconnect(sync);
    QObject::disconnect(render);
    QObject::disconnect(swap);
    return frames;
}

struct Spread {
    double median;
    double p95;
    double maximum;
};

Spread spread(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values[values.size() * 95 / 100], values.back()};
}

bool report(const char* title, const Frames& frames) {
    const auto sceneGraph = spread(frames.sceneGraph);
    const auto change = spread(frames.change);
    const auto untilSwap = spread(frames.untilSwap);
    std::printf("%s\n  frame time (scene graph)  median %6.2f ms   p95 %6.2f ms   max %6.2f ms   "
                "(goal < %.0f ms)\n  of it the change          median %6.2f ms   p95 %6.2f ms   "
                "max %6.2f ms\n  until the swap            median %6.2f ms   p95 %6.2f ms   "
                "max %6.2f ms\n",
                title, sceneGraph.median, sceneGraph.p95, sceneGraph.maximum,
                frameGoalMilliseconds, change.median, change.p95, change.maximum,
                untilSwap.median, untilSwap.p95, untilSwap.maximum);
    return sceneGraph.p95 < frameGoalMilliseconds;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qputenv("QT_QUICK_CONTROLS_STYLE", "Fusion");
    // One thread renders each frame in order, so that every frame's signals belong to it.
    if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP")) {
        qputenv("QSG_RENDER_LOOP", "basic");
    }
    QGuiApplication application(argc, argv);
    QCoreApplication::setOrganizationName("QuillmontBenchmarks");

    quillmont::TopologyGraphViewModel graph;
    graph.setWorkspaceID("benchmark|live");
    fill(graph);

    QQuickView view;
    view.engine()->addImportPath("qrc:/");
    view.setInitialProperties({{"graph", QVariant::fromValue(&graph)}});
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(QUrl("qrc:/Quillmont/Views/TopologyCanvas.qml"));
    if (view.status() != QQuickView::Ready) {
        std::fprintf(stderr, "the canvas did not load\n");
        return 2;
    }
    view.resize(1280, 800);
    view.show();
    // Start from a clean view whatever an earlier run saved.
    graph.deleteSavedView();

    std::printf("Topology canvas, %d nodes, %zu edges, %d pan steps, %s platform, %s scene graph\n",
                nodeCount, graph.model().snapshot().edges.size(), panSteps,
                qPrintable(QGuiApplication::platformName()),
                QQuickWindow::sceneGraphBackend().isEmpty()
                    ? "hardware-accelerated"
                    : qPrintable(QQuickWindow::sceneGraphBackend()));
    for (int step = 0; step < 30; ++step) {
        graph.zoomByScroll(-24, 640, 400);
    }
    bool met = report("panning at 25 % (all cards shown)", panFrames(view, graph));
    graph.resetView();
    // Let the reset's animation end before timing again.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    met = report("panning at 100 %", panFrames(view, graph)) && met;
    graph.deleteSavedView();
    return met ? 0 : 1;
}
