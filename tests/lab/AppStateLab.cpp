/*
 * Builds the surroundings in which the application state can be tested against a real service, and
 * offers helpers to wait for results. The constructor brings up the plant, private settings, the
 * service process, the thread's namespace and finally the state, and stops at the first failure
 * with a text in error_. The destructor undoes those steps that were reached, starting with the
 * state. Tests must check error() before using state(), which dereferences a runtime that exists
 * only after full success. Waiting pumps Qt events on the calling thread, so state changes happen
 * inside waitFor.
 */
#include "AppStateLab.hpp"

#include <QElapsedTimer>
#include <QSettings>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace profinet::lab {

bool waitFor(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds returns true without
    // handling any events. A slow condition or event handler can stretch the wait beyond the
    // limit.
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

const ProfinetStation* shownStationWithMAC(const quillmont::ProfinetAppState& state,
                                           const std::string& mac) {
    for (const auto& station : state.stations()) {
        // The first match wins. The pointer leads into the state's own list, so look the station
        // up again after pumping events.
        if (quillmont::ProfinetAppState::stationMACAddresses(station).contains(mac))
            return &station;
    }
    return nullptr;
}

nlohmann::json simulatedDeviceState(const LabPlant& plant, const std::string& mac) {
    for (const auto& device : plant.state().value("devices", nlohmann::json::array())) {
        if (device.value("mac", "") == mac)
            return device;
    }
    return {};
}

std::string awaitSimulatedValue(const LabPlant& plant, const std::string& mac,
                                const std::string& pointer, const std::string& awaited) {
    std::string value;
    // The outcome of the wait is ignored on purpose: the last value read is returned, so a failed
    // comparison shows what the simulator really held.
    waitFor(
        [&] {
            const auto device = simulatedDeviceState(plant, mac);
            const nlohmann::json::json_pointer at(pointer);
            // An unknown device, a missing path and a value that is not text all read as an empty
            // string and do not throw.
            value = device.contains(at) && device[at].is_string() ? device[at].get<std::string>()
                                                                   : std::string();
            return value == awaited;
        },
        2000);
    return value;
}

quillmont::NetworkServiceInstaller answeringService() {
    quillmont::NetworkServiceInstaller installer;
    installer.ensureEnabled = [] {
        return tl::expected<void, quillmont::VantorelInstaller::Error>();
    };
    installer.registerService = installer.ensureEnabled;
    installer.refreshRegistrationIfNeeded = [] {
        return tl::expected<bool, quillmont::VantorelInstaller::Error>(false);
    };
    installer.statusText = [] {
        return QStringLiteral("Aktiviert – Verbindung wird beim Scan geprüft");
    };
    installer.canActivate = [] { return false; };
    return installer;
}

namespace {

// QCoreApplication keeps references to argc and argv, so they need static storage to outlive it.
int applicationArgc = 1;
char applicationName[] = "LabTests";
char* applicationArgv[] = {applicationName, nullptr};

} // namespace

AppStateLab::AppStateLab(const std::string& plantName, LabPlantOptions options)
    : plant_(LabPlant::plantFile(plantName), std::move(options)) {
    if (!plant_.isUp()) {
        error_ = "the plant did not come up: " + plant_.error();
        return;
    }
    if (!settingsFolder_.isValid()) {
        error_ = "no temporary settings folder";
        return;
    }
    // Settings of this test only. (The run's main gave it a configuration folder of its own.)
    for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat})
        for (const auto scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, settingsFolder_.path());
    QCoreApplication::setOrganizationName("QuillmontLabTests");
    QCoreApplication::setApplicationName("AppStateLab");
    // A test that shows views brings its own (graphical) application.
    if (QCoreApplication::instance() == nullptr)
        application_ = std::make_unique<QCoreApplication>(applicationArgc, applicationArgv);

    socket_ = settingsFolder_.filePath("service.sock").toStdString();
    service_ = ::fork();
    if (service_ == 0) {
        // The child replaces itself with ip, which in turn runs the service in the same process.
        // The PID from fork is thus the service's own, and the signal sent at the end reaches it.
        // execlp returns only on failure, and _exit then ends the child without running the
        // parent's cleanup.
        const std::string binary = std::string(std::getenv("QUILLMONT_BIN_DIR")) + "/Vantorel";
        ::execlp("ip", "ip", "netns", "exec", plant_.engineeringNamespace().c_str(), binary.c_str(),
                 "--socket", socket_.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The socket file appearing is the sign that the service is up; a failed fork skips the wait.
    if (service_ < 0 || !waitFor([&] { return std::filesystem::is_socket(socket_); }, 5000)) {
        error_ = "the service did not open its socket";
        return;
    }

    // Network namespaces belong to a thread, so the current one is kept open as the way back for
    // the destructor.
    originalNamespace_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (originalNamespace_ < 0 ||
        !joinNetworkNamespace("/var/run/netns/" + plant_.engineeringNamespace())) {
        error_ = "cannot enter the engineering namespace";
        return;
    }
    // Created after the thread has moved, since a netlink socket stays tied to the namespace in
    // which it was opened.
    runtime_ =
        std::make_unique<quillmont::ProfinetAppStateRuntime>(answeringService(), true, socket_);
}

AppStateLab::~AppStateLab() {
    if (runtime_) {
        // Let late answers of the service arrive and be dropped before the state goes.
        waitFor([] { return false; }, 300);
        runtime_.reset();
    }
    if (originalNamespace_ >= 0) {
        ::setns(originalNamespace_, CLONE_NEWNET);
        ::close(originalNamespace_);
    }
    // The check also guards kill: a PID of -1 would signal all processes the user may reach.
    // waitpid then collects the child, so the plant is torn down after the service has ended.
    if (service_ > 0) {
        ::kill(service_, SIGTERM);
        int status = 0;
        ::waitpid(service_, &status, 0);
    }
    // Runs after the state is gone, as its Qt objects need the application while they live.
    application_.reset();
}

bool AppStateLab::selectThePlantAdapter() {
    auto& current = state();
    const std::string adapter = plant_.adapter();
    const bool listed = waitFor(
        [&] {
            return std::any_of(current.interfaces().begin(), current.interfaces().end(),
                               [&](const auto& entry) { return entry.name == adapter; });
        },
        5000);
    // Selecting an adapter the state does not list yet would test something else, so the caller
    // gets false.
    if (!listed)
        return false;
    current.selectInterface(QString::fromStdString(adapter), false);
    return true;
}

bool AppStateLab::startDiscoveryOnThePlant() {
    if (!selectThePlantAdapter())
        return false;
    state().startDiscovery();
    return state().isDiscoveryRunning();
}

} // namespace profinet::lab
