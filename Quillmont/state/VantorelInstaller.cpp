/*
 * Finds out whether the network service can be reached, and enables or restarts it through
 * systemd. The socket is probed first; only when it gives no answer do the status functions ask
 * systemctl, and changes go through pkexec. A fingerprint of the service executable is kept in
 * QSettings, so a later refresh can tell a replaced executable from the one last registered.
 * Failures come back as Error values. The calls block while a child process runs, up to the limits
 * set in run().
 */
#include "state/VantorelInstaller.hpp"

#include "state/ProfinetAppStateServices.hpp"

#include "protocol/VantorelConstants.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>

namespace quillmont::VantorelInstaller {

namespace {

namespace constants = profinet::VantorelConstants;

QString qstring(const std::string& text) {
    return QString::fromStdString(text);
}

// Keeps three results apart: not started, started but without a usable exit code (-1, after a
// timeout or a crash), and finished with the program's own code. The defaults describe the first,
// so run() can return early at any point.
struct ProcessOutcome {
    bool started = false;
    int exitCode = -1;
    QString output;
    QString errorOutput;
};

// systemctl and pkexec are found on PATH and given an argument vector; nothing passes through
// a shell. A hung call ends after 120 s (a polkit prompt waits for the user).
ProcessOutcome run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    ProcessOutcome outcome;
    if (!process.waitForStarted(5000))
        return outcome;
    outcome.started = true;
    if (!process.waitForFinished(120'000)) {
        // The short wait after the kill lets the child be collected before QProcess is destroyed.
        // The outcome keeps exitCode -1 and empty texts, so callers see a failure and not a
        // refused approval.
        process.kill();
        process.waitForFinished(1000);
        return outcome;
    }
    // After a crash exitCode() has no meaning; -1 cannot be mistaken for success or for pkexec's
    // 126 and 127.
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    outcome.errorOutput = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return outcome;
}

// pkexec exits 126 when the user dismissed the prompt and 127 when polkit refused.
bool approvalMissing(const ProcessOutcome& outcome) {
    return outcome.exitCode == 126 || outcome.exitCode == 127;
}

// Picks the most telling text there is: standard error, then standard output, then a sentence
// built from `what`. A silent exit with code 1 gives "systemctl enable failed with exit status 1."
Error systemError(const ProcessOutcome& outcome, const QString& what) {
    if (!outcome.started)
        return Error{ErrorCase::system, what + ": pkexec was not found."};
    QString text = outcome.errorOutput.isEmpty() ? outcome.output : outcome.errorOutput;
    if (text.isEmpty())
        text = what + QStringLiteral(" failed with exit status ") +
               QString::number(outcome.exitCode) + ".";
    return Error{ErrorCase::system, text};
}

enum class SocketAccess { answers, refused, absent };

// A service started by hand on the configured socket (no systemd: the demonstration, CI)
// counts as enabled while it accepts connections. A socket that refuses this user (mode 0660,
// group "quillmont") means the user is not in the service's group.
SocketAccess socketAccess() {
    const std::string path = constants::socketPath();
    sockaddr_un address{};
    // The path must leave room for a terminating zero: with the 108 bytes of sun_path on Linux,
    // 107 characters fit. The zeroed address supplies that terminator after the memcpy. A path
    // that does not fit is treated like a missing socket.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return SocketAccess::absent;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return SocketAccess::absent;
    const int result =
        ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // Saved before close(), which may overwrite errno.
    const int error = errno;
    ::close(descriptor);
    if (result == 0)
        return SocketAccess::answers;
    // Only a permission error says that a socket exists but is closed to this user. Others, such
    // as ENOENT for a missing file or ECONNREFUSED for a socket nobody listens on, count as
    // absent, and ensureEnabled() then goes on to ask systemd.
    return error == EACCES || error == EPERM ? SocketAccess::refused : SocketAccess::absent;
}

bool serviceAnswers() {
    return socketAccess() == SocketAccess::answers;
}

// The service runs, but this user may not use its socket.
tl::expected<void, Error> serviceGroupCheck() {
    // An absent socket passes here; only a refusal is an error.
    if (socketAccess() == SocketAccess::refused)
        return tl::unexpected(Error{ErrorCase::notInServiceGroup, {}});
    return {};
}

// Judges by the printed word and not by the exit code, because `is-enabled` also exits non-zero
// for a unit that is merely disabled. Words not listed here, such as "masked" or "static", end as
// unknown.
Status systemdStatus() {
    const auto outcome = run(QStringLiteral("systemctl"),
                             {QStringLiteral("is-enabled"), qstring(constants::socketUnitName())});
    if (!outcome.started)
        return Status::unknown;
    if (outcome.output == QLatin1String("enabled"))
        return Status::enabled;
    if (outcome.output == QLatin1String("disabled"))
        return Status::notRegistered;
    // A missing unit can show up as a word on standard output or as a message on standard error,
    // so both are checked.
    if (outcome.output == QLatin1String("not-found") ||
        outcome.errorOutput.contains(QLatin1String("No such file"))) {
        return Status::notFound;
    }
    return Status::unknown;
}

// When the service unit's main process started, as a wall-clock time comparable with a file's
// status-change time; `notRunning` when it has no main process, nothing when systemd cannot
// tell. systemd keeps the start on the monotonic clock too, which a change of the wall clock
// since then does not falsify.
struct ServiceStart {
    bool notRunning = false;
    qint64 startedMSecsSinceEpoch = 0;
};

// Turns the start time on the monotonic clock into wall-clock time by way of the service's age.
// With the clock at 5,000,000,000 µs and a start at 4,400,000,000 µs the age is 600,000 ms, so the
// result is the current time minus ten minutes.
std::optional<ServiceStart> serviceStart() {
    const auto outcome =
        run(QStringLiteral("systemctl"),
            {QStringLiteral("show"), QStringLiteral("--property=MainPID"),
             QStringLiteral("--property=ExecMainStartTimestampMonotonic"),
             qstring(constants::serviceUnitName())});
    if (!outcome.started || outcome.exitCode != 0)
        return std::nullopt;
    std::optional<qint64> mainPID;
    std::optional<qint64> startedMicroseconds;
    // Each line reads "Name=value". The names are matched, so the order of the lines does not
    // matter, and lines without "=" or without a whole number are skipped.
    for (const auto& line : outcome.output.split(QLatin1Char('\n'))) {
        const auto separator = line.indexOf(QLatin1Char('='));
        bool valid = false;
        const qint64 value = line.mid(separator + 1).trimmed().toLongLong(&valid);
        if (separator < 0 || !valid)
            continue;
        const auto name = line.left(separator).trimmed();
        if (name == QLatin1String("MainPID"))
            mainPID = value;
        else if (name == QLatin1String("ExecMainStartTimestampMonotonic"))
            startedMicroseconds = value;
    }
    if (!mainPID)
        return std::nullopt;
    if (*mainPID == 0)
        return ServiceStart{true, 0};
    // A start time of zero means that none was recorded; computing with it would give the boot
    // time.
    if (!startedMicroseconds || *startedMicroseconds == 0)
        return std::nullopt;
    timespec monotonic{};
    ::clock_gettime(CLOCK_MONOTONIC, &monotonic);
    const qint64 nowMicroseconds =
        static_cast<qint64>(monotonic.tv_sec) * 1'000'000 + monotonic.tv_nsec / 1000;
    const qint64 ageMilliseconds = (nowMicroseconds - *startedMicroseconds) / 1000;
    return ServiceStart{false, QDateTime::currentMSecsSinceEpoch() - ageMilliseconds};
}

// When the file was last put in place: its status-change time, which every write, rename or
// link of it sets. The modification time does not tell: an install keeps the build's (CMake's
// install copies it, a package carries the time it was built), so a service started between the
// build and the install would look newer than the executable it is not running.
std::optional<qint64> statusChangeMSecsSinceEpoch(const QString& path) {
    // The word `struct` is needed because the function stat hides the type of the same name.
    // stat() follows links, so the time is that of the file a link points to.
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return static_cast<qint64>(status.st_ctim.tv_sec) * 1000 + status.st_ctim.tv_nsec / 1'000'000;
}

// Runs one systemctl command with administrator rights. A missing approval is kept apart from
// other failures, so the user is told to approve and try again instead of seeing a system message.
tl::expected<void, Error> privileged(const QStringList& systemctlArguments, const QString& what) {
    const auto outcome = run(QStringLiteral("pkexec"),
                             QStringList{QStringLiteral("systemctl")} + systemctlArguments);
    if (outcome.started && outcome.exitCode == 0)
        return {};
    if (approvalMissing(outcome))
        return tl::unexpected(Error{ErrorCase::requiresApproval, {}});
    return tl::unexpected(systemError(outcome, what));
}

} // namespace

QString Error::localizedDescription() const {
    switch (kind) {
    case ErrorCase::notBundled:
        return QStringLiteral("Der PROFINET-Netzwerkdienst fehlt. Installieren Sie die vollständig "
                              "gebaute App und versuchen Sie es erneut.");
    case ErrorCase::requiresApproval:
        return QStringLiteral("Der PROFINET-Netzwerkdienst benötigt eine Freigabe. Erlauben Sie "
                              "„Quillmont“ in der Passwortabfrage von polkit (Administrator-"
                              "Kennwort) und klicken Sie danach erneut auf „Anwenden“.");
    case ErrorCase::notFound:
        return QStringLiteral("Linux findet den eingebetteten PROFINET-Netzwerkdienst nicht. "
                              "Installieren Sie die App erneut.");
    case ErrorCase::unavailable:
        return QStringLiteral("Der PROFINET-Netzwerkdienst konnte nicht aktiviert werden. Prüfen "
                              "Sie die Freigabe mit „systemctl status ") +
               qstring(constants::socketUnitName()) + QStringLiteral("“.");
    case ErrorCase::notInServiceGroup:
        return QStringLiteral("Ihr Benutzerkonto gehört nicht zur Gruppe „quillmont“, die den "
                              "PROFINET-Netzwerkdienst verwenden darf. Fügen Sie es mit „sudo "
                              "usermod -aG quillmont ") +
               qEnvironmentVariable("USER", QStringLiteral("<Benutzername>")) +
               QStringLiteral("“ hinzu; die Änderung wirkt nach der nächsten Anmeldung.");
    case ErrorCase::system:
        return systemMessage;
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return systemMessage;
}

QString Installation::serviceExecutablePath() const {
    return QDir(applicationDirectory).filePath(QStringLiteral("Vantorel"));
}

// For the folder "/opt/app/bin" this gives "/opt/app/bin/../lib/systemd/system/" and the unit's
// name. The ".." stays in the path, which is enough for the existence check.
QString Installation::socketUnitPath() const {
    return QDir(applicationDirectory)
        .filePath(QStringLiteral("../lib/systemd/system/") + qstring(constants::socketUnitName()));
}

// The parent of the application's folder, so "/opt/app/bin" gives "/opt/app" when no links are
// involved. canonicalFilePath() returns an empty string for a folder that does not exist, and the
// result is then empty too.
QString Installation::canonicalRoot() const {
    const QString resolved =
        QFileInfo(QDir(applicationDirectory).filePath(QStringLiteral(".."))).canonicalFilePath();
    return QDir::cleanPath(resolved);
}

// Needs a living QCoreApplication, from which the folder is taken.
Installation Installation::current() {
    return Installation{QCoreApplication::applicationDirPath()};
}

bool isInAppBundle(const Installation& installation) {
    return QFileInfo(installation.serviceExecutablePath()).isFile() &&
           QFileInfo::exists(installation.socketUnitPath());
}

// Joins root, size and modification time, so a change in any of them gives a new fingerprint. A
// file of 1048576 bytes under "/opt/app", modified at 1700000000500 ms, gives
// "/opt/app-1048576-1700000000.5". The text is compared with the one in the settings, so changing
// its format makes every stored fingerprint count as outdated.
std::optional<QString> serviceExecutableFingerprint(const Installation& installation) {
    const QFileInfo executable(installation.serviceExecutablePath());
    if (!executable.isFile())
        return std::nullopt;
    const QDateTime modified = executable.lastModified();
    if (!modified.isValid())
        return std::nullopt;
    const double seconds = static_cast<double>(modified.toMSecsSinceEpoch()) / 1000.0;
    std::array<char, 64> buffer{};
    // to_chars ignores the locale, so the separator is a point on every system. It writes no
    // terminating zero, which is why the length is passed on below.
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), seconds,
                                       std::chars_format::fixed);
    QString time = QString::fromLatin1(buffer.data(), written.ptr - buffer.data());
    // A whole number of seconds prints without a point: 1700000000 becomes "1700000000.0".
    if (!time.contains(QLatin1Char('.')))
        time += QStringLiteral(".0");
    return installation.canonicalRoot() + QLatin1Char('-') +
           QString::number(static_cast<quint64>(executable.size())) + QLatin1Char('-') + time;
}

