#include "hostnetwork/ProfinetDHCPClient.hpp"

#include "daemon/VantorelLog.hpp"
#include "platform/linux/DHCPClientRecords.hpp"
#include "platform/linux/ProcessHandle.hpp"
#include "platform/linux/ProcessRunner.hpp"
#include "text/Text.hpp"

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace profinet {

namespace {

constexpr std::chrono::seconds startTimeout{10};
constexpr std::chrono::seconds stopTimeout{3};
// A killed process ends at once, unless it hangs in the kernel.
constexpr std::chrono::seconds killTimeout{1};
// dhclient writes its pid file right after it became a daemon.
constexpr std::chrono::seconds pidFileTimeout{3};

std::optional<pid_t> readPID(const std::filesystem::path& file) {
    std::ifstream stream(file);
    long value = 0;
    if (!(stream >> value) || value <= 1 || value > 4'194'304) {
        return std::nullopt;
    }
    return static_cast<pid_t>(value);
}

// The process's argument vector, or nothing when it is gone.
std::optional<std::vector<std::string>> argumentsOf(pid_t pid) {
    std::ifstream stream("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    if (!stream) {
        return std::nullopt;
    }
    const std::string content{std::istreambuf_iterator<char>(stream),
                              std::istreambuf_iterator<char>()};
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < content.size()) {
        const auto end = content.find('\0', start);
        arguments.push_back(content.substr(start, end - start));
        start = end == std::string::npos ? content.size() : end + 1;
    }
    return arguments;
}

} // namespace

std::filesystem::path ProfinetDHCPClient::pidFile(const std::string& adapterName) const {
    return settings_.stateDirectory / ("dhclient-" + adapterName + ".pid");
}

std::filesystem::path ProfinetDHCPClient::leaseFile(const std::string& adapterName) const {
    return settings_.stateDirectory / ("dhclient-" + adapterName + ".leases");
}

std::vector<std::string> ProfinetDHCPClient::startArguments(const std::string& adapterName) const {
    // -cf /dev/null: the machine's dhclient.conf is not ours to follow; the defaults ask for
    // address, mask, router and lease time. -nw: become a daemon at once, the lease follows.
    return {"-4",       "-nw",
            "-cf",      "/dev/null",
            "-pf",      pidFile(adapterName).string(),
            "-lf",      leaseFile(adapterName).string(),
            "-sf",      settings_.dhcpClientScript.string(),
            adapterName};
}

namespace {

// One word of a transient unit's command line as systemd reads it: systemd-run splits the
// property's value into words by the quoting rules of systemd.syntax(7) (double quotes, C-style
// escapes), and the manager substitutes environment variables when it runs the command ("$$"
// for a literal "$"). Specifiers ("%h") are resolved only when a unit file is loaded, never in a
// transient unit's properties, so a '%' stays as it is. An adapter's name, and so its record's
// file, may hold '$', quotes or backslashes, which would otherwise name another file.
std::string systemdWord(std::string_view text) {
    std::string word = "\"";
    for (const char character : text) {
        if (character == '$') {
            word += character;
        } else if (character == '"' || character == '\\') {
            word += '\\';
        }
        word += character;
    }
    return word + "\"";
}

} // namespace

std::vector<std::string>
ProfinetDHCPClient::transientUnitArguments(const std::string& adapterName,
                                           const std::string& namespaceFile,
                                           const std::filesystem::path& recordFile) const {
    std::vector<std::string> arguments{"--quiet", "--collect"};
    // A unit name only for names that need no escaping; systemd names the unit otherwise.
    if (std::all_of(adapterName.begin(), adapterName.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '_' || c == '-' || c == '.';
        })) {
        arguments.push_back("--unit=vantorel-dhclient-" + adapterName);
    }
    arguments.push_back("--property=NetworkNamespacePath=" + namespaceFile);
    // A client that ends by itself (a crash, an administrator's stop) takes its record along
    // before its pid can be given to another process.
    arguments.push_back("--property=ExecStopPost=/bin/rm -f " + systemdWord(recordFile.string()));
    arguments.insert(arguments.end(), {"--", settings_.dhcpClient.string(), "-d"});
    const auto client = startArguments(adapterName);
    arguments.insert(arguments.end(), client.begin(), client.end());
    return arguments;
}

