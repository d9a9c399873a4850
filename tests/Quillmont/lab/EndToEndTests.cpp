// The application end to end: the real views and application state against the real Vantorel
// in the demo plant, driven through the items' object names as a user would click them, and
// the program itself run unprivileged with --headless --screenshot. Needs root and network
// namespaces (skipped with exit code 77 otherwise); the screenshots are kept as artifacts in
// the build tree. Any QML warning fails the test.

#include "lab/AppStateLab.hpp"
#include "lab/LabAvailability.hpp"
#include "lab/LabPlant.hpp"

#include "state/ProfinetAppStateRuntime.hpp"
#include "viewmodels/ApplicationStateRegistration.hpp"
#include "viewmodels/ContentViewModel.hpp"

#include <QApplication>
#include <QCollator>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QtQuickControls2/QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest/QtTest>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

Q_IMPORT_QML_PLUGIN(Quillmont_ViewModelsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmont_ViewsPlugin)

using profinet::lab::LabPlant;
using profinet::lab::LabPlantOptions;
using profinet::lab::answeringService;
using profinet::lab::waitFor;

namespace {

// The demo plant's DCP devices, by station name.
const QStringList plantStationNames{"axl-bk-1",      "et200sp-1",     "plc-line1",
                                    "switch-line1", "turck-fen20-1", "wago-750-1"};

QString artifactFolder() {
    const QString folder = QDir::current().filePath("e2e-artifacts");
    QDir().mkpath(folder);
    return folder;
}

QStringList qmlWarnings;

/// The item of this object name among the visual descendants (a list's delegates have no
/// object parent, so QObject::findChild misses them).
QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (root == nullptr) {
        return nullptr;
    }
    if (root->objectName() == name) {
        return root;
    }
    for (auto* child : root->childItems()) {
        if (auto* found = findItem(child, name)) {
            return found;
        }
    }
    return nullptr;
}

/// Clicks the middle of a visible, enabled item; false when there is none.
bool click(QQuickWindow& window, QQuickItem* item) {
    if (item == nullptr || !item->isVisible() || !item->isEnabled()) {
        return false;
    }
    const QPointF center = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, {}, center.toPoint());
    return true;
}

/// The first descendant of `root` that scrolls (a ScrollView's or a list's flickable).
QQuickItem* findFlickable(QQuickItem* root) {
    if (root == nullptr) {
        return nullptr;
    }
    for (auto* child : root->childItems()) {
        if (child->isVisible() && child->inherits("QQuickFlickable")) {
            return child;
        }
        if (auto* found = findFlickable(child)) {
            return found;
        }
    }
    return nullptr;
}

/// Scrolls `flickable` so that `item` (in its content) starts at the top, or as far as the
/// content goes; without an item, to the end of the content.
void scrollTo(QQuickItem* flickable, QQuickItem* item = nullptr) {
    const qreal end = std::max<qreal>(
        0, flickable->property("contentHeight").toReal() - flickable->height());
    qreal target = end;
    if (item != nullptr) {
        auto* content = flickable->property("contentItem").value<QQuickItem*>();
        target = std::min(end, std::max<qreal>(0, item->mapToItem(content, QPointF()).y()));
    }
    flickable->setProperty("contentY", target);
}

/// Saves what `window` shows into the gallery, the artifact folder a reviewer looks through
/// screen by screen.
bool saveToGallery(QQuickWindow& window, const QString& name) {
    const QString folder = artifactFolder() + "/gallery";
    QDir().mkpath(folder);
    const QImage image = window.grabWindow();
    return !image.isNull() && image.save(folder + "/" + name + ".png");
}

} // namespace

class EndToEndTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        plant_ = std::make_unique<LabPlant>(LabPlant::plantFile("demo.json"),
                                            LabPlantOptions{std::chrono::milliseconds(1000), {}});
        QVERIFY2(plant_->isUp(), plant_->error().c_str());
        QVERIFY(settingsFolder_.isValid());
        socket_ = settingsFolder_.filePath("service.sock").toStdString();
        // The folder must let the unprivileged program reach the socket through its group.
        QVERIFY(::chmod(settingsFolder_.path().toUtf8().constData(), 0755) == 0);
        service_ = ::fork();
        if (service_ == 0) {
            const std::string binary =
                std::string(std::getenv("QUILLMONT_BIN_DIR")) + "/Vantorel";
            ::execlp("ip", "ip", "netns", "exec", plant_->engineeringNamespace().c_str(),
                     binary.c_str(), "--socket", socket_.c_str(), "--group", "nogroup",
                     "--allow-user", "65534", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        QVERIFY(service_ > 0);
        QVERIFY(waitFor([&] { return std::filesystem::is_socket(socket_); }, 5000));
    }

    void cleanupTestCase() {
        if (service_ > 0) {
            ::kill(service_, SIGTERM);
            int status = 0;
            ::waitpid(service_, &status, 0);
        }
        plant_.reset();
    }

    /// The views in this process: start from the toolbar, the list fills in order, a selection
    /// survives a refresh, stop works.
    void discoveryFromTheToolbar() {
        const int original = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        QVERIFY(original >= 0);
        QVERIFY(profinet::lab::joinNetworkNamespace("/var/run/netns/" +
                                                    plant_->engineeringNamespace()));
        runViews();
        QCOMPARE(::setns(original, CLONE_NEWNET), 0);
        ::close(original);
        QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join('\n')));
    }

    /// The program itself, unprivileged, saves its window once the plant's stations show.
    void headlessProgramSavesItsWindow() {
        const QString screenshot = artifactFolder() + "/quillmont-headless.png";
        QFile::remove(screenshot);
        const QString scratch = settingsFolder_.filePath("program");
        QVERIFY(QDir().mkpath(scratch));
        QVERIFY(::chown(scratch.toUtf8().constData(), 65534, 65534) == 0);
        const std::string command =
            "ip netns exec " + plant_->engineeringNamespace() +
            " setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all --no-new-privs"
            " env -i PATH=/usr/bin:/bin HOME=" + scratch.toStdString() +
            " XDG_CONFIG_HOME=" + scratch.toStdString() + "/config XDG_RUNTIME_DIR=" +
            scratch.toStdString() + " VANTOREL_SOCKET=" + socket_ + " " +
            std::getenv("QUILLMONT_BIN_DIR") + "/Quillmont --headless --interface " +
            plant_->adapter() + " --start-discovery --min-stations 6 --timeout 60 --screenshot " +
            scratch.toStdString() + "/window.png 2>&1";
        const auto [status, output] = profinet::lab::runCommand(command);
        QVERIFY2(status == 0, output.c_str());
        const QImage image(scratch + "/window.png");
        QVERIFY2(!image.isNull(), output.c_str());
        QVERIFY(image.width() >= 1320 && image.height() >= 680);
        QVERIFY(image.save(screenshot));
        // Never run as root: the program's files belong to the unprivileged user.
        QFileInfo written(scratch + "/window.png");
        QCOMPARE(written.ownerId(), 65534u);
    }