// The socket comes before systemd, so a service started by hand counts as enabled even when no
// unit is registered. The installation plays no part in the answer.
Status status(const Installation&) {
    if (serviceAnswers())
        return Status::enabled;
    return systemdStatus();
}

QString statusText(const Installation& installation) {
    // Probed once and reused, so both decisions below rest on the same answer. Missing installed
    // files matter only when nothing answers.
    const bool answers = serviceAnswers();
    if (!answers && !isInAppBundle(installation)) {
        return QStringLiteral("Nicht verfügbar – installierte Anwendung erforderlich");
    }
    switch (answers ? Status::enabled : systemdStatus()) {
    case Status::notRegistered:
        return QStringLiteral("Noch nicht aktiviert");
    case Status::enabled:
        return QStringLiteral("Aktiviert – Verbindung wird beim Scan geprüft");
    case Status::requiresApproval:
        return QStringLiteral("Freigabe über polkit (Administrator-Kennwort) erforderlich");
    case Status::notFound:
        return QStringLiteral("Dienst nicht in der installierten Anwendung gefunden");
    case Status::unknown:
        break;
    }
    return QStringLiteral("Status unbekannt");
}

tl::expected<void, Error> registerService(const Installation& installation) {
    if (!isInAppBundle(installation))
        return tl::unexpected(Error{ErrorCase::notBundled, {}});
    auto enabled = privileged(
        {QStringLiteral("enable"), QStringLiteral("--now"), qstring(constants::socketUnitName())},
        QStringLiteral("systemctl enable"));
    if (!enabled)
        return enabled;
    // Stored only after systemctl has succeeded, so the next refresh finds a match and asks for no
    // restart. If the executable's data cannot be read, registration still succeeds without a
    // stored fingerprint.
    if (const auto fingerprint = serviceExecutableFingerprint(installation)) {
        QSettings().setValue(registeredFingerprintKey, *fingerprint);
    }
    return {};
}

