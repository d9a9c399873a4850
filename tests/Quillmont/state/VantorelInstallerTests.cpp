// The installer's decisions over a fake systemctl and pkexec on PATH: no test touches the
// machine's units. The fakes log every call and answer from files the test writes.

#include "state/VantorelInstaller.hpp"

#include "protocol/VantorelConstants.hpp"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <ostream>

namespace {

namespace installer = quillmont::VantorelInstaller;
using installer::ErrorCase;
using installer::Status;

// The two units have different roles in these tests: the socket unit is the one enabled, the
// service unit the one restarted after its executable changed.
const QString socketUnit = QString::fromStdString(profinet::VantorelConstants::socketUnitName());
const QString serviceUnit = QString::fromStdString(profinet::VantorelConstants::serviceUnitName());

// Creates missing parent folders and replaces any earlier content. A failed ASSERT here marks the
// test as failed but returns only from this helper, so the calling test goes on.
void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// A missing file reads as empty text, so calls() gives an empty list when no fake program has run
// yet.
QString readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Gives each test fresh fake programs, a folder of its own for the installation and no stored
// fingerprint. A test sets the scene by writing files beside the scripts, calls the installer,
// then reads the log. Files left out have defaults: pkexec runs its command, enable and restart
// succeed, and enable leaves the state "enabled", but show fails.
class FakeSystemd : public ::testing::Test {
protected:
    QTemporaryDir folder;
    // The tests never change the environment (threads may read it): the run's main puts the
    // folder of fake programs at the head of PATH and names the service's socket.
    const QString fakeFolder = QString::fromLocal8Bit(qgetenv("PATH").split(':').first());
    const QString socketPath = qEnvironmentVariable("VANTOREL_SOCKET");
    quillmont::VantorelInstaller::Installation installation;

    QString fake(const QString& name) const { return QDir(fakeFolder).filePath(name); }

    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(fakeFolder.endsWith("/fake-bin")) << "PATH does not start with the fakes";
        ASSERT_FALSE(socketPath.isEmpty());
        // The fake folder and the socket path are the same for the whole run, so an answer file or
        // socket left by an earlier test would change the decisions here. This must come before
        // the scripts are written, as it deletes the folder they go into.
        removeFakesAndSocket();
        // systemctl: "is-enabled" prints the state file; "enable --now" writes the state named
        // in enable-result (or fails with enable-exit); every call is logged.
        writeFile(fake("systemctl"), QByteArray(R"SH(#!/bin/sh
dir=$(dirname "$0")
echo "systemctl $*" >> "$dir/log"
case "$1" in
is-enabled)
    state=$(cat "$dir/state" 2>/dev/null)
    echo "$state"
    [ "$state" = enabled ] && exit 0 || exit 1 ;;
enable)
    code=$(cat "$dir/enable-exit" 2>/dev/null || echo 0)
    [ "$code" = 0 ] || { echo "Failed to enable unit: Access denied" >&2; exit "$code"; }
    cp "$dir/enable-result" "$dir/state" 2>/dev/null || echo enabled > "$dir/state"
    exit 0 ;;
show)
    [ -f "$dir/show" ] || { echo "Failed to connect to bus" >&2; exit 1; }
    cat "$dir/show"
    exit 0 ;;
restart)
    code=$(cat "$dir/restart-exit" 2>/dev/null || echo 0)
    [ "$code" = 0 ] || { echo "Job for unit failed." >&2; exit "$code"; }
    exit 0 ;;