private:
    void runViews() {
        // The socket is named to the runtime, not in the environment: QtTest's watchdog thread
        // reads the environment while a test runs.
        quillmont::ProfinetAppStateRuntime runtime(answeringService(), true, socket_);
        auto& state = runtime.state();
        quillmont::registerApplicationState(state);
        const QString adapter = QString::fromStdString(plant_->adapter());
        QVERIFY(waitFor(
            [&] {
                return std::any_of(state.interfaces().begin(), state.interfaces().end(),
                                   [&](const auto& entry) {
                                       return entry.name == adapter.toStdString();
                                   });
            },
            5000));
        // The adapter as a remembered choice; discovery waits for the toolbar.
        state.selectInterface(adapter, false);
        QVERIFY(!state.isDiscoveryRunning());

        QQmlApplicationEngine engine;
        engine.addImportPath("qrc:/");
        QObject::connect(&engine, &QQmlEngine::warnings, [](const QList<QQmlError>& warnings) {
            for (const auto& warning : warnings) {
                qmlWarnings.append(warning.toString());
            }
        });
        engine.load(QUrl("qrc:/Quillmont/Views/Main.qml"));
        QVERIFY(!engine.rootObjects().isEmpty());
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        QVERIFY(window != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto* contentView = window->findChild<QQuickItem*>("profinetMainView");
        QVERIFY(contentView != nullptr);
        auto* content = contentView->property("content").value<quillmont::ContentViewModel*>();
        QVERIFY(content != nullptr);
        auto item = [&](const QString& name) { return findItem(window->contentItem(), name); };

        // Start from the toolbar.
        QVERIFY(click(*window, item("discoveryStartStopButton")));
        QVERIFY(state.isDiscoveryRunning());
        QVERIFY(waitFor([&] { return content->visibleStationCount() >= 6; }, 20000));
        waitFor([] { return false; }, 1500);

        // Every DCP station of the plant, verified stations first, each group by name as the
        // user's locale sorts names.
        const auto& rows = content->stationModel()->rows();
        QStringList names;
        for (const auto& row : rows) {
            names.append(row.stationName);
        }
        for (const auto& expected : plantStationNames) {
            QVERIFY2(names.contains(expected), qPrintable(names.join(", ")));
        }
        QCollator collator;
        collator.setNumericMode(true);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        const auto shown = content->filteredStations();
        for (std::size_t index = 1; index < shown.size(); ++index) {
            const auto& before = shown[index - 1];
            const auto& after = shown[index];
            if (before.isConfigurationTargetVerified() != after.isConfigurationTargetVerified()) {
                QVERIFY(before.isConfigurationTargetVerified());
                continue;
            }
            QVERIFY2(collator.compare(QString::fromStdString(before.displayName),
                                      QString::fromStdString(after.displayName)) <= 0,
                     qPrintable(names.join(", ")));
        }

        // Select the PLC by its row; the selection survives discovery's refresh.
        const auto plc = std::find_if(rows.begin(), rows.end(),
                                      [](const auto& row) { return row.stationName == "plc-line1"; });
        QVERIFY(plc != rows.end());
        const QString plcID = plc->id;
        QVERIFY(click(*window, item("stationRow." + plcID)));
        QCOMPARE(content->selectedStationID(), plcID);
        QVERIFY(item("stationRow." + plcID)->property("highlighted").toBool());
        QSignalSpy refreshed(&state, &quillmont::ProfinetAppState::stationsChanged);
        state.requestRefresh();
        QVERIFY(waitFor([&] { return refreshed.count() >= 1; }, 15000));
        waitFor([] { return false; }, 500);
        QVERIFY(content->hasSelectedStation());
        QCOMPARE(content->selectedStationRecord().stationName(), QString("plc-line1"));
        QVERIFY(item("stationRow." + content->selectedStationID())->property("highlighted").toBool());
        QVERIFY(!item("noSelectionPlaceholder")->isVisible());

        const QImage image = window->grabWindow();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(artifactFolder() + "/quillmont-end-to-end.png"));
        saveGallery(*window, *content, item);
        if (QTest::currentTestFailed()) {
            return;
        }

        // Stop from the same button.
        QVERIFY(click(*window, item("discoveryStartStopButton")));
        QVERIFY(waitFor([&] { return !state.isDiscoveryRunning(); }, 5000));
        QCOMPARE(state.statusText(), QString("Erkennung gestoppt."));
        window->close();
        waitFor([] { return false; }, 300);
    }

    /// One picture of every screen, each named for what it shows, taken with the PLC selected.
    void saveGallery(QQuickWindow& window, quillmont::ContentViewModel& content,
                     const std::function<QQuickItem*(const QString&)>& item) {
        QDir(artifactFolder() + "/gallery").removeRecursively();
        QVERIFY(saveToGallery(window, "01-devices-list-with-selection"));

        auto* detail = findFlickable(item("stationDetailPane"));
        QVERIFY(detail != nullptr);
        QVERIFY(saveToGallery(window, "02-detail-pane-top"));
        scrollTo(detail);
        QVERIFY(saveToGallery(window, "03-detail-pane-end"));
        scrollTo(detail, item("stationConfigurationEditorCard"));
        QVERIFY(saveToGallery(window, "04-configuration-editor-ip-mode"));
        QVERIFY(click(window, item("configurationMode.name")));
        QCOMPARE(content.configurationMode(), QString("name"));
        QVERIFY(saveToGallery(window, "05-configuration-editor-name-mode"));
        QVERIFY(click(window, item("configurationMode.ip")));
        scrollTo(detail, item("stationHeaderCard"));

        QVERIFY(click(window, item("workspace.topology")));
        QVERIFY(waitFor([&] { return item("topologyWorkspace")->isVisible(); }, 2000));
        QVERIFY(saveToGallery(window, "06-topology"));
        QVERIFY(click(window, item("workspace.diagnostics")));
        QVERIFY(saveToGallery(window, "07-diagnostics"));
        QVERIFY(click(window, item("workspace.devices")));

        // The scan settings after "Übernehmen" with a VLAN ID the protocol does not allow.
        QVERIFY(QMetaObject::invokeMethod(&window, "openScanSettingsWindow"));
        auto* settingsWindow = window.property("scanSettingsWindow").value<QQuickWindow*>();
        QVERIFY(settingsWindow != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(settingsWindow));
        auto* settings = settingsWindow->findChild<QObject*>("scanSettingsModel");
        QVERIFY(settings != nullptr);
        QVERIFY(settings->setProperty("vlanText", "0"));
        QVERIFY(click(*settingsWindow,
                      findItem(settingsWindow->contentItem(), "applyScanSettingsButton")));
        QVERIFY(settingsWindow->isVisible());
        QVERIFY(findItem(settingsWindow->contentItem(), "scanSettingsError")->isVisible());
        QVERIFY(saveToGallery(*settingsWindow, "08-scan-settings-after-failed-apply"));
        settingsWindow->close();

        // The adapter's IPv4 sheet over the main window. The plant's adapter is an Ethernet
        // adapter, as the kernel's link says, so its gear button is enabled; the sheet is opened
        // for it as the button would.
        QVERIFY(item("localIPv4ConfigurationButton")->isEnabled());
        auto* sheet = window.findChild<QObject*>("localIPv4ConfigurationSheet");
        QVERIFY(sheet != nullptr);
        QVERIFY(sheet->setProperty("interfaceName", QString::fromStdString(plant_->adapter())));
        QVERIFY(QMetaObject::invokeMethod(sheet, "open"));
        QVERIFY(waitFor([&] { return sheet->property("opened").toBool(); }, 2000));
        QVERIFY(saveToGallery(window, "09-ipv4-sheet"));
        QVERIFY(QMetaObject::invokeMethod(sheet, "close"));
        QVERIFY(waitFor([&] { return !sheet->property("visible").toBool(); }, 2000));

        // The direct MAC window with the PLC's MAC typed in.
        const auto plc = content.selectedStation();
        QVERIFY(plc && plc->interfaceIdentity);
        const QString plcMAC = QString::fromStdString(plc->interfaceIdentity->macAddress);
        QVERIFY(click(window, item("directMACConfigurationButton")));
        auto* directWindow = window.property("directConfigurationWindow").value<QQuickWindow*>();
        QVERIFY(directWindow != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(directWindow));
        auto* macField = findItem(directWindow->contentItem(), "directMACAddressField");
        QVERIFY(click(*directWindow, macField));
        for (const QChar character : plcMAC) {
            QTest::keyClick(directWindow, character.toLatin1());
        }
        QCOMPARE(macField->property("text").toString(), plcMAC);
        QVERIFY(waitFor(
            [&] { return findItem(directWindow->contentItem(), "directConfigurationEditor")
                             ->isVisible(); },
            2000));
        QVERIFY(saveToGallery(*directWindow, "10-direct-mac-window"));
        directWindow->close();
    }

    std::unique_ptr<LabPlant> plant_;
    QTemporaryDir settingsFolder_;
    std::string socket_;
    pid_t service_ = -1;
};

namespace {

// Why the test cannot run here; empty when it can.
std::string unavailableReason() {
    if (::geteuid() != 0) {
        return "not running as root";
    }
    const auto probe = "qmlab-probe-" + std::to_string(::getpid());
    if (std::system(("ip netns add " + probe + " >/dev/null 2>&1").c_str()) != 0) {
        return "'ip netns add' is unavailable";
    }
    std::system(("ip netns del " + probe + " >/dev/null 2>&1").c_str());
    if (std::system("command -v setpriv >/dev/null 2>&1") != 0) {
        return "setpriv is missing";
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    if (const auto reason = unavailableReason(); !reason.empty()) {
        std::fprintf(stderr, "the end-to-end test needs root and network namespaces: %s; skipped\n",
                     reason.c_str());
        return 77;
    }
    const profinet::lab::TemporaryConfigurationHome configurationHome;
    QApplication application(argc, argv);
    QApplication::setOrganizationName("QuillmontEndToEnd");
    QApplication::setApplicationName("Quillmont");
    QQuickStyle::setStyle("Fusion");
    EndToEndTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "EndToEndTests.moc"
