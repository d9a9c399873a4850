// The diagnostics section, the scan settings window and the host IPv4 sheet end to end: the
// application's own views over the real application state and Vantorel in the demo plant,
// driven by mouse clicks and key presses on their objectName-addressed items in offscreen
// windows. The exports are read back with Python's csv module, Qt's JSON reader and tshark;
// the host address with `ip -j address`; the tagged VLAN in the simulator's frame log. The
// views reach the state as the singleton AppState, so the whole suite shares one state.

#include "lab/AppStateLab.hpp"
#include "lab/gui/QuickItemSearch.hpp"

#include "viewmodels/ApplicationStateRegistration.hpp"
#include "viewmodels/ContentViewModel.hpp"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace profinet::lab {
namespace {

// The section in a window tall enough to click every card without scrolling, the sheet on its
// overlay, and the settings window of its own.
constexpr const char* hostDocument = R"(
import QtQuick
import QtQuick.Controls
import Quillmont.ViewModels
import Quillmont.Views

ApplicationWindow {
    id: root
    width: 1000
    height: 2400
    visible: true
    readonly property ContentViewModel content: ContentViewModel { appState: AppState }
    readonly property var sheet: sheet
    readonly property var scanSettingsWindow: scanSettingsWindow
    DiagnosticsSection { width: 1000; content: root.content }
    LocalInterfaceIPv4ConfigurationSheet {
        id: sheet
        parent: Overlay.overlay
        anchors.centerIn: parent
        interfaceName: labAdapter
    }
    ScanSettingsWindow { id: scanSettingsWindow }
}
)";

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char character : text) {
        quoted += character == '\'' ? std::string("'\\''") : std::string(1, character);
    }
    return quoted + "'";
}

/// Runs a command outside the namespace; fails the test on a non-zero exit.
std::string run(const std::string& command) {
    const auto [status, output] = runCommand(command);
    EXPECT_EQ(status, 0) << command << ": " << output;
    return output;
}

/// The plant, the service, the state and the views, shared by the suite's tests in order.
class ApplicationScreensLab : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        lab_ = std::make_unique<AppStateLab>("demo.json",
                                             LabPlantOptions{std::chrono::milliseconds(1000), {}});
        if (!lab_->error().empty() || !lab_->selectThePlantAdapter()) {
            return;
        }
        quillmont::registerApplicationState(lab_->state());
        engine_ = std::make_unique<QQmlApplicationEngine>();
        engine_->addImportPath("qrc:/");
        QObject::connect(engine_.get(), &QQmlEngine::warnings,
                         [](const QList<QQmlError>& warnings) {
                             for (const auto& warning : warnings) {
                                 qmlWarnings_.append(warning.toString());
                             }
                         });
        engine_->rootContext()->setContextProperty("labAdapter",
                                                   QString::fromStdString(lab_->plant().adapter()));
        engine_->loadData(hostDocument);
        if (engine_->rootObjects().isEmpty()) {
            return;
        }
        window_ = qobject_cast<QQuickWindow*>(engine_->rootObjects().first());
        if (window_ == nullptr || !QTest::qWaitForWindowExposed(window_)) {
            window_ = nullptr;
            return;
        }
        content_ = window_->property("content").value<quillmont::ContentViewModel*>();
        content_->chooseSaveLocation = [](const QString& name, const QString&) {
            return QString::fromStdString(exportFolder()) + "/" + name;
        };
    }

    static void TearDownTestSuite() {
        // The views go before the state they show.
        engine_.reset();
        lab_.reset();
    }

    void SetUp() override {
        ASSERT_TRUE(lab_ && lab_->error().empty()) << (lab_ ? lab_->error() : "no lab");
        ASSERT_NE(window_, nullptr) << "the views did not show";
    }

    void TearDown() override {
        EXPECT_TRUE(qmlWarnings_.isEmpty()) << qmlWarnings_.join("\n").toStdString();
        qmlWarnings_.clear();
    }

    static std::string exportFolder() {
        static QTemporaryDir folder;
        return folder.path().toStdString();
    }

    quillmont::ProfinetAppState& state() { return lab_->state(); }
    LabPlant& plant() { return lab_->plant(); }

    /// The first visible item of this name in the window, popups included.
    static QQuickItem* item(QQuickWindow* window, const QString& name) {
        QQuickItem* root = window->contentItem();
        while (root->parentItem() != nullptr) {
            root = root->parentItem();
        }
        return findVisible(root, name);
    }

    static QQuickItem* waitForItem(QQuickWindow* window, const QString& name,
                                   const std::function<bool(QQuickItem&)>& ready = {}) {
        QQuickItem* found = nullptr;
        waitFor(
            [&] {
                found = item(window, name);
                return found != nullptr && (!ready || ready(*found));
            },
            15000);
        return found != nullptr && (!ready || ready(*found)) ? found : nullptr;
    }

    /// A left click in the middle of the item, once the layouts placed it.
    static bool click(QQuickWindow* window, QQuickItem* target) {
        for (int frame = 0; frame < 2; ++frame) {
            QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
            window->requestUpdate();
            swapped.wait(1000);
        }
        if (target == nullptr || !target->isVisible() || !target->isEnabled()) {
            return false;
        }
        const QPointF centre(target->width() / 2, target->height() / 2);
        QTest::mouseClick(window, Qt::LeftButton, {}, target->mapToScene(centre).toPoint());
        waitFor([] { return false; }, 20);
        return true;
    }

    /// Replaces the text of a field as the user does: focus, select all, type.
    static bool typeInto(QQuickWindow* window, QQuickItem* field, const QString& text) {
        if (!click(window, field)) {
            return false;
        }
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window, Qt::Key_Backspace);
        for (const QChar character : text) {
            QTest::keyClick(window, character.toLatin1());
        }
        waitFor([] { return false; }, 20);
        return true;
    }

    static inline std::unique_ptr<AppStateLab> lab_;
    static inline std::unique_ptr<QQmlApplicationEngine> engine_;
    static inline QQuickWindow* window_ = nullptr;
    static inline quillmont::ContentViewModel* content_ = nullptr;
    static inline QStringList qmlWarnings_;
};

