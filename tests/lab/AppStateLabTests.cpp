// The application state against the real Vantorel in the demo plant: the state's thread joins
// the plant's engineering namespace, so its adapter list and its rtnetlink monitor see that
// namespace only, and the service runs there on a private socket.

#include "LabPlant.hpp"

#include "state/ProfinetAppStateRuntime.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace profinet::lab {
namespace {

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

bool hasAdapter(const quillmont::ProfinetAppState& state, const std::string& name) {
    return std::any_of(state.interfaces().begin(), state.interfaces().end(),
                       [&](const auto& adapter) { return adapter.name == name; });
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

TEST(AppStateLab, DiscoversThePlantAndFollowsAdapterChanges) {
    LabPlant plant(LabPlant::plantFile("demo.json"),
                   LabPlantOptions{std::chrono::milliseconds(1000), {}});
    ASSERT_TRUE(plant.isUp()) << plant.error();

    // Settings of this test only.
    QTemporaryDir settingsFolder;
    ASSERT_TRUE(settingsFolder.isValid());
    setenv("XDG_CONFIG_HOME", settingsFolder.path().toUtf8().constData(), 1);
    for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat})
        for (const auto scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, settingsFolder.path());
    QCoreApplication::setOrganizationName("QuillmontLabTests");
    QCoreApplication::setApplicationName("AppStateLab");
    int argc = 1;
    char name[] = "LabTests";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);

    const std::string socket = settingsFolder.filePath("service.sock").toStdString();
    const pid_t service = ::fork();
    if (service == 0) {
        const std::string binary = std::string(std::getenv("QUILLMONT_BIN_DIR")) + "/Vantorel";
        ::execlp("ip", "ip", "netns", "exec", plant.engineeringNamespace().c_str(), binary.c_str(),
                 "--socket", socket.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(service, 0);
    ASSERT_TRUE(waitFor([&] { return std::filesystem::is_socket(socket); }, 5000));
    setenv("VANTOREL_SOCKET", socket.c_str(), 1);

    const int original = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(original, 0);
    ASSERT_TRUE(joinNetworkNamespace("/var/run/netns/" + plant.engineeringNamespace()));
    {
        quillmont::ProfinetAppStateRuntime runtime(answeringService(), true);
        auto& state = runtime.state();
        const std::string adapter = plant.adapter();
        ASSERT_TRUE(waitFor([&] { return hasAdapter(state, adapter); }, 5000));
        state.selectInterface(QString::fromStdString(adapter), false);
        state.startDiscovery();
        EXPECT_TRUE(state.isDiscoveryRunning());
        EXPECT_TRUE(waitFor(
            [&] {
                return std::count_if(state.stations().begin(), state.stations().end(),
                                     [](const auto& station) {
                                         return station.interfaceIdentity.has_value();
                                     }) >= 6;
            },
            20000))
            << "stations: " << state.stations().size()
            << ", error: " << state.errorText().toStdString();

        // An adapter appearing and vanishing reaches the list through the monitor alone.
        ASSERT_EQ(runCommand("ip link add qmstate0 type veth peer name qmstate1").first, 0);
        EXPECT_TRUE(waitFor([&] { return hasAdapter(state, "qmstate0"); }, 5000));
        ASSERT_EQ(runCommand("ip link del qmstate0").first, 0);
        EXPECT_TRUE(waitFor([&] { return !hasAdapter(state, "qmstate0"); }, 5000));
        EXPECT_EQ(state.selectedInterfaceName().toStdString(), adapter);

        state.stopDiscovery(true);
        EXPECT_FALSE(state.isDiscoveryRunning());
        EXPECT_EQ(state.statusText(), "Erkennung gestoppt.");
        waitFor([] { return false; }, 300);
    }
    EXPECT_EQ(::setns(original, CLONE_NEWNET), 0);
    ::close(original);
    unsetenv("VANTOREL_SOCKET");
    ::kill(service, SIGTERM);
    int status = 0;
    ::waitpid(service, &status, 0);
}

} // namespace
} // namespace profinet::lab
