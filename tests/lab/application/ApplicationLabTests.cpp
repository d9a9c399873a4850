// The application's diagnostics exports, host IPv4 sheet and scan settings window, end to end:
// their view models over the real application state, talking to the real Vantorel in the demo
// plant. The test's main thread joins the plant's engineering namespace, so the state sees only
// that namespace's adapters, and the service runs there on a private socket.

#include "lab/LabPlant.hpp"

#include "state/ProfinetAppStateRuntime.hpp"
#include "viewmodels/ContentViewModel.hpp"
#include "viewmodels/DiagnosticsViewModel.hpp"
#include "viewmodels/LocalIPv4ConfigurationViewModel.hpp"
#include "viewmodels/ScanSettingsViewModel.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

namespace profinet::lab {
namespace {

/// One QCoreApplication for the whole run; each test keeps its settings in a folder of its own.
class QtEnvironment : public ::testing::Environment {
public:
    // The names are set before the application object is built, and QSettings objects made without
    // arguments derive their file names from them.
    void SetUp() override {
        QCoreApplication::setOrganizationName("QuillmontLabTests");
        QCoreApplication::setApplicationName("ApplicationLab");
        application_ = std::make_unique<QCoreApplication>(argc_, argv_);
    }
    // Destroying the application here, after the last test, keeps it from living on into static
    // destruction after main.
    void TearDown() override { application_.reset(); }

private:
    // QCoreApplication takes argc by reference and keeps using argv, so both must outlive it. They
    // are declared before application_ and are therefore destroyed after it.
    int argc_ = 1;
    char name_[16] = "QuillmontLab";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> application_;
};

// The initialiser runs before main, so the environment is registered before the tests start.
// GoogleTest takes ownership of the object, which must not be deleted here.
[[maybe_unused]] const auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Polls the condition while running this thread's Qt events, since the awaited results arrive
// through them. The condition is checked before the time limit, so one that already holds returns
// true without processing any events. A condition that is never true turns the call into a pause
// that keeps events flowing.
bool waitFor(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Hands the runtime an installer whose hooks report success at once and register nothing on the
// host. The service the tests talk to is the process forked in SetUp.
quillmont::NetworkServiceInstaller answeringService() {
    quillmont::NetworkServiceInstaller installer;
    installer.ensureEnabled = [] {
        return tl::expected<void, quillmont::VantorelInstaller::Error>();
    };
    installer.registerService = installer.ensureEnabled;
    // False is a successful result here, not an error: the call worked and reports false as its
    // value.
    installer.refreshRegistrationIfNeeded = [] {
        return tl::expected<bool, quillmont::VantorelInstaller::Error>(false);
    };
    installer.statusText = [] { return QStringLiteral("Aktiviert"); };
    installer.canActivate = [] { return false; };
    return installer;
}

// Counts only stations whose interface identity has been read; a station that is listed without
// one does not count yet.
std::size_t identifiedStations(const quillmont::ProfinetAppState& state) {
    return static_cast<std::size_t>(
        std::count_if(state.stations().begin(), state.stations().end(),
                      [](const auto& station) { return station.interfaceIdentity.has_value(); }));
}

// Wraps the text in single quotes, inside which the shell expands nothing. A quote in the text
// closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char character : text) {
        quoted += character == '\'' ? std::string("'\\''") : std::string(1, character);
    }
    return quoted + "'";
}

/// The demo plant, Vantorel in its engineering namespace, and the application state on this
/// thread inside that namespace with the plant's adapter selected.
class ApplicationLab : public ::testing::Test {
protected:
    // The order matters: the service needs the plant's namespace, and the runtime needs the
    // service's socket and this thread inside the namespace. When an ASSERT ends SetUp early,
    // GoogleTest still calls TearDown, which therefore checks what was actually created.
    void SetUp() override {
        plant_ = std::make_unique<LabPlant>(LabPlant::plantFile("demo.json"),
                                            LabPlantOptions{std::chrono::milliseconds(1000), {}});
        ASSERT_TRUE(plant_->isUp()) << plant_->error();
        ASSERT_TRUE(folder_.isValid());
        // Set before the fork, so the service inherits the same private configuration folder.
        setenv("XDG_CONFIG_HOME", folder_.path().toUtf8().constData(), 1);
        // setPath affects only QSettings objects created afterwards, so every format and scope is
        // redirected before the runtime exists.
        for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat})
            for (const auto scope : {QSettings::UserScope, QSettings::SystemScope})
                QSettings::setPath(format, scope, folder_.path());