auto enabled() {
    return [](QQuickItem& item) { return item.isEnabled(); };
}

TEST_F(ApplicationScreensLab, ExportsTheDiscoveredPlant) {
    state().startDiscovery();
    ASSERT_TRUE(waitFor(
        [&] {
            return std::count_if(state().stations().begin(), state().stations().end(),
                                 [](const auto& station) {
                                     return station.interfaceIdentity.has_value();
                                 }) >= 6 &&
                   !state().capturedFrames().empty();
        },
        20000))
        << "stations: " << state().stations().size()
        << ", error: " << state().errorText().toStdString();

    // Stopped, so that the capture the file holds is the one the state keeps.
    state().stopDiscovery(true);
    waitFor([] { return false; }, 300);
    const auto exportedFrames = state().capturedFrames().size();

    ASSERT_TRUE(click(window_, item(window_, "exportCSVButton")));
    ASSERT_TRUE(click(window_, item(window_, "exportJSONButton")));
    auto* pcapButton = waitForItem(window_, "exportPCAPButton", enabled());
    ASSERT_NE(pcapButton, nullptr);
    ASSERT_TRUE(click(window_, pcapButton));
    ASSERT_TRUE(content_->exportError().isEmpty()) << content_->exportError().toStdString();
    const auto stations = state().stations().size();
    const auto folder = exportFolder();

    // The CSV reads as a table with a header and one row per station, all of equal width.
    const auto table =
        run("python3 -c " +
            shellQuoted("import csv, sys\n"
                        "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))\n"
                        "print(len(rows), len({len(row) for row in rows}))") +
            " " + shellQuoted(folder + "/profinet-inventory.csv"));
    EXPECT_EQ(table, std::to_string(stations + 1) + " 1\n");

    // The JSON loads, with every station.
    QFile json(QString::fromStdString(folder + "/profinet-inventory.json"));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    QJsonParseError error{};
    const auto document = QJsonDocument::fromJson(json.readAll(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_EQ(static_cast<std::size_t>(document.object().value("stations").toArray().size()),
              stations);

    // The capture opens in Wireshark's dissectors: every frame the state held, DCP and LLDP
    // among them, nothing malformed.
    if (std::system("command -v tshark >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "tshark is not installed; the capture file was not dissected";
    }
    const auto pcap = shellQuoted(folder + "/profinet-diagnostics.pcap");
    const auto home = "HOME=" + shellQuoted(folder) + " ";
    // tshark's own warnings (running as root) stay out of the decoded fields.
    const auto protocols =
        run("(" + home + "tshark -r " + pcap + " -T fields -e frame.protocols 2>/dev/null)");
    std::istringstream lines(protocols);
    std::size_t frames = 0;
    bool dcp = false;
    bool lldp = false;
    for (std::string line; std::getline(lines, line); ++frames) {
        dcp = dcp || line.find("pn_dcp") != std::string::npos;
        lldp = lldp || line.find("lldp") != std::string::npos;
    }
    EXPECT_EQ(frames, exportedFrames);
    EXPECT_TRUE(dcp) << protocols;
    EXPECT_TRUE(lldp) << protocols;
    EXPECT_EQ(run("(" + home + "tshark -r " + pcap +
                  " -Y '_ws.malformed' -T fields -e frame.number 2>/dev/null)"),
              "");
}

TEST_F(ApplicationScreensLab, ATaggedVLANFromTheSettingsWindowReachesTheNextDiscovery) {
    ASSERT_TRUE(state().isDiscoveryRunning() || lab_->startDiscoveryOnThePlant());
    auto* settingsWindow = window_->property("scanSettingsWindow").value<QQuickWindow*>();
    ASSERT_NE(settingsWindow, nullptr);
    settingsWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settingsWindow));
    ASSERT_TRUE(typeInto(settingsWindow, waitForItem(settingsWindow, "vlanField"), "10"));
    ASSERT_TRUE(click(settingsWindow, item(settingsWindow, "applyScanSettingsButton")));
    // "Übernehmen" succeeded: the window closed and the settings are in effect.
    EXPECT_TRUE(waitFor([&] { return !settingsWindow->isVisible(); }, 5000));
    EXPECT_EQ(state().scanSettings().taggedVLANIDs, std::vector<uint16_t>{10});

    // Saving restarted discovery, whose Identify bursts now also go out tagged with VLAN 10.
    const auto taggedIdentify = [&] {
        for (const auto& entry : plant().frameLog()) {
            if (entry.value("source", "") == plant().adapterMAC() &&
                entry.value("service", "") == "identify" && entry.value("vlan", -1) == 10) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(waitFor(taggedIdentify, 15000));
    EXPECT_TRUE(state().isDiscoveryRunning());
}

TEST_F(ApplicationScreensLab, TheSheetSetsAStaticAddressWithAnAlias) {
    const auto adapter = QString::fromStdString(plant().adapter());
    auto* sheet = window_->property("sheet").value<QObject*>();
    ASSERT_NE(sheet, nullptr);
    QMetaObject::invokeMethod(sheet, "open");
    auto* address = waitForItem(window_, "ipAddressField");
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->property("text").toString(), "192.168.0.100");
    ASSERT_TRUE(typeInto(window_, address, "192.168.0.150"));
    ASSERT_TRUE(click(window_, item(window_, "addAliasButton")));
    ASSERT_TRUE(typeInto(window_, waitForItem(window_, "aliasAddressField"), "10.77.0.1"));
    ASSERT_TRUE(typeInto(window_, item(window_, "aliasPrefixField"), "16"));
    auto* apply = waitForItem(window_, "localIPv4ApplyButton", enabled());
    ASSERT_NE(apply, nullptr) << "validation: "
                              << (item(window_, "localIPv4ValidationText") != nullptr
                                      ? item(window_, "localIPv4ValidationText")
                                            ->property("text")
                                            .toString()
                                            .toStdString()
                                      : std::string("none"));
    ASSERT_TRUE(click(window_, apply));
    auto* feedback = waitForItem(window_, "localIPv4ApplyFeedbackText");
    ASSERT_NE(feedback, nullptr);
    EXPECT_EQ(feedback->property("text").toString(),
              "Rechner-IP auf " + adapter + " wurde auf 192.168.0.150 geändert.");
    EXPECT_EQ(item(window_, "localIPv4CancelButton")->property("text").toString(), "Schließen");

    const auto output = run("ip -n " + plant().engineeringNamespace() + " -j address show dev " +
                            plant().adapter());
    const auto links = nlohmann::json::parse(output, nullptr, false);
    ASSERT_TRUE(links.is_array() && links.size() == 1) << output;
    std::vector<std::string> addresses;
    for (const auto& entry : links[0].value("addr_info", nlohmann::json::array())) {
        if (entry.value("family", "") == "inet") {
            addresses.push_back(entry.value("local", "") + "/" +
                                std::to_string(entry.value("prefixlen", 0)));
        }
    }
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), "192.168.0.150/24"), addresses.end())
        << output;
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), "10.77.0.1/16"), addresses.end())
        << output;
    EXPECT_EQ(std::find(addresses.begin(), addresses.end(), "192.168.0.100/24"), addresses.end())
        << output;
    QMetaObject::invokeMethod(sheet, "close");
}

} // namespace
} // namespace profinet::lab