esac
exit 1
)SH"));
        // pkexec: exits with pkexec-exit when it is set (126 dismissed, 127 refused), else runs
        // its arguments.
        writeFile(fake("pkexec"), QByteArray(R"SH(#!/bin/sh
dir=$(dirname "$0")
echo "pkexec $*" >> "$dir/log"
if [ -f "$dir/pkexec-exit" ]; then exit "$(cat "$dir/pkexec-exit")"; fi
PATH="$dir:$PATH" exec "$@"
)SH"));
        ::chmod(fake("systemctl").toLocal8Bit().constData(), 0755);
        ::chmod(fake("pkexec").toLocal8Bit().constData(), 0755);
        // The prefix lies in this test's own temporary folder, and nothing is in it until
        // install() writes the files.
        installation.applicationDirectory = folder.filePath("prefix/bin");
        // The fingerprint lives in the application settings, which outlast a single test. Without
        // this, a test could start with an executable that already counts as registered.
        QSettings().remove(installer::registeredFingerprintKey);
    }
    void TearDown() override {
        removeFakesAndSocket();
        QSettings().remove(installer::registeredFingerprintKey);
    }
    void removeFakesAndSocket() {
        QDir(fakeFolder).removeRecursively();
        QFile::remove(socketPath);
    }

    // Writes the two files that make the installation count as present. The content "binary" is 6
    // bytes long, and the fingerprint test expects that size.
    void install() {
        writeFile(installation.serviceExecutablePath(), "binary");
        writeFile(installation.socketUnitPath(), "[Socket]\n");
    }
    // Sets what "systemctl is-enabled" prints. The shell drops the line break when it reads the
    // file, and the fake exits with 0 for "enabled" alone, with 1 for other states.
    void setState(const QByteArray& state) { writeFile(fake("state"), state + "\n"); }
    // One entry for each logged call, in order. A privileged command that runs leaves two: "pkexec
    // systemctl restart ..." and then "systemctl restart ..." from the program it starts. When
    // pkexec-exit is set, only the first appears.
    QStringList calls() const { return readFile(fake("log")).split('\n', Qt::SkipEmptyParts); }
};

// One row of the enable table: the scene before ensureEnabled (files present, unit state, how
// pkexec and enable answer) and the outcome. An empty pkexecExit lets the command run, and an
// empty enableResult makes a successful enable end in "enabled". expectsEnable means that the
// privileged command was asked for, even if it was then refused.
struct EnableCase {
    const char* name;
    bool installed;
    QByteArray state;
    std::optional<int> pkexecExit;
    std::optional<QByteArray> enableResult;
    std::optional<ErrorCase> expectedError;
    bool expectsEnable;
};

/// Each case reads as its name in test listings and failures.
void PrintTo(const EnableCase& testCase, std::ostream* out) { *out << testCase.name; }

class EnsureEnabled : public FakeSystemd, public ::testing::WithParamInterface<EnableCase> {};

TEST_P(EnsureEnabled, Decides) {
    const auto& scenario = GetParam();
    if (scenario.installed)
        install();
    setState(scenario.state);
    if (scenario.pkexecExit)
        writeFile(fake("pkexec-exit"), QByteArray::number(*scenario.pkexecExit));
    if (scenario.enableResult)
        writeFile(fake("enable-result"), *scenario.enableResult + "\n");
    const auto outcome = installer::ensureEnabled(installation);
    if (scenario.expectedError) {
        // Must stop the test on failure, because error() may be read only when the outcome holds
        // no success.
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().kind, *scenario.expectedError);
        EXPECT_FALSE(outcome.error().localizedDescription().isEmpty());
    } else {
        // The message after << is evaluated only when the check fails, so error() isn't touched on
        // a success.
        EXPECT_TRUE(outcome) << outcome.error().localizedDescription().toStdString();
    }
    // Compares whole log entries, so the fake systemctl's own line, which lacks the "pkexec" in
    // front, can't satisfy it.
    const bool enableAsked = calls().contains("pkexec systemctl enable --now " + socketUnit);
    EXPECT_EQ(enableAsked, scenario.expectsEnable) << calls().join(" | ").toStdString();
    // The fingerprint is stored once the enable command has run, whatever state follows.
    // StillNotEnabled therefore has one although it ends in an error, while PromptDismissed has
    // none because pkexec ran nothing, and AlreadyEnabled has none because nothing was asked.
    EXPECT_EQ(QSettings().contains(installer::registeredFingerprintKey),
              scenario.expectsEnable && !scenario.pkexecExit);
}