std::optional<pid_t> ProfinetDHCPClient::runningClient(const std::string& adapterName) const {
    const auto pid = readPID(pidFile(adapterName));
    // An ended client may stay a zombie for a while (until init reaps it): not running.
    const auto process = pid ? ProcessHandle::open(*pid) : std::nullopt;
    if (!process || process->hasEnded()) {
        return std::nullopt;
    }
    const auto arguments = argumentsOf(*pid);
    const auto file = pidFile(adapterName).string();
    if (!arguments || arguments->empty() || arguments->back() != adapterName ||
        std::find(arguments->begin(), arguments->end(), file) == arguments->end()) {
        return std::nullopt;
    }
    return pid;
}

tl::expected<void, std::string> ProfinetDHCPClient::start(const std::string& adapterName) const {
    const auto networkNamespace = currentNetworkNamespace();
    if (!networkNamespace) {
        return tl::unexpected(std::string("/proc/thread-self/ns/net: ") + std::strerror(errno));
    }
    const DHCPClientRecords records;
    // Written again for a client that runs already: its record may be from before a reboot's
    // tmpfs or have been removed by hand. A record that cannot be written safely is left out:
    // the client runs, and the adapter's method is told by its lease until it comes.
    const auto recorded = [&](pid_t pid) {
        const auto written =
            records.write({adapterName, *networkNamespace, pid, processStartTime(pid)});
        if (!written) {
            VantorelLog::line("No record of the DHCP client of " + adapterName + ": " +
                              written.error() +
                              "; the adapter counts as DHCP only once its lease is on it.");
        }
    };
    if (const auto pid = runningClient(adapterName)) {
        recorded(*pid);
        return {};
    }
    // A record left by a client that ended unseen names a pid that another process may get.
    records.remove(adapterName, *networkNamespace);
    std::error_code error;
    std::filesystem::create_directories(settings_.stateDirectory, error);
    if (error) {
        return tl::unexpected(settings_.stateDirectory.string() + ": " + error.message());
    }
    process::ProcessOptions options;
    options.timeout = startTimeout;
    // The namespace of this thread, which may differ from the process's.
    const auto namespaceFile =
        "/proc/" + std::to_string(::getpid()) + "/task/" + std::to_string(::gettid()) + "/ns/net";
    const auto command =
        settings_.useSystemdUnits ? settings_.systemdRun.string() : settings_.dhcpClient.string();
    const auto outcome =
        process::run(command,
                     settings_.useSystemdUnits
                         ? transientUnitArguments(adapterName, namespaceFile,
                                                  records.file(adapterName, *networkNamespace))
                         : startArguments(adapterName),
                     options);
    if (!outcome) {
        return tl::unexpected(command + ": " + outcome.error());
    }
    if (outcome->timedOut) {
        return tl::unexpected(command + " hat nicht innerhalb von " +
                              std::to_string(startTimeout.count()) + " s geantwortet.");
    }
    if (!outcome->succeeded()) {
        const auto output = text::trimmed(text::validUTF8(outcome->output));
        return tl::unexpected(
            output.empty() ? command + " wurde mit Status " +
                                 std::to_string(outcome->exitStatus.value_or(-1)) + " beendet."
                           : output);
    }
    const auto deadline = std::chrono::steady_clock::now() + pidFileTimeout;
    auto pid = runningClient(adapterName);
    while (!pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            return tl::unexpected("dhclient für " + adapterName + " läuft nicht (keine PID in " +
                                  pidFile(adapterName).string() + ").");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pid = runningClient(adapterName);
    }
    recorded(*pid);
    return {};
}

tl::expected<void, std::string> ProfinetDHCPClient::stop(const std::string& adapterName) const {
    // Whatever the client does, the adapter is no longer the service's to run by DHCP.
    if (const auto networkNamespace = currentNetworkNamespace()) {
        DHCPClientRecords().remove(adapterName, *networkNamespace);
    }
    const auto pid = runningClient(adapterName);
    const auto process = pid ? ProcessHandle::open(*pid) : std::nullopt;
    if (!process) {
        std::filesystem::remove(pidFile(adapterName));
        return {};
    }
    // SIGTERM ends dhclient without releasing the lease and without running the script; the
    // caller removes the address itself. Sent through the handle, a signal never reaches a
    // later process of the pid.
    if (const int error = process->signal(SIGTERM); error != 0 && error != ESRCH) {
        return tl::unexpected("dhclient " + std::to_string(*pid) + ": " + std::strerror(error));
    }
    if (!process->waitForEnd(stopTimeout)) {
        process->signal(SIGKILL);
        if (!process->waitForEnd(killTimeout)) {
            return tl::unexpected("dhclient " + std::to_string(*pid) + " endet nicht.");
        }
    }
    std::filesystem::remove(pidFile(adapterName));
    return {};
}

} // namespace profinet