        const std::string socket = folder_.filePath("service.sock").toStdString();
        // The child becomes the service and the parent keeps its process id for TearDown. ip netns
        // exec enters the namespace and then replaces itself with the binary, so that id stays
        // valid for signalling the service. execlp returns only on failure, and _exit then leaves
        // without running the exit handlers copied from the test process.
        service_ = ::fork();
        if (service_ == 0) {
            const std::string binary = std::string(std::getenv("QUILLMONT_BIN_DIR")) + "/Vantorel";
            ::execlp("ip", "ip", "netns", "exec", plant_->engineeringNamespace().c_str(),
                     binary.c_str(), "--socket", socket.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(service_, 0);
        // A service that failed to start shows up here as a timeout, because no socket file
        // appears.
        ASSERT_TRUE(waitFor([&] { return std::filesystem::is_socket(socket); }, 5000));
        setenv("VANTOREL_SOCKET", socket.c_str(), 1);

        // Network namespaces belong to threads, hence thread-self. The open descriptor is the way
        // back in TearDown, and O_CLOEXEC keeps it out of programs executed later.
        originalNamespace_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(originalNamespace_, 0);
        ASSERT_TRUE(joinNetworkNamespace("/var/run/netns/" + plant_->engineeringNamespace()));
        // Created only after the join, because threads and sockets made from here on belong to the
        // namespace this thread is in.
        runtime_ = std::make_unique<quillmont::ProfinetAppStateRuntime>(answeringService(), true);
        const std::string adapter = plant_->adapter();
        // The interface list may fill only once events run, so the adapter is awaited by name
        // before it is selected.
        ASSERT_TRUE(waitFor(
            [&] {
                const auto& interfaces = state().interfaces();
                return std::any_of(interfaces.begin(), interfaces.end(),
                                   [&](const auto& entry) { return entry.name == adapter; });
            },
            5000));
        state().selectInterface(QString::fromStdString(adapter), false);
        windowState_.setAppState(&state());
    }

    // Undoes SetUp in reverse. The plant is a member and goes only after this function, so the
    // service has exited before its namespace is taken down.
    void TearDown() override {
        if (runtime_) {
            state().stopDiscovery(false);
            // Lets events that follow the stop run while the state still exists.
            waitFor([] { return false; }, 200);
        }
        // The view model drops its pointer before the runtime destroys the state behind it.
        windowState_.setAppState(nullptr);
        runtime_.reset();
        // Without the return, the next test would start in this plant's namespace and save that
        // one as its original.
        if (originalNamespace_ >= 0) {
            EXPECT_EQ(::setns(originalNamespace_, CLONE_NEWNET), 0);
            ::close(originalNamespace_);
        }
        unsetenv("VANTOREL_SOCKET");
        if (service_ > 0) {
            ::kill(service_, SIGTERM);
            // waitpid blocks until the service has exited and reaps it, so no zombie is left.
            int status = 0;
            ::waitpid(service_, &status, 0);
        }
    }

    // Valid only between the creation of runtime_ in SetUp and its reset in TearDown.
    quillmont::ProfinetAppState& state() { return runtime_->state(); }

    /// Starts discovery and waits for the plant's identified stations and captured frames.
    void discover() {
        state().startDiscovery();
        ASSERT_TRUE(waitFor(
            [&] { return identifiedStations(state()) >= 6 && !state().capturedFrames().empty(); },
            20000))
            << "stations: " << state().stations().size()
            << ", frames: " << state().capturedFrames().size()
            << ", error: " << state().errorText().toStdString();
    }

    /// Runs a command outside the namespace and returns its output; fails the test on a
    /// non-zero exit.
    std::string run(const std::string& command) {
        const auto [status, output] = runCommand(command);
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions cannot be used in a
        // function that returns a value.
        EXPECT_EQ(status, 0) << command << ": " << output;
        return output;
    }

    std::unique_ptr<LabPlant> plant_;
    QTemporaryDir folder_;
    // Stays -1 until the fork, and a failed fork also yields -1, so only a positive value is ever
    // signalled.
    pid_t service_ = -1;
    int originalNamespace_ = -1;
    std::unique_ptr<quillmont::ProfinetAppStateRuntime> runtime_;
    quillmont::ContentViewModel windowState_;
};

TEST_F(ApplicationLab, ExportsTheDiscoveredPlant) {
    discover();
    quillmont::DiagnosticsViewModel diagnostics;
    diagnostics.setContent(&windowState_);
    // Stands in for the save dialog: each export lands in the test's folder under its suggested
    // name, which the checks below rely on.
    windowState_.chooseSaveLocation = [&](const QString& name, const QString&) {
        return folder_.filePath(name);
    };
    diagnostics.exportInventoryCSV();
    diagnostics.exportInventoryJSON();
    ASSERT_TRUE(diagnostics.canExportCapturedFrames());
    // Discovery goes on; the file holds the frames of the moment of the press.
    const auto exportedFrames = state().capturedFrames().size();
    diagnostics.exportCapturedFrames();
    ASSERT_TRUE(windowState_.exportError().isEmpty()) << windowState_.exportError().toStdString();
    const auto stations = state().stations().size();

    // The CSV reads as a table with a header and one row per station, all of equal width.
    const auto csvPath = folder_.filePath("profinet-inventory.csv").toStdString();
    // Prints the row count and the number of distinct row widths. Six stations with equally wide
    // rows give "7 1".
    const auto table =
        run("python3 -c " +
            shellQuoted("import csv, sys\n"
                        "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))\n"
                        "print(len(rows), len({len(row) for row in rows}))") +
            " " + shellQuoted(csvPath));
    EXPECT_EQ(table, std::to_string(stations + 1) + " 1\n");

    // The JSON loads, with every station.
    QFile json(folder_.filePath("profinet-inventory.json"));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    QJsonParseError error{};
    const auto document = QJsonDocument::fromJson(json.readAll(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    // A missing "stations" key reads as an empty array, so it fails this comparison instead of
    // passing unnoticed.
    EXPECT_EQ(static_cast<std::size_t>(document.object().value("stations").toArray().size()),
              stations);

    // The capture opens in Wireshark's dissectors: every frame the state held, DCP and LLDP
    // among them, nothing malformed.
    if (std::system("command -v tshark >/dev/null 2>&1") != 0) {
        // The skip leaves the test at this point, after the CSV and JSON checks have already run.
        GTEST_SKIP() << "tshark is not installed; the capture file was not dissected";
    }
    const auto pcapPath = folder_.filePath("profinet-diagnostics.pcap").toStdString();
    // Points tshark at the test's folder as its home, for that one command only.
    const auto home = "HOME=" + shellQuoted(folder_.path().toStdString()) + " ";
    // tshark's own warnings (running as root) stay out of the decoded fields.
    const auto protocols = run("(" + home + "tshark -r " + shellQuoted(pcapPath) +
                               " -T fields -e frame.protocols 2>/dev/null)");
    std::istringstream lines(protocols);
    std::size_t frames = 0;
    bool dcp = false;
    bool lldp = false;
    // tshark prints one line per frame, so counting lines counts frames. Each line is the frame's
    // protocol chain, in which the dissector names are searched.
    for (std::string line; std::getline(lines, line); ++frames) {
        dcp = dcp || line.find("pn_dcp") != std::string::npos;
        lldp = lldp || line.find("lldp") != std::string::npos;
    }
    EXPECT_EQ(frames, exportedFrames);
    EXPECT_TRUE(dcp) << protocols;
    EXPECT_TRUE(lldp) << protocols;
    // The filter prints the numbers of malformed frames only, so empty output means there are
    // none.
    EXPECT_EQ(run("(" + home + "tshark -r " + shellQuoted(pcapPath) +
                  " -Y '_ws.malformed' -T fields -e frame.number 2>/dev/null)"),
              "");
}

TEST_F(ApplicationLab, TheSheetSetsAStaticAddressWithAnAlias) {
    const auto adapter = QString::fromStdString(plant_->adapter());
    quillmont::LocalIPv4ConfigurationViewModel sheet;
    sheet.setAppState(&state());
    // Naming the interface fills the sheet with the adapter's current setup, which the next three
    // checks read.
    sheet.setInterfaceName(adapter);
    EXPECT_EQ(sheet.mode(), "staticIPv4");
    EXPECT_EQ(sheet.ipAddress(), "192.168.0.100");
    EXPECT_EQ(sheet.prefixLength(), "24");
    sheet.setIPAddress("192.168.0.150");
    sheet.addAlias();
    // The sheet's setters find an alias by its id, written without braces, not by its row
    // position.
    const auto alias = sheet.aliases()->rows().front().id.toString(QUuid::WithoutBraces);
    sheet.setAliasIPAddress(alias, "10.77.0.1");
    sheet.setAliasPrefixLength(alias, "16");
    ASSERT_TRUE(sheet.canApply()) << sheet.validationText().toStdString();
    sheet.apply();
    // The outcome of apply arrives later through events, so the feedback is awaited before its
    // text is read.
    ASSERT_TRUE(waitFor([&] { return sheet.hasApplyFeedback(); }, 10000));
    EXPECT_EQ(sheet.applyFeedbackSeverity(), "info") << sheet.applyFeedbackMessage().toStdString();
    EXPECT_EQ(sheet.applyFeedbackMessage(),
              "Rechner-IP auf " + adapter + " wurde auf 192.168.0.150 geändert.");
    EXPECT_EQ(sheet.cancelButtonText(), "Schließen");

    const auto output = run("ip -n " + plant_->engineeringNamespace() + " -j address show dev " +
                            plant_->adapter());
    // With exceptions turned off, unreadable output becomes a discarded value that fails the array
    // check below and is printed.
    const auto links = nlohmann::json::parse(output, nullptr, false);
    ASSERT_TRUE(links.is_array() && links.size() == 1) << output;
    std::vector<std::string> addresses;
    for (const auto& address : links[0].value("addr_info", nlohmann::json::array())) {
        if (address.value("family", "") == "inet") {
            addresses.push_back(address.value("local", "") + "/" +
                                std::to_string(address.value("prefixlen", 0)));
        }
    }
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), "192.168.0.150/24"), addresses.end())
        << output;
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), "10.77.0.1/16"), addresses.end())
        << output;
    // The former address must be gone: the new one replaces it rather than joining it.
    EXPECT_EQ(std::find(addresses.begin(), addresses.end(), "192.168.0.100/24"), addresses.end())
        << output;
}

TEST_F(ApplicationLab, ATaggedVLANFromTheSettingsWindowReachesTheNextDiscovery) {
    discover();
    quillmont::ScanSettingsViewModel settings;
    settings.setAppState(&state());
    settings.setVLANText("10");
    ASSERT_TRUE(settings.apply()) << settings.validationError().toStdString();
    EXPECT_EQ(state().scanSettings().taggedVLANIDs, std::vector<uint16_t>{10});

    // Saving restarts discovery, whose Identify bursts now go out tagged with VLAN 10 as well.
    const auto taggedIdentify = [&] {
        // The plant's own log shows what reached the wire. Frames must come from the adapter's
        // MAC, and an entry without a VLAN reads as -1, so untagged bursts do not match.
        for (const auto& entry : plant_->frameLog()) {
            if (entry.value("source", "") == plant_->adapterMAC() &&
                entry.value("service", "") == "identify" && entry.value("vlan", -1) == 10) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(waitFor(taggedIdentify, 15000));
    EXPECT_TRUE(state().isDiscoveryRunning());
}

} // namespace
} // namespace profinet::lab
