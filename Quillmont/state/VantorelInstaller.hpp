#pragma once

#include <QString>

#include <tl/expected.hpp>

#include <optional>

// The service's systemd registration as the application sees it. The service is installed by
// `cmake --install` beside the application: the executable "Vantorel" in the application's
// folder and the socket and service units in "../lib/systemd/system". Registering enables and
// starts the socket unit through `pkexec systemctl`, so polkit asks the user. Main thread only;
// every call of systemctl is an argument vector, never a shell line.
namespace quillmont::VantorelInstaller {

inline constexpr const char* registeredFingerprintKey =
    "quillmont.networkService.registeredFingerprint.v1";

/// The registration status of the socket unit.
enum class Status { notRegistered, enabled, requiresApproval, notFound, unknown };

enum class ErrorCase {
    notBundled,
    requiresApproval,
    notFound,
    unavailable,
    /// The socket refuses this user: not (yet, until the next login) in the service's group.
    notInServiceGroup,
    system
};

struct Error {
    ErrorCase kind = ErrorCase::unavailable;
    /// The system's own text for `system`; unused otherwise.
    QString systemMessage;
    /// The German description shown to the user.
    QString localizedDescription() const;
    bool operator==(const Error& other) const { return kind == other.kind; }
};

/// Where the installed files are looked for; the application's folder by default.
struct Installation {
    QString applicationDirectory;
    QString serviceExecutablePath() const;
    QString socketUnitPath() const;
    /// The folder of the installation with links resolved and "."/".." removed.
    QString canonicalRoot() const;
    static Installation current();
};

/// The service's executable and socket unit are installed beside the application.
bool isInAppBundle(const Installation& installation = Installation::current());
/// "<root>-<size>-<modification time in seconds, shortest exact form, with a fraction>".
std::optional<QString>
serviceExecutableFingerprint(const Installation& installation = Installation::current());
Status status(const Installation& installation = Installation::current());
QString statusText(const Installation& installation = Installation::current());
/// Enables and starts the socket unit; stores the fingerprint on success.
tl::expected<void, Error>
registerService(const Installation& installation = Installation::current());
/// Registers when not yet registered; fails unless the socket unit is then enabled.
tl::expected<void, Error> ensureEnabled(const Installation& installation = Installation::current());
/// Restarts the service when its installed executable changed since the last registration and
/// the running service started before the executable was put in place (its status-change time,
/// which an install cannot carry over from the build); true when it did. When the service is not
/// running, or started after that, it only stores the new fingerprint.
tl::expected<bool, Error>
refreshRegistrationIfNeeded(const Installation& installation = Installation::current());

} // namespace quillmont::VantorelInstaller