// Goes from the cheapest check to the costliest: an answering socket ends it at once, a refusing
// one cannot be helped by registering, and only an absent one leads to the installed files and
// systemd. The password prompt appears only for a unit that systemd reports as disabled.
tl::expected<void, Error> ensureEnabled(const Installation& installation) {
    switch (socketAccess()) {
    case SocketAccess::answers:
        return {};
    case SocketAccess::refused:
        return tl::unexpected(Error{ErrorCase::notInServiceGroup, {}});
    case SocketAccess::absent:
        break;
    }
    if (!isInAppBundle(installation))
        return tl::unexpected(Error{ErrorCase::notBundled, {}});
    switch (systemdStatus()) {
    case Status::notRegistered: {
        auto registered = registerService(installation);
        if (!registered)
            return registered;
        // The exit code of systemctl is not taken as proof; the unit must now report itself
        // enabled. The group check follows because the socket may exist only since this moment.
        if (systemdStatus() == Status::enabled)
            return serviceGroupCheck();
        return tl::unexpected(Error{ErrorCase::unavailable, {}});
    }
    case Status::enabled:
        return serviceGroupCheck();
    case Status::requiresApproval:
        return tl::unexpected(Error{ErrorCase::requiresApproval, {}});
    case Status::notFound:
        return tl::unexpected(Error{ErrorCase::notFound, {}});
    case Status::unknown:
        break;
    }
    return tl::unexpected(Error{ErrorCase::unavailable, {}});
}