// In StillNotEnabled the enable itself succeeds but copies "masked" into the state file, so only a
// second look at the state can find the error. UnitMissing and Masked fail before any prompt,
// since their state isn't one that enabling is tried on. The names become part of the test names,
// so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, EnsureEnabled,
    ::testing::Values(
        EnableCase{"NotInstalled", false, "disabled", {}, {}, ErrorCase::notBundled, false},
        EnableCase{"AlreadyEnabled", true, "enabled", {}, {}, std::nullopt, false},
        EnableCase{"DisabledGetsEnabled", true, "disabled", {}, {}, std::nullopt, true},
        EnableCase{"PromptDismissed", true, "disabled", 126, {}, ErrorCase::requiresApproval, true},
        EnableCase{"PolkitRefused", true, "disabled", 127, {}, ErrorCase::requiresApproval, true},
        EnableCase{"StillNotEnabled", true, "disabled", {}, "masked", ErrorCase::unavailable, true},
        EnableCase{"UnitMissing", true, "not-found", {}, {}, ErrorCase::notFound, false},
        EnableCase{"Masked", true, "masked", {}, {}, ErrorCase::unavailable, false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(FakeSystemd, StatusTexts) {
    // The unit already reads as enabled, yet without the installed files the text still says that
    // an installed application is needed: the files are checked ahead of the state.
    setState("enabled");
    EXPECT_EQ(installer::statusText(installation),
              "Nicht verfügbar – installierte Anwendung erforderlich");
    install();
    EXPECT_EQ(installer::statusText(installation), "Aktiviert – Verbindung wird beim Scan geprüft");
    setState("disabled");
    EXPECT_EQ(installer::statusText(installation), "Noch nicht aktiviert");
    setState("not-found");
    EXPECT_EQ(installer::statusText(installation),
              "Dienst nicht in der installierten Anwendung gefunden");
    setState("masked");
    EXPECT_EQ(installer::statusText(installation), "Status unbekannt");
}

TEST_F(FakeSystemd, AFailedEnableCarriesTheSystemsText) {
    install();
    setState("disabled");
    // The fake pkexec replaces itself with systemctl, so the exit code 1 and the error text reach
    // the installer unchanged. The expected description is that text without its line break.
    writeFile(fake("enable-exit"), "1");
    const auto outcome = installer::registerService(installation);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind, ErrorCase::system);
    EXPECT_EQ(outcome.error().localizedDescription(), "Failed to enable unit: Access denied");
}

TEST_F(FakeSystemd, ChangedExecutableRestartsTheServiceOnce) {
    // No show file is written in this test, so the fake can't tell when the service started. An
    // unknown start leads to a restart when the fingerprint differs.
    install();
    setState("enabled");
    ASSERT_TRUE(installer::serviceExecutableFingerprint(installation));
    // No stored fingerprint counts as changed.
    auto refreshed = installer::refreshRegistrationIfNeeded(installation);
    ASSERT_TRUE(refreshed);
    EXPECT_TRUE(*refreshed);
    EXPECT_TRUE(calls().contains("pkexec systemctl restart " + serviceUnit));
    EXPECT_EQ(QSettings().value(installer::registeredFingerprintKey).toString(),
              *installer::serviceExecutableFingerprint(installation));

    // Drops the first refresh's entries, so a restart found below could only come from the second
    // one, where the fingerprint is unchanged.
    QFile::remove(fake("log"));
    refreshed = installer::refreshRegistrationIfNeeded(installation);
    ASSERT_TRUE(refreshed);
    EXPECT_FALSE(*refreshed);
    EXPECT_TRUE(calls().filter("restart").isEmpty());

    // A newer build: other size.
    writeFile(installation.serviceExecutablePath(), "a newer binary");
    // The restart now fails after pkexec has let it through, so the error carries systemctl's text
    // and the stored fingerprint must stay as it was.
    writeFile(fake("restart-exit"), "1");
    const QString before = QSettings().value(installer::registeredFingerprintKey).toString();
    refreshed = installer::refreshRegistrationIfNeeded(installation);
    ASSERT_FALSE(refreshed);
    EXPECT_EQ(refreshed.error().localizedDescription(), "Job for unit failed.");
    EXPECT_EQ(QSettings().value(installer::registeredFingerprintKey).toString(), before)
        << "a failed restart keeps the old fingerprint, so the next start tries again";
}

// Whether a changed executable needs the privileged restart depends on the running service:
// systemd starts the new executable anyway at the socket's next activation. An install keeps the
// build's modification time, so only the executable's status-change time tells when it was put
// in place.
struct RestartCase {
    const char* name;
    /// The service's main PID and start, in milliseconds after the executable's status change
    /// (negative: before it); none when systemd cannot tell.
    std::optional<std::pair<int, int>> mainPIDAndStartAfterChange;
    /// The executable's modification time, in seconds before its status change.
    int modifiedBeforeChange;
    bool expectsRestart;
};

void PrintTo(const RestartCase& scenario, std::ostream* stream) {
    *stream << scenario.name;
}

// Whole microseconds, the unit of systemd's monotonic timestamps; the rest of the nanoseconds is
// cut off. For example, 2 s and 1,500 ns give 2,000,001.
long long microseconds(const timespec& time) {
    return static_cast<long long>(time.tv_sec) * 1'000'000LL + time.tv_nsec / 1000;
}

class RestartOnChange : public FakeSystemd, public ::testing::WithParamInterface<RestartCase> {};

// Rebuilds the timing of a case on a real file: set the modification time, read the status-change
// time that this produced, and place the service's start relative to it. The order matters, as a
// later write to the executable would move the change time.
TEST_P(RestartOnChange, Decides) {
    const auto& scenario = GetParam();
    install();
    setState("enabled");
    const QByteArray executable = installation.serviceExecutablePath().toLocal8Bit();
    const auto modified = std::time(nullptr) - scenario.modifiedBeforeChange;
    utimbuf times{modified, modified};
    // utime() sets the status-change time to now; the service's start is placed against it.
    ASSERT_EQ(::utime(executable.constData(), &times), 0);
    // The word struct is needed because the function stat hides the type of the same name.
    struct stat status {};
    ASSERT_EQ(::stat(executable.constData(), &status), 0);
    // Without a value no show file is written, so the fake "systemctl show" fails as it would with
    // no bus to talk to.
    if (scenario.mainPIDAndStartAfterChange) {
        const auto [mainPID, startAfterChange] = *scenario.mainPIDAndStartAfterChange;
        const long long startedWall = microseconds(status.st_ctim) + startAfterChange * 1000LL;
        timespec wall{};
        ::clock_gettime(CLOCK_REALTIME, &wall);
        // A start after the change lies a moment ahead: let it pass.
        if (startedWall > microseconds(wall)) {
            ::usleep(static_cast<useconds_t>(startedWall - microseconds(wall)));
        }
        timespec monotonic{};
        ::clock_gettime(CLOCK_REALTIME, &wall);
        ::clock_gettime(CLOCK_MONOTONIC, &monotonic);
        // Moves the start from the wall clock to the monotonic clock by its age. If the start was
        // at wall time 1000.100 s and it is now 1000.150 s, with the monotonic clock at 500.000 s,
        // the age is 0.050 s and the result 499,950,000 microseconds. A main PID of 0 means that
        // no service runs, so its start is 0.
        const long long started =
            mainPID == 0 ? 0 : microseconds(monotonic) - (microseconds(wall) - startedWall);
        writeFile(fake("show"), "MainPID=" + QByteArray::number(mainPID) +
                                    "\nExecMainStartTimestampMonotonic=" +
                                    QByteArray::number(started) + "\n");
    }

    const auto refreshed = installer::refreshRegistrationIfNeeded(installation);
    ASSERT_TRUE(refreshed) << refreshed.error().localizedDescription().toStdString();
    EXPECT_EQ(*refreshed, scenario.expectsRestart);
    EXPECT_EQ(calls().contains("pkexec systemctl restart " + serviceUnit),
              scenario.expectsRestart)
        << calls().join(" | ").toStdString();
    // No other privileged command may run either, so the user sees no password prompt when the
    // restart is skipped.
    EXPECT_EQ(calls().filter("pkexec").isEmpty(), !scenario.expectsRestart);
    EXPECT_EQ(QSettings().value(installer::registeredFingerprintKey).toString(),
              *installer::serviceExecutableFingerprint(installation))
        << "the new executable is known either way";
}

// In ModifiedBeforeTheStartChangedAfterIt the file was modified 100 s before its status change and
// the service started 10 s before it. The start is thus 90 s later than the modification time, and
// a comparison with that time alone would wrongly skip the restart.
INSTANTIATE_TEST_SUITE_P(
    Table, RestartOnChange,
    ::testing::Values(
        RestartCase{"NotRunning", std::pair{0, 0}, 100, false},
        RestartCase{"StartedAfterTheChange", std::pair{42, 100}, 100, false},
        // An install between the service's start and now: the build's time came along.
        RestartCase{"ModifiedBeforeTheStartChangedAfterIt", std::pair{42, -10'000}, 100, true},
        RestartCase{"StartedBeforeTheChange", std::pair{42, -100'000}, 10, true},
        RestartCase{"StartUnknown", std::nullopt, 10, true}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// With no stored fingerprint the executable counts as changed, yet a unit that isn't enabled is
// left alone without a prompt.
TEST_F(FakeSystemd, NoRestartWhileNotEnabled) {
    install();
    setState("disabled");
    const auto refreshed = installer::refreshRegistrationIfNeeded(installation);
    ASSERT_TRUE(refreshed);
    EXPECT_FALSE(*refreshed);
    EXPECT_TRUE(calls().filter("pkexec").isEmpty());
}

TEST_F(FakeSystemd, FingerprintFormAndLinkedPath) {
    install();
    const QByteArray executable = installation.serviceExecutablePath().toLocal8Bit();
    // A fixed modification time makes the whole fingerprint predictable: the resolved prefix, the
    // size 6 and the time in seconds, as in "/tmp/x/prefix-6-1700000000.0".
    utimbuf times{1'700'000'000, 1'700'000'000};
    ASSERT_EQ(::utime(executable.constData(), &times), 0);
    const auto fingerprint = installer::serviceExecutableFingerprint(installation);
    ASSERT_TRUE(fingerprint);
    EXPECT_EQ(*fingerprint,
              QFileInfo(folder.filePath("prefix")).canonicalFilePath() + "-6-1700000000.0");

    // Links in the path are resolved first, so starting the same installation through a link
    // doesn't look like a changed executable.
    ASSERT_TRUE(QFile::link(folder.filePath("prefix"), folder.filePath("linked")));
    quillmont::VantorelInstaller::Installation linked{folder.filePath("linked/bin")};
    EXPECT_EQ(installer::serviceExecutableFingerprint(linked), fingerprint);

    QFile::remove(installation.serviceExecutablePath());
    EXPECT_FALSE(installer::serviceExecutableFingerprint(installation));
}

// Nothing is installed and the unit is unknown to systemd, but a socket that accepts connections
// outweighs both, and no prompt appears.
TEST_F(FakeSystemd, AServiceStartedByHandCountsAsEnabled) {
    const QByteArray path = socketPath.toLocal8Bit();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies the path without its terminator; the zeroed address supplies it.
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // A socket that is bound but not listening refuses connections. Nothing needs to accept them
    // here: the kernel completes a connection while it waits in the queue.
    ASSERT_EQ(::listen(listener, 4), 0);
    setState("not-found");
    EXPECT_TRUE(installer::ensureEnabled(installation));
    EXPECT_EQ(installer::status(installation), Status::enabled);
    EXPECT_EQ(installer::statusText(installation), "Aktiviert – Verbindung wird beim Scan geprüft");
    EXPECT_TRUE(calls().filter("pkexec").isEmpty());
    ::close(listener);
}

} // namespace

namespace {

TEST_F(FakeSystemd, ASocketThatRefusesTheUserAsksToJoinTheServiceGroup) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root passes the socket's file permissions";
    const QByteArray path = socketPath.toLocal8Bit();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    // On Linux, connecting to a Unix socket needs write permission on its file. Mode 0 makes the
    // attempt fail with a permission error although a listener is there, which sets this case
    // apart from a service that isn't running.
    ASSERT_EQ(::chmod(path.constData(), 0), 0);
    // With the files present and the unit enabled, the socket's permissions are the only thing
    // left to cause the error.
    install();
    setState("enabled");
    const auto outcome = installer::ensureEnabled(installation);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind, ErrorCase::notInServiceGroup);
    // The text must hold both the command and the hint about the next login, because a session
    // keeps the groups it got when the user logged in.
    EXPECT_TRUE(outcome.error().localizedDescription().contains("usermod -aG quillmont"));
    EXPECT_TRUE(outcome.error().localizedDescription().contains("nächsten Anmeldung"));
    ::close(listener);
}

} // namespace