// False means that no restart was made, whether none was needed or the state could not be judged;
// true means the service was restarted. An error comes only from the privileged restart.
tl::expected<bool, Error> refreshRegistrationIfNeeded(const Installation& installation) {
    // Asks systemd directly and not status(), which would also report a service started by hand as
    // enabled although the unit to restart may not be.
    if (!isInAppBundle(installation) || systemdStatus() != Status::enabled)
        return false;
    const auto fingerprint = serviceExecutableFingerprint(installation);
    if (!fingerprint)
        return false;
    if (QSettings().value(registeredFingerprintKey).toString() == *fingerprint &&
        QSettings().contains(registeredFingerprintKey)) {
        return false;
    }
    // The socket unit starts the installed executable at its next activation, so only a
    // service that was already running before the executable was put in place needs the restart
    // (and the password prompt that comes with it). Every other user of the machine just notes
    // the executable it now knows.
    if (const auto start = serviceStart()) {
        const auto installed = statusChangeMSecsSinceEpoch(installation.serviceExecutablePath());
        // With an executable put in place at 10:00, a service started at 10:05 already runs it and
        // only the fingerprint is stored; one started at 9:55 is restarted. If either time is
        // unknown, the code falls through to the restart.
        if (start->notRunning || (installed && start->startedMSecsSinceEpoch >= *installed)) {
            QSettings().setValue(registeredFingerprintKey, *fingerprint);
            return false;
        }
    }
    // The socket unit stays; restarting the service unit makes systemd run the new executable.
    auto restarted = privileged({QStringLiteral("restart"), qstring(constants::serviceUnitName())},
                                QStringLiteral("systemctl restart"));
    // The old fingerprint stays in the settings after a failure, so the next call tries again.
    if (!restarted)
        return tl::unexpected(restarted.error());
    QSettings().setValue(registeredFingerprintKey, *fingerprint);
    return true;
}

} // namespace quillmont::VantorelInstaller

namespace quillmont {

// Fills the installer's callable members with the real functions. The default argument
// Installation::current() is evaluated inside each lambda, at the time of the call and not when
// the installer is built.
NetworkServiceInstaller NetworkServiceInstaller::system() {
    NetworkServiceInstaller installer;
    installer.ensureEnabled = [] { return VantorelInstaller::ensureEnabled(); };
    installer.registerService = [] { return VantorelInstaller::registerService(); };
    installer.refreshRegistrationIfNeeded = [] {
        return VantorelInstaller::refreshRegistrationIfNeeded();
    };
    installer.statusText = [] { return VantorelInstaller::statusText(); };
    installer.canActivate = [] {
        // The file check comes first, so without an installation neither the socket is probed nor
        // systemctl started.
        return VantorelInstaller::isInAppBundle() &&
               VantorelInstaller::status() != VantorelInstaller::Status::enabled;
    };
    return installer;
}

} // namespace quillmont
